/*
 * Checks the scenario's "webrtc" member of a board and the media faults that can be set on it, and
 * turns the JSON into WebRtcBoard and MediaFaults values. read() rejects unknown members, checks
 * unsupportedProfiles against the known media profiles, checks the audio overrides member by
 * member and hands the faults object to MediaFaults::apply(). Both read() and apply() work on a
 * local copy and write it out only after every check passes, so a rejected input leaves the target
 * as it was. toJson() writes the faults back in the text forms apply() accepts.
 */
#include "media/webrtc_board.h"

#include <QJsonArray>
#include <optional>

#include "http/whole_number.h"
#include "media/media_profile.h"

namespace sim::media {

// The range check belongs to http::wholeNumber; this function only narrows its result to int and
// passes nullopt through.
std::optional<int> wholeNumber(const QJsonValue& v, int lo, int hi) {
    const auto whole = http::wholeNumber(v, lo, hi);
    if (!whole) return std::nullopt;
    return static_cast<int>(*whole);
}

// ---- faults ---------------------------------------------------------------------------------

bool MediaFaults::apply(const QJsonObject& body, QString* error) {
    // Edits go to a copy that replaces *this only at the end, so one bad member changes nothing,
    // not even the members checked before it.
    MediaFaults next = *this;
    static const QStringList known{"failing_profile", "fail_after_ms", "fail_state",      "ice",
                                   "close_after_ms",  "answer",        "junk_candidates", "volume"};
    // Unknown keys are rejected before any value is looked at.
    for (const QString& key : body.keys()) {
        if (!known.contains(key)) {
            *error =
                QStringLiteral("$.%1 is not a media fault (known: %2)").arg(key, known.join(", "));
            return false;
        }
    }
    const auto bad = [error](const QString& key, const QString& what) {
        *error = QStringLiteral("$.%1 must be %2").arg(key, what);
        return false;
    };
    if (body.contains("failing_profile")) {
        const QString p = body.value("failing_profile").toString();
        // A non-string reads as empty text, so isString() is the test that refuses it; otherwise
        // the empty text is accepted, as the message offers, and any other text must name a known
        // profile.
        if (!body.value("failing_profile").isString() || (!p.isEmpty() && !findMediaProfile(p)))
            return bad("failing_profile", "\"\" or one of " + mediaProfileIds().join(", "));
        next.failingProfile = p;
    }
    if (body.contains("fail_after_ms")) {
        const auto v = wholeNumber(body.value("fail_after_ms"), 0, 60000);
        if (!v) return bad("fail_after_ms", "a whole number from 0 to 60000");
        next.failAfterMs = *v;
    }
    if (body.contains("fail_state")) {
        const QString s = body.value("fail_state").toString();
        // Any text beginning "failed" passes, such as the default "failed: encoder fault"; a
        // non-string reads as empty and is refused.
        if (!s.startsWith(QLatin1String("failed")))
            return bad("fail_state", "a text starting \"failed\"");
        next.failState = s;
    }
    if (body.contains("ice")) {
        const QString v = body.value("ice").toString();
        if (v != QLatin1String("normal") && v != QLatin1String("fail"))
            return bad("ice", "\"normal\" or \"fail\"");
        // "normal" clears the flag again, so the fault can be turned back off.
        next.iceFail = v == QLatin1String("fail");
    }
    if (body.contains("close_after_ms")) {
        // -1 is inside the range and stands for never, as the message says.
        const auto v = wholeNumber(body.value("close_after_ms"), -1, 600000);
        if (!v) return bad("close_after_ms", "a whole number from -1 (never) to 600000");
        next.closeAfterMs = *v;
    }
    if (body.contains("answer")) {
        const QString v = body.value("answer").toString();
        if (v != QLatin1String("normal") && v != QLatin1String("none"))
            return bad("answer", "\"normal\" or \"none\"");
        next.noAnswer = v == QLatin1String("none");
    }
    if (body.contains("junk_candidates")) {
        const auto v = wholeNumber(body.value("junk_candidates"), 0, 200);
        if (!v) return bad("junk_candidates", "a whole number from 0 to 200");
        next.junkCandidates = *v;
    }
    if (body.contains("volume")) {
        const QString v = body.value("volume").toString();
        if (v == QLatin1String("normal")) {
            next.volume = Volume::Normal;
        } else if (v == QLatin1String("ignore")) {
            next.volume = Volume::Ignore;
        } else if (v == QLatin1String("refuse") || v.startsWith(QLatin1String("refuse:"))) {
            next.volume = Volume::Refuse;
            // mid(7) drops the 7-character "refuse:" prefix, so "refuse:amp fault" keeps "amp
            // fault" and plain "refuse" (6 characters) leaves an empty reason.
            next.volumeReason = v.mid(7);
        } else {
            return bad("volume", "\"normal\", \"ignore\" or \"refuse[:REASON]\"");
        }
    }
    *this = next;
    return true;
}

// Each member comes out in the text form apply() accepts, so an object apply() produced can be fed
// back to it; an empty volumeReason prints as a bare "refuse".
QJsonObject MediaFaults::toJson() const {
    QString volumeText = QStringLiteral("normal");
    if (volume == Volume::Ignore) volumeText = QStringLiteral("ignore");
    if (volume == Volume::Refuse)
        volumeText = volumeReason.isEmpty() ? QStringLiteral("refuse") : "refuse:" + volumeReason;
    return QJsonObject{
        {"failing_profile", failingProfile}, {"fail_after_ms", failAfterMs},
        {"fail_state", failState},           {"ice", iceFail ? "fail" : "normal"},
        {"close_after_ms", closeAfterMs},    {"answer", noAnswer ? "none" : "normal"},
        {"junk_candidates", junkCandidates}, {"volume", volumeText}};
}

// ---- the board ------------------------------------------------------------------------------

bool WebRtcBoard::read(const QJsonObject& o, WebRtcBoard* board, QString* where, QString* error) {
    // Filled locally and copied to *board only on success; after a failure *board is as it was.
    WebRtcBoard b;
    for (const QString& key : o.keys()) {
        if (key != QLatin1String("unsupportedProfiles") && key != QLatin1String("audio") &&
            key != QLatin1String("faults")) {
            *where = "." + key;
            *error = QStringLiteral(
                "is not a member of this record (known: unsupportedProfiles, "
                "audio, faults)");
            return false;
        }
    }
    // isUndefined() holds only for an absent key, so an explicit null still meets the type check
    // and is refused.
    const QJsonValue profiles = o.value("unsupportedProfiles");
    if (!profiles.isUndefined()) {
        const QJsonArray list = profiles.toArray();
        if (!profiles.isArray()) {
            *where = QStringLiteral(".unsupportedProfiles");
            *error = QStringLiteral("must be an array of profile ids");
            return false;
        }
        for (int i = 0; i < list.size(); ++i) {
            // where names the first bad entry, for example ".unsupportedProfiles[2]".
            if (!findMediaProfile(list[i].toString())) {
                *where = QStringLiteral(".unsupportedProfiles[%1]").arg(i);
                *error = "must be one of " + mediaProfileIds().join(", ");
                return false;
            }
            // A set, so a profile listed twice is kept once.
            b.unsupportedProfiles.insert(list[i].toString());
        }
    }
    const QJsonValue audio = o.value("audio");
    if (!audio.isUndefined()) {
        if (!audio.isObject()) {
            *where = QStringLiteral(".audio");
            *error = QStringLiteral("must be an object");
            return false;
        }
        const QJsonObject a = audio.toObject();
        // Each audio member is checked by name and JSON type only; the object is then stored as
        // given.
        for (auto it = a.begin(); it != a.end(); ++it) {
            const QString& k = it.key();
            const bool text = k == QLatin1String("codec") || k == QLatin1String("reason");
            const bool number = k == QLatin1String("sample_rate") || k == QLatin1String("channels");
            const bool flag = k == QLatin1String("send") || k == QLatin1String("receive") ||
                              k == QLatin1String("supported");
            *where = ".audio." + k;
            if (!text && !number && !flag) {
                *error = QStringLiteral(
                    "is not a member of the audio capabilities (known: codec, "
                    "sample_rate, channels, send, receive, supported, reason)");
                return false;
            }
            // isDouble() holds for every JSON number, integral or not.
            if ((text && !it->isString()) || (number && !it->isDouble()) ||
                (flag && !it->isBool())) {
                *error = text     ? QStringLiteral("must be a string")
                         : number ? QStringLiteral("must be a number")
                                  : QStringLiteral("must be true or false");
                return false;
            }
        }
        b.audioOverrides = a;
    }
    const QJsonValue faults = o.value("faults");
    if (!faults.isUndefined()) {
        QString why;
        // Short-circuiting means apply() runs only on an object; it starts from the default
        // MediaFaults, so unset members keep their defaults, and its own message is passed up.
        if (!faults.isObject() || !b.faults.apply(faults.toObject(), &why)) {
            *where = QStringLiteral(".faults");
            *error = faults.isObject() ? why : QStringLiteral("must be an object");
            return false;
        }
    }
    *board = b;
    return true;
}

// read()'s result is not looked at: when it fails, board stays default-constructed because read()
// writes it only on success.
WebRtcBoard WebRtcBoard::fromJson(const QJsonObject& o) {
    WebRtcBoard board;
    QString where, error;
    read(o, &board, &where, &error);
    return board;
}

}  // namespace sim::media
