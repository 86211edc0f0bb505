// Scenario files: every mistake is reported with the JSON path of the bad member, and the
// built-in demo holds what the demo and the tests rely on.

#include "scenario/scenario.h"

#include <gtest/gtest.h>

#include <QJsonArray>

#include "world/deck_config.h"
#include "world/service_time.h"
#include "world/world.h"

using namespace sim::world;

namespace {

// Builds a new World for every call, so no case sees operators, Skerrits or leases left by an
// earlier one. On success it returns a non-empty marker rather than an empty string, so a case
// that wrongly loads fails the prefix check and prints a readable "got" line.
QString loadError(const QByteArray& json) {
    World world("scenario-test-signing-key");
    QString error;
    if (sim::scenario::loadScenario(json, world, &error)) return QStringLiteral("(loaded)");
    return error;
}

// Each JSON document is valid except for one member. The expected text is only the start of the
// message, so wording after the path may change without breaking the test. For a repeated member
// the message names the second occurrence, index 1, not the first.
TEST(Scenario, ErrorsNameTheBadMember) {
    // One valid operator record is spliced into most cases, so that only the member under test is
    // wrong and the error cannot come from a missing operator.
    const QByteArray op = R"({"subject": "op-a", "name": "Ada"})";
    struct Case {
        QByteArray json;
        const char* expected;  // the start of the message
    };
    // The cases move from the root ("$" for unparsable JSON or a non-object) down to nested
    // members. They cover required members, unknown members, closed value sets, references to
    // operators and slots that must exist, time and date formats, and the rule that a repeat
    // window ending at 00:00 after a 23:00 start does not stay on one service day.
    const Case cases[] = {
        {"{\"operators\": [", "$: not JSON (line 1"},
        {"[]", "$: must be an object"},
        {R"({"skerrits": []})", "$.operators: is required"},
        {R"({"operators": [], "skerrits": []})", "$.operators: must list at least one operator"},
        {R"({"operators": [{"name": "x"}], "skerrits": []})",
         "$.operators[0].subject: is required"},
        {"{\"operators\": [" + op + "," + op + "], \"skerrits\": []}",
         "$.operators[1].subject: \"op-a\" is used twice"},
        {"{\"operators\": [" + op + "], \"skerrits\": [], \"robots\": []}",
         "$.robots: is not a member of this record"},
        {"{\"operators\": [" + op + R"(], "skerrits": [{"id": "S1", "presence": "asleep"}]})",
         "$.skerrits[0].presence: must be online, offline or maintenance"},
        {"{\"operators\": [" + op +
             R"(], "skerrits": [{"id": "S1"}, {"id": "S2", "access": [{"operator": "op-a", "roles": ["operator", "pilot"]}]}]})",
         "$.skerrits[1].access[0].roles[1]: must be one of operator, registrar, renter"},
        {"{\"operators\": [" + op +
             R"(], "skerrits": [{"id": "S1", "access": [{"operator": "op-z", "roles": ["operator"]}]}]})",
         "$.skerrits[0].access[0].operator: no operator \"op-z\""},
        {"{\"operators\": [" + op +
             R"(], "skerrits": [{"id": "S1", "schedule": {"repeat": [{"start": "9:00", "end": "10:00"}]}}]})",
         "$.skerrits[0].schedule.repeat[0].start: must be HH:MM"},
        {"{\"operators\": [" + op +
             R"(], "skerrits": [{"id": "S1", "schedule": {"repeat": [{"start": "23:00", "end": "00:00"}]}}]})",
         "$.skerrits[0].schedule.repeat[0].end: must be after start on the same service day"},
        {"{\"operators\": [" + op +
             R"(], "skerrits": [{"id": "S1", "schedule": {"slots": [{"id": "x", "date": "tomorrow", "start": "10:00", "end": "11:00"}]}}]})",
         "$.skerrits[0].schedule.slots[0].date: must be a service date"},
        {"{\"operators\": [" + op +
             R"(], "skerrits": [{"id": "S1", "schedule": {"repeat": [{"start": "10:00", "end": "11:00", "price": "00"}]}}]})",
         "$.skerrits[0].schedule.repeat[0].price: must be a decimal amount"},
        {"{\"operators\": [" + op +
             R"(], "skerrits": [{"id": "S1", "setup": {"revision": 1, "config": {"shortcuts": [{"id": "a", "key": "W"}]}}}]})",
         "$.skerrits[0].setup.config.shortcuts[0].key: must be one of"},
        {"{\"operators\": [" + op + R"(], "skerrits": [{"id": "S1", "setup": {"revision": 2}}]})",
         "$.skerrits[0].setup.config: is required when revision is above 0"},
        {"{\"operators\": [" + op +
             R"(], "skerrits": [{"id": "S1"}], "leases": [{"skerrit": "S1", "operator": "op-a", "startedAt": "yesterday"}]})",
         "$.leases[0].startedAt: \"yesterday\" is not a time"},
        {"{\"operators\": [" + op +
             R"(], "skerrits": [{"id": "S1"}], "leases": [{"skerrit": "S1", "operator": "op-a", "startedAt": "now", "expiresAt": "now-1h"}]})",
         "$.leases[0].expiresAt: must be after startedAt"},
        {"{\"operators\": [" + op +
             R"(], "skerrits": [{"id": "S1"}], "leases": [{"skerrit": "S1", "operator": "op-a", "slotId": "slot-1000", "slotDate": "today"}]})",
         "$.leases[0].slotId: Skerrit \"S1\" has no slot \"slot-1000\""},
        {"{\"operators\": [" + op +
             R"(], "skerrits": [{"id": "S1", "lanyx": {"devices": [{"id": "D", "items": [{"id": "i", "label": "I", "rowLabel": "BUY"}]}]}}]})",
         "$.skerrits[0].lanyx.devices[0].items[0].rowLabel: must be one of"},
        {R"({"operators": [{"subject": "a", "torquel": {"id": "not-a-uuid", "palette": ["#000000", "#ffffff"], "rows": []}}], "skerrits": []})",
         "$.operators[0].torquel.id: must be a UUID"},
        {R"({"operators": [{"subject": "a", "torquel": {"id": "3f6c2a9e-41b7-4d0a-9c55-7e1d2b8a0f13", "palette": ["#000000"], "rows": []}}], "skerrits": []})",
         "$.operators[0].torquel.palette: must hold 2 to 16 colours"},
        {R"({"operators": [{"subject": "a", "torquel": {"id": "3f6c2a9e-41b7-4d0a-9c55-7e1d2b8a0f13", "palette": ["#000000", "#ffffff"], "pixels": [0, 1]}}], "skerrits": []})",
         "$.operators[0].torquel.pixels: must hold exactly 4096 numbers"},
    };
    // Every case runs against its own fresh World through loadError, so the order of the cases
    // does not matter.
    for (const Case& c : cases) {
        const QString error = loadError(c.json);
        // A prefix match is used, and the message prints both strings so a mismatch shows the full
        // text the loader produced.
        EXPECT_TRUE(error.startsWith(QLatin1String(c.expected)))
            << "got:      " << error.toStdString() << "\nexpected: " << c.expected;
    }
}

// Checks how lease times given relative to "now" and "today" resolve against the World's clock,
// and how absolute ISO times with offsets resolve.
TEST(Scenario, RelativeTimesAreTakenFromTheServiceClock) {
    World world("scenario-test-signing-key");
    // A fixed instant in milliseconds since the epoch. Pinning the clock before loading is what
    // makes "now" and "today" in the scenario predictable.
    const qint64 now = 1'900'000'000'000;
    world.clock().setFixedNow(now);
    QString error;
    // There are three leases. The first uses relative instants, the second is bound to a slot on a
    // relative service date and gives no times, and the third uses absolute times in two different
    // zone offsets.
    ASSERT_TRUE(sim::scenario::loadScenario(R"({
      "operators": [{"subject": "a"}],
      "skerrits": [{"id": "S1", "schedule": {"repeat": [{"start": "10:00", "end": "11:00"}]}}],
      "leases": [
        {"skerrit": "S1", "operator": "a", "startedAt": "now-90m", "expiresAt": "now+2d"},
        {"skerrit": "S1", "operator": "a", "slotId": "slot-1000", "slotDate": "today+1d"},
        {"skerrit": "S1", "operator": "a", "startedAt": "2030-01-01T00:00:00+07:00",
         "expiresAt": "2030-01-01T01:00:00Z"}
      ]})",
                                            world, &error))
        << error.toStdString();
    // The leases are read back by index, so this test relies on the loader keeping the order of
    // the "leases" array.
    ASSERT_EQ(world.leases().size(), 3);
    // "now-90m" resolves to now − 90 × 60 000 = now − 5 400 000 ms.
    EXPECT_EQ(*world.leases()[0].startedAt, now - 90 * 60'000);
    // "now+2d" resolves to now plus two service days of kDayMs each.
    EXPECT_EQ(*world.leases()[0].expiresAt, now + 2 * kDayMs);
    // "today+1d" is taken from the service date of the fixed instant, not from the host's local
    // date.
    EXPECT_EQ(world.leases()[1].slotDate, serviceDate(now).addDays(1));
    // The slot-bound lease has no startedAt in the input. Its start is filled in from the slot, at
    // the service instant of that date with 600, which matches the repeat's 10:00 start counted in
    // minutes.
    EXPECT_EQ(*world.leases()[1].startedAt, serviceInstant(serviceDate(now).addDays(1), 600));
    // 00:00 at +07:00 is 17:00 UTC the day before, and 01:00Z follows it by 8 hours, so the span
    // is 8 × 3 600 000 = 28 800 000 ms. Offsets must be applied, not dropped.
    EXPECT_EQ(*world.leases()[2].expiresAt - *world.leases()[2].startedAt, 8 * 3600'000LL);
}

// Checks that the built-in demo contains each kind of Skerrit that the demo and the other tests
// rely on.
TEST(Scenario, TheBuiltInDemoHoldsEveryKindOfSkerrit) {
    World world("scenario-test-signing-key");
    QString error;
    ASSERT_TRUE(sim::scenario::loadScenario(sim::scenario::demoScenario(), world, &error))
        << error.toStdString();
    EXPECT_GE(world.operators().size(), 3);

    // Each flag turns true once any Skerrit in the demo shows that kind. Together they require at
    // least one Skerrit of each kind.
    bool s3 = false, p4 = false, registrar = false, rented = false, unsaved = false;
    for (const Skerrit& s : world.skerrits()) {
        // A Skerrit counts as operated when at least one access entry carries the operator role.
        const bool operated = std::any_of(s.access.begin(), s.access.end(), [](const Access& a) {
            return a.roles.contains("operator");
        });
        // A preset mentioning "p4", or the "skerrit_v05" preset, counts as a P4 board here. The
        // match ignores case.
        const bool isP4 = s.boardPreset.contains("p4", Qt::CaseInsensitive) ||
                          s.boardPreset.contains("skerrit_v05", Qt::CaseInsensitive);
        if (operated && isP4) p4 = true;
        // The S3 kind needs an operated Skerrit with a non-empty preset that is not P4, so a
        // Skerrit with no preset counts as neither kind.
        if (operated && !isP4 && !s.boardPreset.isEmpty()) s3 = true;
        for (const Access& a : s.access)
            if (a.roles.contains("registrar")) registrar = true;
        // A rental needs a lease on this Skerrit that is current at the World's time and has
        // already started, because being current alone still allows a start in the future. Its
        // holder must also hold the renter role. A holder missing from the access map gets an
        // empty default entry, so it does not count.
        for (const Lease& l : world.leases())
            if (l.deviceId == s.id && l.isCurrent(world.nowMs()) && *l.startedAt <= world.nowMs() &&
                s.access.value(l.holder).roles.contains("renter"))
                rented = true;
        // At least one Skerrit must still have a setup that was never saved.
        if (!s.setup.saved()) unsaved = true;
    }
    EXPECT_TRUE(s3);
    EXPECT_TRUE(p4);
    EXPECT_TRUE(registrar);
    EXPECT_TRUE(rented);
    EXPECT_TRUE(unsaved);

    // Ironwake has Lanyx devices around its dock, with a chat request on a timer.
    const Skerrit* ironwake = world.findSkerrit("SKR-2041");
    // Both parts are asserted because lanyx is dereferenced below.
    ASSERT_TRUE(ironwake && ironwake->lanyx);
    EXPECT_GE(ironwake->lanyx->devices.size(), 3);
    EXPECT_TRUE(ironwake->lanyx->chat.has_value());

    // The two test-drive units, with a week of free, paid and disabled slots for the open one.
    const Skerrit* sand = world.findSkerrit("SKR-1851");
    // Both test-drive units are looked up by id. The names are compared in upper case, so their
    // spelling in the demo may use any case.
    const Skerrit* rat = world.findSkerrit("SKR-9651");
    ASSERT_TRUE(sand && rat);
    EXPECT_EQ(sand->name.toUpper(), "SANDCROWLER");
    EXPECT_EQ(rat->name.toUpper(), "RATLAB");
    EXPECT_TRUE(rat->schedule.allowLeasing);
    // The week starts at the Monday of the service week that contains the World's current time.
    const QVector<Slot> week =
        world.slotsOfWeek(*rat, serviceWeekMonday(serviceDate(world.nowMs())));
    // A slot counts as free only when its price text is exactly "0". Disabled slots are counted
    // first, whatever their price.
    int free = 0, paid = 0, disabled = 0;
    for (const Slot& s : week) {
        if (s.disabled)
            ++disabled;
        else if (s.price == "0")
            ++free;
        else
            ++paid;
    }
    // More than 35 free slots means more than five free slots per day, on average, across the
    // seven days.
    EXPECT_GT(free, 7 * 5);
    EXPECT_GT(paid, 0);
    EXPECT_GT(disabled, 0);
}

// The hub may list other profiles and name another board than the setup service, as when the
// setup service has not caught up with the Skerrit; unset, the hub hands out the catalogue and
// the setup service's preset.
TEST(Scenario, HubProfilesAndBoardMayDifferFromTheSetupService) {
    World world("scenario-test-signing-key");
    QString error;
    // S1 sets no hub members. S2 overrides both the hub board and the hub profiles. S3 gives an
    // empty hub profile list and the v05 board, with a WebRTC block. S4 gives an empty hub preset.
    ASSERT_TRUE(sim::scenario::loadScenario(R"({
      "operators": [{"subject": "a"}],
      "skerrits": [
        {"id": "S1", "boardPreset": "skerrit_s3_cam",
         "profiles": [{"id": "lamp.catalogue"}]},
        {"id": "S2", "boardPreset": "skerrit_p4_av", "hubBoardPreset": "skerrit_s3_cam",
         "profiles": [{"id": "lamp.catalogue"}],
         "hubProfiles": [{"id": "lamp.hub", "label": "HUB LAMP", "duration_ms": 500}]},
        {"id": "S3", "boardPreset": "skerrit_s3_cam", "hubBoardPreset": "skerrit_v05",
         "profiles": [{"id": "lamp.catalogue"}], "hubProfiles": [],
         "webrtc": {"unsupportedProfiles": ["1080p30"]}},
        {"id": "S4", "boardPreset": "skerrit_p4_av", "hubBoardPreset": "",
         "profiles": [{"id": "lamp.catalogue"}]}
      ]})",
                                            world, &error))
        << error.toStdString();
    // setupBoard is what the setup service reports, hubBoard is what namedBoard returns, and
    // hubIds are the profile ids the hub runs.
    struct Case {
        const char* id;
        const char* setupBoard;
        const char* hubBoard;
        QStringList hubIds;
    };
    const Case cases[] = {
        {"S1", "skerrit_s3_cam", "skerrit_s3_cam", {"lamp.catalogue"}},
        {"S2", "skerrit_p4_av", "skerrit_s3_cam", {"lamp.hub"}},
        // An empty hub list is a list: the hub runs nothing rather than the catalogue.
        {"S3", "skerrit_s3_cam", "skerrit_v05", {}},
        // An empty hub preset names no board, whatever the setup service says.
        {"S4", "skerrit_p4_av", "", {"lamp.catalogue"}},
    };
    // For every Skerrit, the setup service keeps its own preset and its one-entry catalogue. Only
    // namedBoard and activeProfiles reflect the hub members.
    for (const Case& c : cases) {
        const Skerrit* s = world.findSkerrit(c.id);
        ASSERT_TRUE(s) << c.id;
        EXPECT_EQ(s->boardPreset, c.setupBoard) << c.id;
        EXPECT_EQ(s->namedBoard(), c.hubBoard) << c.id;
        ASSERT_EQ(s->profiles.size(), 1) << c.id;
        EXPECT_EQ(s->profiles[0].toObject().value("id").toString(), "lamp.catalogue") << c.id;
        QStringList hubIds;
        for (const QJsonValue& p : s->activeProfiles())
            hubIds.append(p.toObject().value("id").toString());
        EXPECT_EQ(hubIds, c.hubIds) << c.id;
    }

    // Each error case is a single Skerrit record. It is wrapped in a minimal document with
    // operator "a", so that record alone decides the error.
    const QByteArray op = R"({"subject": "a"})";
    const std::pair<QByteArray, const char*> errors[] = {
        {R"({"id": "S1", "hubProfiles": [{"id": "x"}, {"id": "x"}]})",
         "$.skerrits[0].hubProfiles[1].id: \"x\" is used twice"},
        {R"({"id": "S1", "hubProfiles": [{"id": "x", "servo_mode": "spin"}]})",
         "$.skerrits[0].hubProfiles[0].servo_mode: must be hold or pulse"},
        {R"({"id": "S1", "hubProfiles": [{"id": "x", "colour": "red"}]})",
         "$.skerrits[0].hubProfiles[0].colour: is not a member of this record"},
        {R"({"id": "S1", "hubProfiles": {"id": "x"}})", "$.skerrits[0].hubProfiles: must be"},
        {R"({"id": "S1", "hubBoardPreset": 4})", "$.skerrits[0].hubBoardPreset: must be"},
        // The Skerrit streams with the board the hub names: the setup service's P4 preset does
        // not give an S3 board a WebRTC service.
        {R"({"id": "S1", "boardPreset": "skerrit_p4_av", "hubBoardPreset": "skerrit_s3_cam", "webrtc": {}})",
         "$.skerrits[0].webrtc: only a P4 board has a WebRTC service"},
    };
    // The loop uses the same prefix match as the first test, so only the path and the start of the
    // message are fixed.
    for (const auto& [skerrit, expected] : errors) {
        const QString got =
            loadError("{\"operators\": [" + op + "], \"skerrits\": [" + skerrit + "]}");
        EXPECT_TRUE(got.startsWith(QLatin1String(expected)))
            << "got:      " << got.toStdString() << "\nexpected: " << expected;
    }
}

