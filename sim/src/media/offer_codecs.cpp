/*
 * Picks, from a console offer's SDP text, the payload types a P4 Skerrit can answer. sections
 * splits the text into media sections, each with its m= order and its rtpmap and fmtp attributes,
 * and parameters splits one fmtp value into keys. chooseOfferCodecs reads only the first video and
 * first audio section. It keeps the best H.264 entry and the first PCMA entry, then reports the
 * first thing that is missing.
 */
#include "media/offer_codecs.h"

#include <QHash>
#include <QList>
#include <QRegularExpression>

namespace sim::media {

namespace {

// One m= section of the offer.
struct Section {
    QString kind;                // "video", "audio", "application"
    QList<int> payloadTypes;     // in the m= line's order of preference
    QHash<int, QString> rtpmap;  // payload type -> "H264/90000"
    QHash<int, QString> fmtp;    // payload type -> "a=b;c=d"
};

// Lines are split on '\n' and trimmed, so CRLF endings parse too. Payload types start at the
// fourth field, after media, port and protocol, and non-numeric fields are skipped. Example:
// "m=video 9 UDP/TLS/RTP/SAVPF 96 97" gives kind "video" with types 96 and 97.
QList<Section> sections(const QString& sdp) {
    QList<Section> out;
    for (const QString& raw : sdp.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.startsWith(QLatin1String("m="))) {
            const QStringList parts = line.mid(2).split(QLatin1Char(' '), Qt::SkipEmptyParts);
            Section s;
            s.kind = parts.value(0);
            for (qsizetype i = 3; i < parts.size(); ++i) {
                bool ok = false;
                const int pt = parts[i].toInt(&ok);
                if (ok) s.payloadTypes << pt;
            }
            out << s;
            continue;
        }
        // Attribute lines before the first m= line are session-level and belong to no section, so
        // they are dropped.
        if (out.isEmpty()) continue;
        static const QRegularExpression attribute(QStringLiteral("^a=(rtpmap|fmtp):(\\d+) (.*)$"));
        const auto m = attribute.match(line);
        if (!m.hasMatch()) continue;
        // A later rtpmap or fmtp for the same payload type replaces the earlier one.
        const int pt = m.captured(2).toInt();
        if (m.captured(1) == QLatin1String("rtpmap"))
            out.last().rtpmap.insert(pt, m.captured(3).trimmed());
        else
            out.last().fmtp.insert(pt, m.captured(3).trimmed());
    }
    return out;
}

// Pairs without '=' or with an empty key are dropped. Keys are lowercased and values keep their
// case. Example: "Packetization-Mode=1; profile-level-id=42e01f" gives packetization-mode "1" and
// profile-level-id "42e01f".
QHash<QString, QString> parameters(const QString& fmtp) {
    QHash<QString, QString> out;
    for (const QString& pair : fmtp.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const qsizetype eq = pair.indexOf(QLatin1Char('='));
        if (eq > 0) out.insert(pair.left(eq).trimmed().toLower(), pair.mid(eq + 1).trimmed());
    }
    return out;
}

// 2: constrained baseline (profile_idc 0x42 with constraint_set1), 1: other baseline, 0: no.
int baselineRank(const QString& profileLevelId) {
    // Only a six-hex-digit value counts. Example: "42e01f" has profile 0x42 and constraints 0xe0
    // with bit 0x40 set, so it ranks 2. "42001f" ranks 1, and "640c1f" ranks 0.
    if (profileLevelId.size() != 6) return 0;
    bool ok = false;
    const int profile = profileLevelId.left(2).toInt(&ok, 16);
    if (!ok || profile != 0x42) return 0;
    const int constraints = profileLevelId.mid(2, 2).toInt(&ok, 16);
    if (!ok) return 0;
    return (constraints & 0x40) != 0 ? 2 : 1;
}

}  // namespace

// Later video or audio sections are ignored. A stored choice is replaced only by a strictly higher
// rank, so among equals the entry earlier in the m= line wins, and a rank-0 entry is never chosen.
OfferCodecs chooseOfferCodecs(const QString& sdp) {
    OfferCodecs out;
    bool sawVideo = false, sawAudio = false;
    int bestRank = 0;
    for (const Section& s : sections(sdp)) {
        if (s.kind == QLatin1String("video") && !sawVideo) {
            sawVideo = true;
            for (int pt : s.payloadTypes) {
                if (!s.rtpmap.value(pt).startsWith(QLatin1String("H264/90000"),
                                                   Qt::CaseInsensitive))
                    continue;
                const auto params = parameters(s.fmtp.value(pt));
                if (params.value(QStringLiteral("packetization-mode")) != QLatin1String("1"))
                    continue;
                const int rank = baselineRank(params.value(QStringLiteral("profile-level-id")));
                if (rank > bestRank) {
                    bestRank = rank;
                    out.h264PayloadType = pt;
                    out.h264Fmtp = s.fmtp.value(pt);
                }
            }
        } else if (s.kind == QLatin1String("audio") && !sawAudio) {
            sawAudio = true;
            for (int pt : s.payloadTypes) {
                const QString map =
                    s.rtpmap.value(pt, pt == 8 ? QStringLiteral("PCMA/8000") : QString());
                if (map.compare(QLatin1String("PCMA/8000"), Qt::CaseInsensitive) == 0 ||
                    map.compare(QLatin1String("PCMA/8000/1"), Qt::CaseInsensitive) == 0) {
                    out.pcmaPayloadType = pt;
                    // The first PCMA in the offer's order of preference is kept.
                    break;
                }
            }
        }
    }
    // Only the first missing piece is reported, in this order. Fields already chosen stay filled
    // even when error is set.
    if (!sawVideo)
        out.error = QStringLiteral("the offer has no video section");
    else if (out.h264PayloadType < 0)
        out.error = QStringLiteral("the offer has no H.264 baseline with packetization mode 1");
    else if (!sawAudio)
        out.error = QStringLiteral("the offer has no audio section");
    else if (out.pcmaPayloadType < 0)
        out.error = QStringLiteral("the offer has no PCMA/8000");
    return out;
}

}  // namespace sim::media
