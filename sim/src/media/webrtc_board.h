#pragma once

// How a P4 board's WebRTC service is set up in the scenario, and the faults it can be made to
// show (from the scenario or /_sim/hub/skerrits/{id}/media-faults). Pure data and checks.

#include <QJsonObject>
#include <QSet>
#include <QString>
#include <optional>

namespace sim::media {

// A JSON number that is a whole number from lo to hi; nullopt otherwise.
std::optional<int> wholeNumber(const QJsonValue& v, int lo, int hi);

struct MediaFaults {
    QString failingProfile;  // this profile fails failAfterMs after connecting
    int failAfterMs = 1000;
    QString failState = QStringLiteral("failed: encoder fault");
    bool iceFail = false;    // no candidates either way; the Skerrit reports ICE failed
    int closeAfterMs = -1;   // the Skerrit closes each session this long after connecting
    bool noAnswer = false;   // offers are never answered
    int junkCandidates = 0;  // candidate lines sent before the answer
    enum class Volume { Normal, Ignore, Refuse };
    Volume volume = Volume::Normal;
    QString volumeReason;  // with Refuse

    // Applies the members present in a JSON object; false with *error naming the bad member.
    bool apply(const QJsonObject& body, QString* error);
    QJsonObject toJson() const;
};

// A P4 board's WebRTC service as the scenario describes it (a Skerrit's "webrtc" member):
// {"unsupportedProfiles": ["1080p30"], "audio": {members of the capabilities' audio object to
// replace, e.g. "reason": "amplifier fault"}, "faults": {as /_sim/.../media-faults takes}}.
struct WebRtcBoard {
    QSet<QString> unsupportedProfiles;
    QJsonObject audioOverrides;  // members replacing those of the capabilities' audio object
    MediaFaults faults;

    // Reads a checked "webrtc" member; false with *where (a member path below it, such as
    // ".audio.codec") and *error when it cannot be used.
    static bool read(const QJsonObject& o, WebRtcBoard* board, QString* where, QString* error);
    // A member that read() accepted.
    static WebRtcBoard fromJson(const QJsonObject& o);
};

}  // namespace sim::media