TEST(DeckConfig, SavesAreCheckedMemberByMember) {
    struct Case {
        const char* what;
        QJsonValue config;
        const char* error;  // empty: accepted
    };
    // A complete valid shortcut, reused both as the accepted case and as the first entry of the
    // duplicate-key case.
    const QJsonObject shortcut{
        {"id", "horn"}, {"key", "H"}, {"behavior", "trigger"}, {"profile_id", "horn.short"}};
    // Builds 33 shortcuts, one more than the limit, with distinct ids k0 to k32. Keys are taken
    // from kShortcutKeys modulo its length, so the loop never reads past the key set.
    QJsonArray tooMany;
    const QByteArray keys(kShortcutKeys);
    for (int i = 0; i < 33; ++i)
        tooMany.append(QJsonObject{{"id", QStringLiteral("k%1").arg(i)},
                                   {"key", QString(QChar(keys[i % keys.size()]))}});
    // An empty error string marks a config that must be accepted. All other cases expect the whole
    // message, with its path rooted at the config, "$".
    const Case cases[] = {
        {"empty object", QJsonObject{}, ""},
        {"full setup",
         QJsonObject{{"widgets", QJsonObject{{"servo", "servo-slider"}}},
                     {"bindings", QJsonObject{{"motion.forward", "fwd"}}},
                     {"control_keys", QJsonObject{}},
                     {"shortcuts", QJsonArray{shortcut}},
                     {"revision", 9}},
         ""},
        {"array", QJsonArray{}, "$: the setup must be a JSON object"},
        {"servo widget", QJsonObject{{"widgets", QJsonObject{{"servo", "dial"}}}},
         "$.widgets.servo: must be native or servo-slider"},
        {"binding number", QJsonObject{{"bindings", QJsonObject{{"motion.forward", 3}}}},
         "$.bindings[\"motion.forward\"]: must be a profile id of 1 to 128 characters"},
        {"binding too long",
         QJsonObject{{"bindings", QJsonObject{{"motion.forward", QString(129, 'x')}}}},
         "$.bindings[\"motion.forward\"]: must be a profile id of 1 to 128 characters"},
        {"shortcuts object", QJsonObject{{"shortcuts", QJsonObject{}}},
         "$.shortcuts: must be an array"},
        {"33 shortcuts", QJsonObject{{"shortcuts", tooMany}},
         "$.shortcuts: at most 32 keyboard commands"},
        {"duplicate key",
         QJsonObject{
             {"shortcuts", QJsonArray{shortcut, QJsonObject{{"id", "other"}, {"key", "H"}}}}},
         "$.shortcuts[1].key: is used twice"},
        {"bad id", QJsonObject{{"shortcuts", QJsonArray{QJsonObject{{"id", "-x"}, {"key", "H"}}}}},
         "$.shortcuts[0].id: must be 1 to 64 letters, digits, - or _"},
        {"bad behaviour",
         QJsonObject{{"shortcuts",
                      QJsonArray{QJsonObject{{"id", "x"}, {"key", "H"}, {"behavior", "latch"}}}}},
         "$.shortcuts[0].behavior: must be trigger, hold or toggle"},
        {"long label",
         QJsonObject{{"shortcuts", QJsonArray{QJsonObject{
                                       {"id", "x"}, {"key", "H"}, {"label", QString(49, 'a')}}}}},
         "$.shortcuts[0].label: must be text of at most 48 characters"},
    };
    // Each case is normalised on its own, with a fresh error string.
    for (const Case& c : cases) {
        QString error;
        const auto out = normaliseDeckConfig(c.config, &error);
        // The accepted branch is chosen when the expected error text is empty.
        if (!*c.error) {
            ASSERT_TRUE(out.has_value()) << c.what << ": " << error.toStdString();
            // An accepted config comes back without "revision", even when the input carried one
            // (the full setup sends 9). It always comes back with a "widgets" object, even when
            // the input was an empty object.
            EXPECT_FALSE(out->contains("revision")) << c.what;
            EXPECT_TRUE(out->value("widgets").isObject()) << c.what;
        } else {
            EXPECT_FALSE(out.has_value()) << c.what;
            // Unlike the scenario tests, this compares the whole message, not a prefix.
            EXPECT_EQ(error.toStdString(), c.error) << c.what;
        }
    }
}

}  // namespace
