/*
 * Reads a scenario JSON document into a World, checking every member and reporting the first
 * problem as a JSON path and a message. loadScenario checks the root and then reads settings,
 * operators, Skerrits and leases in that order. The order matters: Skerrit access lists and
 * editors look up operators already appended to the world, and leases look up Skerrits and the
 * slots their schedules produce. The readers throw ScenarioError through fail, and loadScenario
 * catches it in one place, turns it into the error text and empties the world's lists. Obj carries
 * each object's path so that every typed reader can name the exact member that failed.
 */
#include "scenario/scenario.h"

#include <QColor>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>

#include "http/whole_number.h"
#include "media/webrtc_board.h"
#include "skerrit/actuators.h"
#include "world/deck_config.h"
#include "world/service_time.h"
#include "world/world.h"

namespace sim::scenario {

using namespace sim::world;

// Returns an empty byte array when the Qt resource cannot be opened.
QByteArray demoScenario() {
    QFile file(QStringLiteral(":/sim/scenarios/demo.json"));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

namespace {

// Carries the first validation failure out of the nested readers to the catch in loadScenario.
struct ScenarioError {
    QString path;
    QString message;
};

// Never returns, so the code after a fail call can rely on the check having passed, and reading
// stops at the first bad member.
[[noreturn]] void fail(const QString& path, const QString& message) {
    throw ScenarioError{path, message};
}

// A JSON object under a path, with typed member readers that fail with the member's path.
class Obj {
public:
    Obj(QJsonObject o, QString path) : o_(std::move(o)), path_(std::move(path)) {}
    // Rejects anything that is not an object, including a missing or null member and a JSON array,
    // under the path given.
    static Obj from(const QJsonValue& v, const QString& path) {
        if (!v.isObject()) fail(path, QStringLiteral("must be an object"));
        return Obj(v.toObject(), path);
    }
    // Appends '.' and the name to the path, e.g. "$.skerrits[0]" and "id" give "$.skerrits[0].id".
    QString at(const QString& name) const { return path_ + '.' + name; }
    // Treats an explicit JSON null the same as an absent member, as the typed readers below also
    // do.
    bool has(const char* name) const {
        const QJsonValue v = o_.value(QLatin1String(name));
        return !v.isUndefined() && !v.isNull();
    }
    QJsonValue value(const char* name) const { return o_.value(QLatin1String(name)); }

    // Returns the fallback for a missing or null member unless the member is required. A value
    // that is not a string fails instead of being converted. A required string must hold more than
    // whitespace, but the untrimmed text is returned.
    QString str(const char* name, bool required, const QString& fallback = {}) const {
        const QJsonValue v = value(name);
        if (v.isUndefined() || v.isNull()) {
            if (required) fail(at(QLatin1String(name)), QStringLiteral("is required"));
            return fallback;
        }
        if (!v.isString()) fail(at(QLatin1String(name)), QStringLiteral("must be a string"));
        if (required && v.toString().trimmed().isEmpty())
            fail(at(QLatin1String(name)), QStringLiteral("must not be empty"));
        return v.toString();
    }
    // Accepts only JSON booleans, so a number or the string "true" fails.
    bool flag(const char* name, bool fallback) const {
        const QJsonValue v = value(name);
        if (v.isUndefined() || v.isNull()) return fallback;
        if (!v.isBool()) fail(at(QLatin1String(name)), QStringLiteral("must be true or false"));
        return v.toBool();
    }
    // http::wholeNumber checks wholeness and the inclusive range low to high. The fallback for an
    // absent or null member is returned without any range check.
    int integer(const char* name, int low, int high, int fallback) const {
        const QJsonValue v = value(name);
        if (v.isUndefined() || v.isNull()) return fallback;
        const auto whole = http::wholeNumber(v, low, high);
        if (!whole)
            fail(at(QLatin1String(name)),
                 QStringLiteral("must be a whole number from %1 to %2").arg(low).arg(high));
        return int(*whole);
    }
    // An optional array that is absent or null comes back empty, so callers can loop over the
    // result without first checking that it is there.
    QJsonArray array(const char* name, bool required) const {
        const QJsonValue v = value(name);
        if (v.isUndefined() || v.isNull()) {
            if (required) fail(at(QLatin1String(name)), QStringLiteral("is required"));
            return {};
        }
        if (!v.isArray()) fail(at(QLatin1String(name)), QStringLiteral("must be an array"));
        return v.toArray();
    }
    // Fails on any key outside allowed, so a misspelt member cannot be silently ignored. The
    // message lists the allowed names in the order given.
    void onlyMembers(const QStringList& allowed) const {
        for (auto it = o_.begin(); it != o_.end(); ++it)
            if (!allowed.contains(it.key()))
                fail(at(it.key()), QStringLiteral("is not a member of this record (known: %1)")
                                       .arg(allowed.join(", ")));
    }
    const QString& path() const { return path_; }

private:
    QJsonObject o_;
    QString path_;
};

// Formats an element path, e.g. "$.operators" and 2 give "$.operators[2]".
QString item(const QString& arrayPath, int i) {
    return QStringLiteral("%1[%2]").arg(arrayPath).arg(i);
}

// "now", "now+90m", "now-2h", "now+1d", "now+30s", or an ISO-8601 date-time with a zone.
qint64 readInstant(const QJsonValue& v, const QString& path, qint64 now) {
    // Only strings are accepted, and the text is trimmed before it is matched.
    if (!v.isString()) fail(path, QStringLiteral("must be a time (\"now+2h\" or ISO-8601)"));
    const QString s = v.toString().trimmed();
    // The relative form allows at most one signed offset with a single unit letter. For a bare
    // "now", the sign and unit groups are empty.
    static const QRegularExpression rel(QStringLiteral("^now(?:([+-])(\\d+)([smhd]))?$"));
    const auto m = rel.match(s);
    if (m.hasMatch()) {
        // A bare "now" has no sign capture, so the instant is the load time itself.
        if (m.captured(1).isEmpty()) return now;
        const qint64 n = m.captured(2).toLongLong();
        const QChar unit = m.captured(3).front();
        // Converts the unit letter to milliseconds, with 'd' using kDayMs. For example, "now-2h"
        // gives now - 2 * 3,600,000.
        const qint64 factor = unit == 's'   ? 1000
                              : unit == 'm' ? 60'000
                              : unit == 'h' ? 3'600'000
                                            : kDayMs;
        return now + (m.captured(1) == "+" ? 1 : -1) * n * factor;
    }
    // Text that is not in the relative form goes to parseIsoInstant. If that fails, the error
    // message repeats the trimmed text.
    const auto parsed = parseIsoInstant(s);
    if (!parsed)
        fail(path, QStringLiteral("\"%1\" is not a time: write now, now+90m, now-2h, now+1d or an "
                                  "ISO-8601 date-time with a zone")
                       .arg(s));
    return *parsed;
}

// "today", "today+3d", "today-1d" (service dates) or "YYYY-MM-DD".
QDate readDate(const QJsonValue& v, const QString& path, qint64 now) {
    // Relative dates count whole days from serviceDate(now) rather than from the calendar date of
    // now.
    static const QRegularExpression rel(QStringLiteral("^today(?:([+-])(\\d+)d)?$"));
    static const QRegularExpression abs(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    const QString s = v.toString().trimmed();
    const auto m = rel.match(s);
    if (v.isString() && m.hasMatch()) {
        // A bare "today" leaves capture 2 empty, and toInt of an empty string is 0, so no days are
        // added.
        const int n = m.captured(2).toInt();
        return serviceDate(now).addDays(m.captured(1) == "-" ? -n : n);
    }
    const QDate d = QDate::fromString(s, Qt::ISODate);
    // An absolute date must match the four-two-two digit pattern and also be a real calendar day,
    // so a day past the end of its month fails the isValid check.
    if (!v.isString() || !abs.match(s).hasMatch() || !d.isValid())
        fail(path, QStringLiteral("must be a service date: today, today+3d or YYYY-MM-DD"));
    return d;
}

// The clock text is required. Any text that parseClock rejects fails with the 00:00 to 23:59 range
// in the message.
int readClock(const Obj& o, const char* name) {
    const QString s = o.str(name, true);
    const auto minute = parseClock(s);
    if (!minute) fail(o.at(QLatin1String(name)), QStringLiteral("must be HH:MM (00:00 to 23:59)"));
    return *minute;
}

// Defaults to "0" when absent and returns the checked text unchanged, so amounts stay decimal
// strings and never become floating-point values.
QString readAmount(const Obj& o, const char* name) {
    QString s = o.str(name, false, QStringLiteral("0"));
    if (!isDecimalAmount(s))
        fail(o.at(QLatin1String(name)),
             QStringLiteral("must be a decimal amount such as 0 or 2.50"));
    return s;
}

// Reads a palette-indexed badge of 64 by 64 pixels. In either input form, t.pixels ends up with
// 4096 indices in row-major order.
TorquelBadge readTorquel(const Obj& o) {
    o.onlyMembers({"id", "palette", "pixels", "rows"});
    TorquelBadge t;
    static const QRegularExpression uuid(QStringLiteral(
        "^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$"));
    // Lower-cases the id before the UUID check, so stored badge ids are lower case whatever the
    // scenario wrote.
    t.id = o.str("id", true).toLower();
    if (!uuid.match(t.id).hasMatch()) fail(o.at("id"), QStringLiteral("must be a UUID"));
    const QJsonArray palette = o.array("palette", true);
    if (palette.size() < 2 || palette.size() > 16)
        fail(o.at("palette"), QStringLiteral("must hold 2 to 16 colours"));
    static const QRegularExpression hex(QStringLiteral("^#[0-9a-fA-F]{6}$"));
    for (int i = 0; i < palette.size(); ++i) {
        // A palette element that is not a string converts to an empty string, so it also fails the
        // colour pattern.
        if (!hex.match(palette[i].toString()).hasMatch())
            fail(item(o.at("palette"), i), QStringLiteral("must be a colour \"#RRGGBB\""));
        t.palette << palette[i].toString();
    }
    // Exactly one of pixels and rows must be given: giving both fails, and so does giving neither.
    if (o.has("pixels") == o.has("rows"))
        fail(o.path(), QStringLiteral("give the badge either pixels (4096 numbers) or rows "
                                      "(64 texts of 64 hexadecimal digits)"));
    if (o.has("pixels")) {
        const QJsonArray px = o.array("pixels", true);
        if (px.size() != 4096)
            fail(o.at("pixels"), QStringLiteral("must hold exactly 4096 numbers"));
        for (int i = 0; i < px.size(); ++i) {
            // Each index is bounded by the palette read above, which is why the palette must be
            // checked before the pixels.
            const auto index = http::wholeNumber(px[i], 0, t.palette.size() - 1);
            if (!index)
                fail(item(o.at("pixels"), i), QStringLiteral("must be a palette index from 0 to %1")
                                                  .arg(t.palette.size() - 1));
            t.pixels << int(*index);
        }
    } else {
        const QJsonArray rows = o.array("rows", true);
        if (rows.size() != 64) fail(o.at("rows"), QStringLiteral("must hold exactly 64 rows"));
        for (int r = 0; r < 64; ++r) {
            const QString row = rows[r].toString();
            // Each row must be a string of exactly 64 characters.
            if (!rows[r].isString() || row.size() != 64)
                fail(item(o.at("rows"), r), QStringLiteral("must be 64 hexadecimal digits"));
            for (int c = 0; c < 64; ++c) {
                bool ok = false;
                // Each character is parsed alone in base 16, so 'a' is 10 and fits only a palette
                // of 11 or more colours. With 4 colours, a '4' in column 10 fails and the message
                // names column 10.
                const int v = QString(row[c]).toInt(&ok, 16);
                if (!ok || v >= t.palette.size())
                    fail(item(o.at("rows"), r),
                         QStringLiteral("column %1: '%2' is not a palette index (0 to %3)")
                             .arg(c)
                             .arg(row[c])
                             .arg(t.palette.size() - 1, 0, 16));
                t.pixels << v;
            }
        }
    }
    return t;
}

// Appends the operators to the world in scenario order. Subjects must be unique within the list,
// because later access, editor and lease checks look operators up by subject.
void readOperators(const QJsonArray& list, const QString& path, World& world) {
    QSet<QString> seen;
    for (int i = 0; i < list.size(); ++i) {
        const Obj o = Obj::from(list[i], item(path, i));
        o.onlyMembers(
            {"subject", "name", "email", "torquel", "profileStyle", "subjectClaim", "suspended"});
        Operator op;
        op.subject = o.str("subject", true);
        if (seen.contains(op.subject))
            fail(o.at("subject"), QStringLiteral("\"%1\" is used twice").arg(op.subject));
        seen.insert(op.subject);
        op.name = o.str("name", false);
        op.email = o.str("email", false);
        // The profile style defaults to "plain", and only the three listed styles are accepted.
        op.profileStyle = o.str("profileStyle", false, QStringLiteral("plain"));
        if (op.profileStyle != "plain" && op.profileStyle != "onboarding" &&
            op.profileStyle != "snake")
            fail(o.at("profileStyle"), QStringLiteral("must be plain, onboarding or snake"));
        // The claim is stored only as a flag: true for "supertokens_id" and false for the default
        // "sub".
        const QString claim = o.str("subjectClaim", false, QStringLiteral("sub"));
        if (claim != "sub" && claim != "supertokens_id")
            fail(o.at("subjectClaim"), QStringLiteral("must be sub or supertokens_id"));
        op.subjectAsSupertokensId = claim == "supertokens_id";
        op.suspended = o.flag("suspended", false);
        // The badge is optional, and its errors are reported under this operator's torquel path.
        if (o.has("torquel"))
            op.torquel = readTorquel(Obj::from(o.value("torquel"), o.at("torquel")));
        world.operators().append(op);
    }
}

// Marks the schedule as present even when it has no rules or slots. Leasing defaults to allowed.
Schedule readSchedule(const Obj& o, qint64 now) {
    o.onlyMembers({"allowLeasing", "repeat", "slots"});
    Schedule s;
    s.present = true;
    s.allowLeasing = o.flag("allowLeasing", true);
    const QJsonArray repeat = o.array("repeat", false);
    // Repeating rules are told apart by start minute, so two rules that start at the same time
    // fail even if their weekdays differ.
    QSet<int> starts;
    for (int i = 0; i < repeat.size(); ++i) {
        const Obj r = Obj::from(repeat[i], item(o.at("repeat"), i));
        r.onlyMembers({"start", "end", "price", "disabled", "weekdays"});
        SlotRule rule;
        rule.startMinute = readClock(r, "start");
        rule.endMinute = readClock(r, "end");
        // The end must be strictly after the start as minutes, so a slot written 22:00 to 02:00
        // fails, and so does one that starts and ends at the same minute.
        if (rule.endMinute <= rule.startMinute)
            fail(r.at("end"), QStringLiteral("must be after start on the same service day"));
        if (starts.contains(rule.startMinute))
            fail(r.at("start"), QStringLiteral("another repeating slot starts at the same time"));
        starts.insert(rule.startMinute);
        rule.price = readAmount(r, "price");
        rule.disabled = r.flag("disabled", false);
        // When weekdays is absent, rule.weekdays stays empty. Values are day numbers from 1 for
        // Monday to 7 for Sunday.
        const QJsonArray days = r.array("weekdays", false);
        for (int d = 0; d < days.size(); ++d) {
            const auto day = http::wholeNumber(days[d], 1, 7);
            if (!day)
                fail(item(r.at("weekdays"), d), QStringLiteral("must be 1 (Monday) to 7 (Sunday)"));
            rule.weekdays << int(*day);
        }
        s.rules << rule;
    }
    const QJsonArray slotList = o.array("slots", false);
    // Explicit slot ids begin with a letter or digit and have at most 64 characters. Unlike
    // Skerrit ids, they may contain ':'.
    static const QRegularExpression idRe(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9_.:-]{0,63}$"));
    for (int i = 0; i < slotList.size(); ++i) {
        const Obj r = Obj::from(slotList[i], item(o.at("slots"), i));
        r.onlyMembers({"id", "date", "start", "end", "price", "disabled"});
        ExplicitSlot e;
        e.id = r.str("id", true);
        if (!idRe.match(e.id).hasMatch())
            fail(r.at("id"),
                 QStringLiteral("must be 1 to 64 letters, digits, '.', ':', '-' or '_'"));
        // The date may be relative to the load time, e.g. "today+1d" places the slot on the next
        // service day.
        e.date = readDate(r.value("date"), r.at("date"), now);
        e.startMinute = readClock(r, "start");
        e.endMinute = readClock(r, "end");
        if (e.endMinute <= e.startMinute)
            fail(r.at("end"), QStringLiteral("must be after start on the same service day"));
        e.price = readAmount(r, "price");
        e.disabled = r.flag("disabled", false);
        s.extraSlots << e;
    }
    return s;
}

// A list of hardware profiles: objects with a unique id and the optional label, mode,
// servo_mode and duration_ms.
QJsonArray readProfiles(const Obj& o, const char* name) {
    // The array is returned as it was given. The checks below only reject bad members and change
    // no values.
    QJsonArray profiles = o.array(name, false);
    const QString path = o.at(QLatin1String(name));
    QSet<QString> ids;
    for (int p = 0; p < profiles.size(); ++p) {
        const Obj po = Obj::from(profiles.at(p), item(path, p));
        po.onlyMembers({"id", "label", "mode", "servo_mode", "duration_ms"});
        const QString id = po.str("id", true);
        // The length limit applies to the id exactly as written, without trimming.
        if (id.size() > kMaxProfileIdLength)
            fail(po.at("id"), QStringLiteral("must have at most 128 characters"));
        if (ids.contains(id)) fail(po.at("id"), QStringLiteral("\"%1\" is used twice").arg(id));
        ids.insert(id);
        // label and mode are read only to make sure they are strings when present. Their values
        // are not used here.
        po.str("label", false);
        po.str("mode", false);
        const QString servoMode = po.str("servo_mode", false);
        // An empty servo_mode is accepted, whether the member is absent or holds an empty string.
        if (!servoMode.isEmpty() && servoMode != "hold" && servoMode != "pulse")
            fail(po.at("servo_mode"), QStringLiteral("must be hold or pulse"));
        // When duration_ms is present, it must be a whole number from 0 up to the same
        // kMaxOutputDurationMs limit that actuatorFor applies.
        if (po.has("duration_ms") &&
            !http::wholeNumber(po.value("duration_ms"), 0, skerrit::kMaxOutputDurationMs))
            fail(po.at("duration_ms"), QStringLiteral("must be whole milliseconds from 0 to %1")
                                           .arg(skerrit::kMaxOutputDurationMs));
    }
    return profiles;
}

// Must run after readOperators, because access entries and editors are checked with
// world.findOperator. Each Skerrit is appended only after all its members have been read.
void readSkerrits(const QJsonArray& list, const QString& path, World& world, qint64 now) {
    QSet<QString> seen;
    // A Skerrit id is a letter or digit followed by up to 63 letters, digits, '_', '.' or '-', so
    // it has at most 64 characters.
    static const QRegularExpression idRe(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9_.-]{0,63}$"));
    for (int i = 0; i < list.size(); ++i) {
        const Obj o = Obj::from(list[i], item(path, i));
        o.onlyMembers({"id", "name", "unitClass", "boardPreset", "hubBoardPreset", "presence",
                       "emblemColor", "access", "profiles", "hubProfiles", "setup", "schedule",
                       "lanyx", "webrtc"});
        Skerrit s;
        s.id = o.str("id", true);
        if (!idRe.match(s.id).hasMatch())
            fail(o.at("id"), QStringLiteral("must be 1 to 64 letters, digits, '.', '-' or '_'"));
        if (seen.contains(s.id)) fail(o.at("id"), QStringLiteral("\"%1\" is used twice").arg(s.id));
        seen.insert(s.id);
        // The display name falls back to the id.
        s.name = o.str("name", false, s.id);
        s.unitClass = o.str("unitClass", false, QStringLiteral("FIELD SKERRIT"));
        s.boardPreset = o.str("boardPreset", false);
        // hubBoardPreset is assigned only when present, so when it is absent the field keeps its
        // default.
        if (o.has("hubBoardPreset")) s.hubBoardPreset = o.str("hubBoardPreset", false);
        s.presence = o.str("presence", false, QStringLiteral("online"));
        if (s.presence != "online" && s.presence != "offline" && s.presence != "maintenance")
            fail(o.at("presence"), QStringLiteral("must be online, offline or maintenance"));
        s.emblemColor = o.str("emblemColor", false, QStringLiteral("#00D4FF"));
        if (!QColor::isValidColorName(s.emblemColor))
            fail(o.at("emblemColor"), QStringLiteral("must be a colour such as #00D4FF"));
        if (o.has("webrtc")) {
            // WebRTC is accepted only when the named board, lower-cased, contains "p4" or
            // "skerrit_v05".
            const QString lower = s.namedBoard().toLower();
            if (!lower.contains(QLatin1String("p4")) &&
                !lower.contains(QLatin1String("skerrit_v05")))
                fail(o.at("webrtc"), QStringLiteral("only a P4 board has a WebRTC service"));
            // Obj::from makes sure webrtc is an object before WebRtcBoard::read parses it. The
            // parsed board serves only as a check, and the raw JSON object is what gets stored.
            const Obj w = Obj::from(o.value("webrtc"), o.at("webrtc"));
            media::WebRtcBoard board;
            QString where, error;
            if (!media::WebRtcBoard::read(o.value("webrtc").toObject(), &board, &where, &error))
                fail(w.path() + where, error);
            s.webrtc = o.value("webrtc").toObject();
        }

        // Access entries are keyed by operator subject, so each operator may appear at most once
        // per Skerrit.
        const QJsonArray access = o.array("access", false);
        for (int a = 0; a < access.size(); ++a) {
            const Obj ao = Obj::from(access[a], item(o.at("access"), a));
            ao.onlyMembers({"operator", "roles", "detail", "startsAt", "expiresAt"});
            const QString subject = ao.str("operator", true);
            if (!world.findOperator(subject))
                fail(ao.at("operator"), QStringLiteral("no operator \"%1\"").arg(subject));
            if (s.access.contains(subject))
                fail(ao.at("operator"), QStringLiteral("\"%1\" is listed twice").arg(subject));
            Access acc;
            const QJsonArray roles = ao.array("roles", true);
            // roles is required and must not be empty. A role element that is not a string
            // converts to empty text and fails the role check.
            if (roles.isEmpty())
                fail(ao.at("roles"), QStringLiteral("must name at least one role"));
            for (int r = 0; r < roles.size(); ++r) {
                const QString role = roles[r].toString();
                if (role != "operator" && role != "registrar" && role != "renter")
                    fail(item(ao.at("roles"), r),
                         QStringLiteral("must be one of operator, registrar, renter"));
                acc.roles << role;
            }
            acc.detail = ao.str("detail", false);
            if (ao.has("startsAt"))
                acc.startsAt = readInstant(ao.value("startsAt"), ao.at("startsAt"), now);
            if (ao.has("expiresAt"))
                acc.expiresAt = readInstant(ao.value("expiresAt"), ao.at("expiresAt"), now);
            // Both bounds are optional. The order check applies only when both are given, and
            // equal times fail.
            if (acc.startsAt && acc.expiresAt && *acc.startsAt >= *acc.expiresAt)
                fail(ao.at("expiresAt"), QStringLiteral("must be after startsAt"));
            s.access.insert(subject, acc);
        }

        // Profiles are read after access. hubProfiles is assigned only when the member is present.
        s.profiles = readProfiles(o, "profiles");
        if (o.has("hubProfiles")) s.hubProfiles = readProfiles(o, "hubProfiles");

        // Editors default to the Skerrit's operators.
        for (auto it = s.access.begin(); it != s.access.end(); ++it)
            if (it->roles.contains("operator")) s.editors << it.key();
        if (o.has("setup")) {
            const Obj so = Obj::from(o.value("setup"), o.at("setup"));
            so.onlyMembers({"revision", "config", "editors", "renterMayEdit", "updatedBy"});
            // A revision of 0 means there is no saved config. A config and a revision from 1 must
            // come together: either both or neither.
            s.setup.revision = so.integer("revision", 0, 1'000'000, 0);
            if (so.has("config")) {
                if (!s.setup.revision)
                    fail(so.at("revision"),
                         QStringLiteral("a saved config needs a revision from 1"));
                QString why;
                const auto config = normaliseDeckConfig(so.value("config"), &why);
                if (!config) {
                    // Splits why at its first ": ". Everything before it except the first
                    // character is appended to the config path, and the rest becomes the message.
                    // For example, "$.grid: bad" gives the path setup.config.grid and the message
                    // "bad".
                    const int colon = why.indexOf(QStringLiteral(": "));
                    fail(so.at("config") + why.mid(1, colon - 1), why.mid(colon + 2));
                }
                s.setup.config = *config;
            } else if (s.setup.revision) {
                fail(so.at("config"), QStringLiteral("is required when revision is above 0"));
            }
            // Whenever a setup is given, updatedAt is the load time; the scenario cannot set it.
            s.setup.updatedAt = now;
            s.setup.updatedBy = so.str("updatedBy", false);
            // A setup editors list replaces the default editors taken from the operator roles. An
            // empty list leaves the Skerrit with no editors.
            if (so.has("editors")) {
                s.editors.clear();
                const QJsonArray editors = so.array("editors", true);
                for (int e = 0; e < editors.size(); ++e) {
                    // Each editor must name an operator already read. An element that is not a
                    // string reads as empty text.
                    const QString subject = editors[e].toString();
                    if (!world.findOperator(subject))
                        fail(item(so.at("editors"), e),
                             QStringLiteral("no operator \"%1\"").arg(subject));
                    s.editors << subject;
                }
            }
            // A renter may not edit unless the setup says so.
            s.renterMayEdit = so.flag("renterMayEdit", false);
        }
        if (o.has("schedule"))
            s.schedule = readSchedule(Obj::from(o.value("schedule"), o.at("schedule")), now);
        if (o.has("lanyx")) {
            // parseNeighbourhood returns either a spec or a SpecError with its own path, and the
            // error is rethrown unchanged.
            auto parsed = sim::lanyx::parseNeighbourhood(o.value("lanyx"), o.at("lanyx"));
            if (const auto* error = std::get_if<sim::lanyx::SpecError>(&parsed))
                fail(error->path, error->message);
            s.lanyx = std::get<sim::lanyx::NeighbourhoodSpec>(std::move(parsed));
        }
        world.skerrits().append(s);
    }
}

// Runs last, because it looks up Skerrits and operators already in the world and the slots their
// schedules produce.
void readLeases(const QJsonArray& list, const QString& path, World& world, qint64 now) {
    QSet<QString> ids;
    for (int i = 0; i < list.size(); ++i) {
        const Obj o = Obj::from(list[i], item(path, i));
        o.onlyMembers({"leaseId", "skerrit", "operator", "status", "mode", "deviceKind",
                       "amountEur", "startedAt", "expiresAt", "slotId", "slotDate"});
        Lease l;
        // A missing leaseId gets a fresh UUID. Every id, given or generated, must be unique within
        // the list.
        l.leaseId = o.str("leaseId", false, newUuid());
        if (ids.contains(l.leaseId)) fail(o.at("leaseId"), QStringLiteral("is used twice"));
        ids.insert(l.leaseId);
        l.deviceId = o.str("skerrit", true);
        const Skerrit* s = world.findSkerrit(l.deviceId);
        if (!s) fail(o.at("skerrit"), QStringLiteral("no Skerrit \"%1\"").arg(l.deviceId));
        l.holder = o.str("operator", true);
        if (!world.findOperator(l.holder))
            fail(o.at("operator"), QStringLiteral("no operator \"%1\"").arg(l.holder));
        l.status = o.str("status", false, QStringLiteral("active"));
        if (!QStringList{"pending", "active", "completed", "cancelled"}.contains(l.status))
            fail(o.at("status"), QStringLiteral("must be pending, active, completed or cancelled"));
        l.mode = o.str("mode", false, QStringLiteral("slot"));
        if (l.mode != "slot" && l.mode != "subscription")
            fail(o.at("mode"), QStringLiteral("must be slot or subscription"));
        l.deviceKind = o.str("deviceKind", false, QStringLiteral("skerrit"));
        if (!QStringList{"skerrit", "apparatus", "domus"}.contains(l.deviceKind))
            fail(o.at("deviceKind"), QStringLiteral("must be skerrit, apparatus or domus"));
        l.amountEur = readAmount(o, "amountEur");
        l.slotId = o.str("slotId", false);
        // A slotId ties the lease to one slot of the Skerrit's schedule on slotDate. The slot is
        // looked up among that week's slots, must not already carry a lease, and supplies the
        // default start and end times.
        if (!l.slotId.isEmpty()) {
            if (!o.has("slotDate"))
                fail(o.at("slotDate"), QStringLiteral("is required with slotId"));
            l.slotDate = readDate(o.value("slotDate"), o.at("slotDate"), now);
            // Asks slotsOfWeek for the week that contains slotDate, identified by that week's
            // Monday.
            const QVector<Slot> week = world.slotsOfWeek(*s, serviceWeekMonday(l.slotDate));
            const auto it = std::find_if(week.begin(), week.end(), [&](const Slot& x) {
                return x.id == l.slotId && x.date == l.slotDate;
            });
            if (it == week.end())
                fail(o.at("slotId"),
                     QStringLiteral("Skerrit \"%1\" has no slot \"%2\" on %3")
                         .arg(l.deviceId, l.slotId, l.slotDate.toString(Qt::ISODate)));
            if (!it->leaseId.isEmpty())
                fail(o.at("slotId"), QStringLiteral("the slot is already leased"));
            l.startedAt = it->startMs;
            l.expiresAt = it->endMs;
        }
        // An explicit startedAt or expiresAt replaces the matching time taken from the slot, each
        // on its own.
        if (o.has("startedAt"))
            l.startedAt = readInstant(o.value("startedAt"), o.at("startedAt"), now);
        if (o.has("expiresAt"))
            l.expiresAt = readInstant(o.value("expiresAt"), o.at("expiresAt"), now);
        // The order check applies only when both times are set, and equal times fail.
        if (l.startedAt && l.expiresAt && *l.startedAt >= *l.expiresAt)
            fail(o.at("expiresAt"), QStringLiteral("must be after startedAt"));
        world.leases().append(l);
    }
}

}  // namespace

// On any validation failure, the operators, Skerrits and leases lists are cleared, but settings
// already applied to the world keep their new values. A JSON parse error returns before the world
// is touched at all.
bool loadScenario(const QByteArray& json, World& world, QString* error) {
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        const int line = json.left(parseError.offset).count('\n') + 1;
        *error =
            QStringLiteral("$: not JSON (line %1: %2)").arg(line).arg(parseError.errorString());
        return false;
    }
    // Reads the time once, so every relative time in the scenario resolves against the same
    // instant.
    const qint64 now = world.nowMs();
    try {
        // A document that is not an object becomes an undefined value, so Obj::from reports "$:
        // must be an object".
        const Obj root = Obj::from(doc.isObject() ? QJsonValue(doc.object()) : QJsonValue(), "$");
        // "releases" belongs to the release server (release/release_catalog.h).
        root.onlyMembers({"$comment", "settings", "operators", "skerrits", "leases", "releases"});
        if (root.has("settings")) {
            const Obj s = Obj::from(root.value("settings"), root.at("settings"));
            s.onlyMembers({"tokenLifetimeSeconds", "imageLifetimeSeconds"});
            // A setting that is absent keeps the world's current value. Token lifetimes range from
            // 60 seconds to 30 days, and image lifetimes from 10 seconds to 7 days.
            world.tokenLifetimeSeconds =
                s.integer("tokenLifetimeSeconds", 60, 30 * 86400, world.tokenLifetimeSeconds);
            world.imageLifetimeSeconds =
                s.integer("imageLifetimeSeconds", 10, 7 * 86400, world.imageLifetimeSeconds);
        }
        // operators is required and must not be empty. It is read before skerrits because the
        // Skerrit checks look operators up.
        readOperators(root.array("operators", true), root.at("operators"), world);
        if (world.operators().isEmpty())
            fail(root.at("operators"), QStringLiteral("must list at least one operator"));
        readSkerrits(root.array("skerrits", true), root.at("skerrits"), world, now);
        // leases is optional, and an absent list reads as empty.
        readLeases(root.array("leases", false), root.at("leases"), world, now);
    } catch (const ScenarioError& e) {
        *error = QStringLiteral("%1: %2").arg(e.path, e.message);
        world.operators().clear();
        world.skerrits().clear();
        world.leases().clear();
        return false;
    }
    return true;
}

}  // namespace sim::scenario
