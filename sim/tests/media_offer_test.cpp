// Which codecs a P4 Skerrit answers a console's offer with.

#include <gtest/gtest.h>

#include <QStringList>

#include "media/offer_codecs.h"

using sim::media::chooseOfferCodecs;

namespace {

// Builds a minimal SDP offer: session lines, the given video and audio sections, then a
// data-channel section with mid 2, all joined with CRLF and ending in CRLF.
QString offer(const QStringList& video, const QStringList& audio) {
    QStringList lines{"v=0", "o=- 1 2 IN IP4 127.0.0.1", "s=-", "t=0 0"};
    lines << video << audio << "m=application 9 UDP/DTLS/SCTP webrtc-datachannel"
          << "a=mid:2";
    return lines.join("\r\n") + "\r\n";
}

// An audio section offering PCMA at the static payload type 8.
const QStringList kPcma{"m=audio 9 UDP/TLS/RTP/SAVPF 8", "a=mid:1", "a=rtpmap:8 PCMA/8000"};

}  // namespace

// Only 102, 108 and 116 use packetization-mode 1; of those, 108 (42e0) is constrained baseline,
// preferred over 102 (4200, plain baseline) and 116 (4d00); 104 is constrained baseline but mode
// 0.
TEST(MediaOffer, PrefersConstrainedBaselineWithPacketizationModeOne) {
    const auto codecs = chooseOfferCodecs(
        offer({"m=video 9 UDP/TLS/RTP/SAVPF 102 104 108 116", "a=mid:0", "a=rtpmap:102 H264/90000",
               "a=fmtp:102 level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42002a",
               "a=rtpmap:104 H264/90000",
               "a=fmtp:104 level-asymmetry-allowed=1;packetization-mode=0;profile-level-id=42e02a",
               "a=rtpmap:108 H264/90000",
               "a=fmtp:108 level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42e02a",
               "a=rtpmap:116 H264/90000",
               "a=fmtp:116 level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=4d002a"},
              kPcma));
    ASSERT_TRUE(codecs.ok()) << codecs.error.toStdString();
    EXPECT_EQ(codecs.h264PayloadType, 108);
    EXPECT_EQ(codecs.pcmaPayloadType, 8);
    // The chosen fmtp line is kept whole for the answer.
    EXPECT_TRUE(codecs.h264Fmtp.contains("profile-level-id=42e02a"));
}

// Only plain baseline is offered, with upper-case hex in profile-level-id, a lower-case codec name
// and PCMA at dynamic type 97 with a channel count; all of it must still be read.
TEST(MediaOffer, FallsBackToPlainBaselineAndReadsLfOnlyText) {
    QString text =
        offer({"m=video 9 RTP/SAVPF 96", "a=rtpmap:96 h264/90000",
               "a=fmtp:96 packetization-mode=1;profile-level-id=42001F"},
              {"m=audio 9 RTP/SAVPF 0 97", "a=rtpmap:0 PCMU/8000", "a=rtpmap:97 PCMA/8000/1"});
    // Line endings become LF only, which the parser must accept as well.
    text.replace("\r\n", "\n");
    const auto codecs = chooseOfferCodecs(text);
    ASSERT_TRUE(codecs.ok()) << codecs.error.toStdString();
    EXPECT_EQ(codecs.h264PayloadType, 96);
    EXPECT_EQ(codecs.pcmaPayloadType, 97);
}

// Payload type 8 is PCMA by its static RTP assignment, so no rtpmap line is needed.
TEST(MediaOffer, StaticPayloadTypeEightIsPcmaWithoutRtpmap) {
    const auto codecs =
        chooseOfferCodecs(offer({"m=video 9 RTP/SAVPF 96", "a=rtpmap:96 H264/90000",
                                 "a=fmtp:96 packetization-mode=1;profile-level-id=42e01f"},
                                {"m=audio 9 RTP/SAVPF 8"}));
    EXPECT_TRUE(codecs.ok());
    EXPECT_EQ(codecs.pcmaPayloadType, 8);
}

// Each case lacks a usable codec, and the error names what is missing: H.264 when the video
// section has none the board can send, video or audio when the section is absent, PCMA when audio
// offers no 8 kHz PCMA.
TEST(MediaOffer, RefusesWhatTheBoardCannotSendOrHear) {
    const QStringList h264{"m=video 9 RTP/SAVPF 96", "a=rtpmap:96 H264/90000",
                           "a=fmtp:96 packetization-mode=1;profile-level-id=42e01f"};
    struct Case {
        const char* name;
        QStringList video, audio;
        const char* error;
    };
    const Case cases[] = {
        {"VP8 only", {"m=video 9 RTP/SAVPF 96", "a=rtpmap:96 VP8/90000"}, kPcma, "H.264"},
        {"mode 0 only",
         {"m=video 9 RTP/SAVPF 96", "a=rtpmap:96 H264/90000",
          "a=fmtp:96 packetization-mode=0;profile-level-id=42e01f"},
         kPcma,
         "H.264"},
        {"high profile only",
         {"m=video 9 RTP/SAVPF 96", "a=rtpmap:96 H264/90000",
          "a=fmtp:96 packetization-mode=1;profile-level-id=640c1f"},
         kPcma,
         "H.264"},
        {"no video", {}, kPcma, "video"},
        {"opus only", h264, {"m=audio 9 RTP/SAVPF 111", "a=rtpmap:111 opus/48000/2"}, "PCMA"},
        {"PCMA at 16 kHz", h264, {"m=audio 9 RTP/SAVPF 98", "a=rtpmap:98 PCMA/16000"}, "PCMA"},
        {"no audio", h264, {}, "audio"},
    };
    for (const Case& c : cases) {
        const auto codecs = chooseOfferCodecs(offer(c.video, c.audio));
        EXPECT_FALSE(codecs.ok()) << c.name;
        EXPECT_TRUE(codecs.error.contains(c.error)) << c.name << ": " << codecs.error.toStdString();
    }
}
