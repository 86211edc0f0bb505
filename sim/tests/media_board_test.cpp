// A P4 board's WebRTC service as a scenario describes it, and the media faults /_sim/ sets.

#include <gtest/gtest.h>

#include <QJsonDocument>

#include "media/webrtc_board.h"

using sim::media::MediaFaults;
using sim::media::WebRtcBoard;

namespace {

// Invalid JSON gives an empty object, which read() takes as a board with nothing set.
QJsonObject json(const char* text) { return QJsonDocument::fromJson(text).object(); }

}  // namespace

// where and error are output parameters shown only when read() fails.
TEST(MediaBoard, ReadsProfilesAudioAndFaults) {
    WebRtcBoard board;
    QString where, error;
    ASSERT_TRUE(WebRtcBoard::read(json(R"({"unsupportedProfiles": ["1080p30"],
        "audio": {"reason": "amplifier fault", "supported": false},
        "faults": {"failing_profile": "720p30", "volume": "refuse:MUTED"}})"),
                                  &board, &where, &error))
        << where.toStdString() << " " << error.toStdString();
    EXPECT_TRUE(board.unsupportedProfiles.contains("1080p30"));
    EXPECT_EQ(board.audioOverrides.value("reason").toString(), "amplifier fault");
    EXPECT_EQ(board.faults.failingProfile, "720p30");
    // refuse:MUTED is split at the colon into the Refuse mode and the reason MUTED.
    EXPECT_EQ(board.faults.volume, MediaFaults::Volume::Refuse);
    EXPECT_EQ(board.faults.volumeReason, "MUTED");
}

// Each case holds one bad member; where is its path from the root, starting with a dot.
TEST(MediaBoard, NamesTheMemberThatCannotBeUsed) {
    struct Case {
        const char* json;
        const char* where;
    };
    const Case cases[] = {
        {R"({"profiles": []})", ".profiles"},
        {R"({"unsupportedProfiles": ["4k60"]})", ".unsupportedProfiles[0]"},
        {R"({"unsupportedProfiles": "1080p30"})", ".unsupportedProfiles"},
        {R"({"audio": {"volume": 3}})", ".audio.volume"},
        {R"({"audio": {"sample_rate": "8000"}})", ".audio.sample_rate"},
        {R"({"audio": {"supported": 1}})", ".audio.supported"},
        {R"({"faults": {"answer": "later"}})", ".faults"},
        {R"({"faults": {"loss": 3}})", ".faults"},
    };
    for (const Case& c : cases) {
        WebRtcBoard board;
        QString where, error;
        EXPECT_FALSE(WebRtcBoard::read(json(c.json), &board, &where, &error)) << c.json;
        EXPECT_EQ(where, c.where) << c.json;
        EXPECT_FALSE(error.isEmpty()) << c.json;
    }
}

// apply() is all or nothing: the second call has a valid close_after_ms but an invalid fail_state,
// so neither is taken.
TEST(MediaFaults, ApplyKeepsEverythingOnABadMemberAndRoundTrips) {
    MediaFaults faults;
    QString error;
    ASSERT_TRUE(faults.apply(json(R"({"ice": "fail", "junk_candidates": 33})"), &error));
    EXPECT_FALSE(faults.apply(json(R"({"close_after_ms": 500, "fail_state": "broken"})"), &error));
    EXPECT_TRUE(error.contains("fail_state"));
    // -1 is the value closeAfterMs holds when never set, as the refused change left it.
    EXPECT_EQ(faults.closeAfterMs, -1) << "a refused change leaves every member as it was";
    EXPECT_TRUE(faults.iceFail);

    MediaFaults copy;
    // Applying the JSON of one MediaFaults to a fresh one gives the same JSON back.
    ASSERT_TRUE(copy.apply(faults.toJson(), &error)) << error.toStdString();
    EXPECT_EQ(copy.toJson(), faults.toJson());
}
