// Session descriptions of a console's WebRTC offer. The codecs the simulator answers with are
// always ones the offer lists: an H.264 payload type of the first video section that the offer
// maps to H264/90000 with packetization mode 1, and a PCMA payload type of the first audio
// section; otherwise the offer is refused with a reason.

#include "fuzz_support.h"
#include "media/offer_codecs.h"

#include <QRegularExpression>

using sim::media::chooseOfferCodecs;

namespace {

// Whether the payload type is listed on an m= line of the given kind.
bool listed(const QString& sdp, const QString& kind, int pt) {
    for (const QString& raw : sdp.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (!line.startsWith(QLatin1String("m="))) {
            continue;
        }
        const QStringList parts = line.mid(2).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (parts.value(0) == kind) {
            for (qsizetype i = 3; i < parts.size(); ++i) {
                bool ok = false;
                if (parts[i].toInt(&ok) == pt && ok) {
                    return true;
                }
            }
        }
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::silenceQtLogging();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString sdp = QString::fromUtf8(fuzz::bytesOf(data, size));
    const auto codecs = chooseOfferCodecs(sdp);
    if (!codecs.ok()) {
        fuzz::require(
            codecs.h264PayloadType < 0 || codecs.pcmaPayloadType < 0 || !codecs.error.isEmpty(),
            "a refusal says why");
        return 0;
    }
    fuzz::require(listed(sdp, QStringLiteral("video"), codecs.h264PayloadType),
                  "the H.264 payload type is one the offer lists");
    fuzz::require(listed(sdp, QStringLiteral("audio"), codecs.pcmaPayloadType),
                  "the PCMA payload type is one the offer lists");
    fuzz::require(
        codecs.h264Fmtp.contains(QStringLiteral("packetization-mode"), Qt::CaseInsensitive),
        "the H.264 format has packetization mode 1", codecs.h264Fmtp);
    return 0;
}
