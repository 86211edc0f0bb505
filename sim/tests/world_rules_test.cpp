// Rules of the simulated service: service weeks, slots, bookings, deck setup revisions, tokens.

#include <gtest/gtest.h>

#include <QDateTime>
#include <QJsonArray>
#include <QUrl>
#include <QUrlQuery>
#include <algorithm>

#include "scenario/scenario.h"
#include "world/service_time.h"
#include "world/world.h"

using namespace sim::world;

namespace {

// Converts ISO-8601 text to milliseconds since the epoch, the unit of every instant these tests
// compare.
qint64 utc(const char* iso) { return QDateTime::fromString(iso, Qt::ISODate).toMSecsSinceEpoch(); }

// Saturday 2030-01-05 17:00 service time.
const qint64 kNow = utc("2030-01-05T10:00:00Z");

// One operator is suspended. SKR-R has a paid, a disabled and a Saturday-only repeating slot
// (weekday 6), plus a one-off slot. SKR-C refuses leasing. SKR-L has no schedule, lets its renter
// edit the setup, and is leased to op-b from an hour before now to an hour after.
const char* kScenario = R"({
  "operators": [
    {"subject": "op-a", "name": "Ada"},
    {"subject": "op-b", "name": "Bo"},
    {"subject": "op-c", "name": "Cy", "suspended": true}
  ],
  "skerrits": [
    {"id": "SKR-R", "name": "Rig",
     "access": [{"operator": "op-a", "roles": ["operator"]}],
     "setup": {"revision": 2, "config": {"bindings": {"motion.forward": "fwd"}}},
     "schedule": {"allowLeasing": true,
       "repeat": [{"start": "02:00", "end": "03:00"},
                  {"start": "10:00", "end": "10:30"},
                  {"start": "11:00", "end": "11:30", "price": "2.50"},
                  {"start": "12:00", "end": "12:30", "disabled": true},
                  {"start": "18:00", "end": "18:30", "weekdays": [6]}],
       "slots": [{"id": "late", "date": "2030-01-08", "start": "21:00", "end": "22:00"}]}},
    {"id": "SKR-C", "name": "Closed",
     "schedule": {"allowLeasing": false, "repeat": [{"start": "10:00", "end": "11:00"}]}},
    {"id": "SKR-L", "name": "Leased", "setup": {"renterMayEdit": true}}
  ],
  "leases": [
    {"skerrit": "SKR-L", "operator": "op-b", "mode": "subscription", "amountEur": "5",
     "startedAt": "now-1h", "expiresAt": "now+1h"}
  ]
})";

// The clock is fixed before the scenario loads, so relative times such as now-1h are taken against
// kNow.
class WorldRules : public ::testing::Test {
protected:
    void SetUp() override {
        world_.clock().setFixedNow(kNow);
        QString error;
        ASSERT_TRUE(sim::scenario::loadScenario(kScenario, world_, &error)) << error.toStdString();
    }
    World world_{"world-rules-test-signing-key"};
};

// Service time is UTC+7: a service day starts at 17:00 UTC the day before, and weeks start on
// Monday. So one millisecond before Sunday 17:00 UTC is still Sunday of the old week, and 17:00
// exactly starts the new one.
TEST(ServiceTime, DaysAndWeeksFollowUtcPlusSeven) {
    struct Case {
        const char* instant;
        const char* serviceDate;
        const char* weekMonday;
    };
    const Case cases[] = {
        // Monday 00:00 service time is Sunday 17:00 UTC.
        {"2030-01-06T16:59:59.999Z", "2030-01-06", "2029-12-31"},
        {"2030-01-06T17:00:00.000Z", "2030-01-07", "2030-01-07"},
        {"2030-01-01T17:00:00.000Z", "2030-01-02", "2029-12-31"},
        {"2030-01-13T16:59:00.000Z", "2030-01-13", "2030-01-07"},
    };
    for (const Case& c : cases) {
        const QDate date = serviceDate(utc(c.instant));
        EXPECT_EQ(date.toString(Qt::ISODate).toStdString(), c.serviceDate) << c.instant;
        EXPECT_EQ(serviceWeekMonday(date).toString(Qt::ISODate).toStdString(), c.weekMonday)
            << c.instant;
    }
    EXPECT_EQ(serviceMidnight(QDate(2030, 1, 2)), utc("2030-01-01T17:00:00Z"));
    // isoService writes the +07:00 offset, so 19:00 UTC appears as 02:00 on the next calendar day.
    EXPECT_EQ(isoService(utc("2030-01-06T19:00:00Z")), "2030-01-07T02:00:00+07:00");
}

// Every minute of the day must round-trip through formatClock and parseClock as exactly five
// characters.
TEST(ServiceTime, ClocksAreWrittenAsTheyAreRead) {
    for (int minute = 0; minute < 24 * 60; ++minute) {
        const QString text = formatClock(minute);
        ASSERT_EQ(text.size(), 5) << minute;
        ASSERT_EQ(parseClock(text), minute) << text.toStdString();
    }
    // formatClock also writes 24 * 60 as 24:00, while parseClock refuses that text in the list
    // below, so 24:00 can be written but not read back.
    const std::pair<int, const char*> cases[] = {
        {0, "00:00"}, {9 * 60 + 5, "09:05"}, {23 * 60 + 59, "23:59"}, {24 * 60, "24:00"}};
    for (const auto& [minute, text] : cases) EXPECT_EQ(formatClock(minute), text) << minute;
    // A clock is exactly HH:MM: nothing before or after it, not even a line break.
    for (const char* text : {"24:00", "9:05", "09:5", "09:60", "0905", "09:05\n", "09:05 ",
                             " 09:05", "\n09:05", "09:05:00", "", "ab:cd"}) {
        EXPECT_EQ(parseClock(QString::fromLatin1(text)), std::nullopt) << text;
    }
}

// The Tuesday one-off with id slot-1000 takes the place of the repeating 10:00 slot, whose
// generated id is slot- plus its HHMM start. The weekday 2 rule applies to Tuesday only, and the
// cancelled lease leaves its slot without a holder.
TEST(WorldSlots, ADayListsOneSlotPerIdInStartOrderWithItsOpenLease) {
    // Tuesday 2030-01-08 has a one-off slot before the repeating ones, one that replaces the
    // repeating 10:00 slot, and a Tuesday-only rule; a cancelled lease frees its slot.
    World world("world-slots-test-signing-key");
    world.clock().setFixedNow(kNow);
    QString error;
    ASSERT_TRUE(sim::scenario::loadScenario(R"({
      "operators": [{"subject": "op-a"}, {"subject": "op-b"}],
      "skerrits": [{"id": "SKR-D", "name": "Day", "schedule": {
        "repeat": [{"start": "10:00", "end": "10:30"},
                   {"start": "12:00", "end": "12:30", "weekdays": [2]},
                   {"start": "11:00", "end": "11:30"}],
        "slots": [{"id": "slot-1000", "date": "2030-01-08", "start": "10:00", "end": "11:00"},
                  {"id": "early", "date": "2030-01-08", "start": "08:00", "end": "08:30"}]}}],
      "leases": [
        {"skerrit": "SKR-D", "operator": "op-a", "slotId": "early", "slotDate": "2030-01-08"},
        {"skerrit": "SKR-D", "operator": "op-b", "slotId": "slot-1100", "slotDate": "2030-01-08",
         "status": "cancelled"}]
    })",
                                            world, &error))
        << error.toStdString();
    // slotsOfWeek takes the Monday that opens the service week.
    const QVector<Slot> week = world.slotsOfWeek(*world.findSkerrit("SKR-D"), QDate(2030, 1, 7));
    QStringList monday;
    QStringList tuesday;
    for (const Slot& s : week) {
        const QString entry = QStringLiteral("%1 %2-%3 %4")
                                  .arg(s.id, formatClock(s.startMinute), formatClock(s.endMinute),
                                       s.holder.isEmpty() ? QStringLiteral("-") : s.holder);
        if (s.date == QDate(2030, 1, 7)) monday << entry;
        if (s.date == QDate(2030, 1, 8)) tuesday << entry;
        EXPECT_EQ(s.startMs, serviceInstant(s.date, s.startMinute)) << entry.toStdString();
        EXPECT_EQ(s.endMs, serviceInstant(s.date, s.endMinute)) << entry.toStdString();
        // A slot has a lease id exactly when it has a holder.
        EXPECT_EQ(s.leaseId.isEmpty(), s.holder.isEmpty()) << entry.toStdString();
    }
    EXPECT_EQ(monday.join(", ").toStdString(), "slot-1000 10:00-10:30 -, slot-1100 11:00-11:30 -");
    EXPECT_EQ(tuesday.join(", ").toStdString(),
              "early 08:00-08:30 op-a, slot-1000 10:00-11:00 -, slot-1100 11:00-11:30 -, "
              "slot-1200 12:00-12:30 -");
    // Two repeating slots on each of seven days, plus the early one-off and the Tuesday 12:00
    // slot, give 16; the replaced 10:00 slot adds nothing.
    EXPECT_EQ(week.size(), 7 * 2 + 2);
}

// Now is Saturday 17:00 service time. The 02:00 slot of the second Monday starts on Sunday 19:00
// UTC, yet by service date it belongs to the second week, so it must not appear in the first.
TEST_F(WorldRules, AWindowStraddlingTwoServiceWeeksTakesEachSlotFromItsOwnWeek) {
    // Service now is Saturday 2030-01-05; seven days from today touch the weeks of 2029-12-31
    // and 2030-01-07. The 02:00 slot of Monday 2030-01-07 starts on Sunday in UTC.
    const Skerrit& rig = *world_.findSkerrit("SKR-R");
    const QVector<Slot> first = world_.slotsOfWeek(rig, QDate(2029, 12, 31));
    const QVector<Slot> second = world_.slotsOfWeek(rig, QDate(2030, 1, 7));
    // A missing slot comes back as a default Slot with an empty id, which the checks below use to
    // test absence.
    const auto find = [](const QVector<Slot>& week, const QDate& date, const QString& id) {
        for (const Slot& s : week)
            if (s.date == date && s.id == id) return s;
        return Slot{};
    };
    const Slot mondayEarly = find(second, QDate(2030, 1, 7), "slot-0200");
    EXPECT_EQ(mondayEarly.startMs, utc("2030-01-06T19:00:00Z"));
    EXPECT_EQ(mondayEarly.endMs, utc("2030-01-06T20:00:00Z"));
    EXPECT_TRUE(find(first, QDate(2030, 1, 7), "slot-0200").id.isEmpty());
    for (const Slot& s : first) EXPECT_LE(s.date, QDate(2030, 1, 6));
    for (const Slot& s : second) EXPECT_GE(s.date, QDate(2030, 1, 7));
    // The Saturday-only rule appears on Saturday only; the one-off slot on its date.
    EXPECT_FALSE(find(first, QDate(2030, 1, 5), "slot-1800").id.isEmpty());
    EXPECT_TRUE(find(first, QDate(2030, 1, 4), "slot-1800").id.isEmpty());
    EXPECT_FALSE(find(second, QDate(2030, 1, 8), "late").id.isEmpty());
    // Each day's slots are ordered by start.
    for (int i = 1; i < second.size(); ++i) {
        // Only neighbours on the same date are compared, and the strict order means no two slots
        // of one day share a start.
        if (second[i].date == second[i - 1].date) {
            EXPECT_LT(second[i - 1].startMinute, second[i].startMinute);
        }
    }
}

// BookingRequest holds the Skerrit, slot id, service date, start, end and offered price text, in
// that order. Each case changes one field to reach one refusal. The Saturday 10:00 slot has begun
// since it is 17:00 there, and "00" is refused as a price while "0" is accepted.
TEST_F(WorldRules, BookingRefusalsCarryTheirStatus) {
    struct Case {
        const char* what;
        World::BookingRequest request;
        int status;
        const char* code;
    };
    const Case cases[] = {
        {"unknown Skerrit",
         {"SKR-X", "slot-1000", "2030-01-07", "10:00", "10:30", "0"},
         404,
         "not_found"},
        {"leasing closed",
         {"SKR-C", "slot-1000", "2030-01-07", "10:00", "11:00", "0"},
         409,
         "leasing_closed"},
        {"unknown slot",
         {"SKR-R", "slot-0930", "2030-01-07", "09:30", "10:00", "0"},
         404,
         "slot_not_found"},
        {"times that differ",
         {"SKR-R", "slot-1000", "2030-01-07", "10:00", "11:00", "0"},
         400,
         "slot_mismatch"},
        {"bad date",
         {"SKR-R", "slot-1000", "7.1.2030", "10:00", "10:30", "0"},
         400,
         "invalid_request"},
        {"disabled slot",
         {"SKR-R", "slot-1200", "2030-01-07", "12:00", "12:30", "0"},
         409,
         "slot_unavailable"},
        {"paid slot",
         {"SKR-R", "slot-1100", "2030-01-07", "11:00", "11:30", "0"},
         402,
         "payment_required"},
        {"slot already begun",
         {"SKR-R", "slot-1000", "2030-01-05", "10:00", "10:30", "0"},
         409,
         "slot_started"},
        {"price not an amount",
         {"SKR-R", "slot-1000", "2030-01-07", "10:00", "10:30", "00"},
         400,
         "invalid_request"},
    };
    for (const Case& c : cases) {
        const auto result = world_.book("op-a", c.request);
        EXPECT_EQ(result.status, c.status) << c.what;
        EXPECT_EQ(result.code.toStdString(), c.code) << c.what;
    }
    // No refusal may leave a lease behind.
    EXPECT_TRUE(world_.leasesOf("op-a").isEmpty());
}

TEST_F(WorldRules, ABookingLeasesTheSlotOnceAndAllowsOneReservation) {
    int changes = 0;
    QObject::connect(&world_, &World::leasesChanged, [&changes] { ++changes; });
    const World::BookingRequest slot{"SKR-R", "slot-1000", "2030-01-07", "10:00", "10:30", "0"};
    const auto booked = world_.book("op-a", slot);
    ASSERT_EQ(booked.status, 0) << booked.message.toStdString();
    // A successful booking has status 0 and emits leasesChanged once.
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(booked.lease.holder, "op-a");
    // The 10:00 service slot becomes a lease from 03:00 to 03:30 UTC. A lease booked ahead already
    // counts as current at kNow and stays so until it ends.
    EXPECT_EQ(*booked.lease.startedAt, utc("2030-01-07T03:00:00Z"));
    EXPECT_EQ(*booked.lease.expiresAt, utc("2030-01-07T03:30:00Z"));
    EXPECT_TRUE(booked.lease.isFree());
    EXPECT_TRUE(booked.lease.isCurrent(kNow));  // booked ahead: current until it ends

    const QVector<Slot> week = world_.slotsOfWeek(*world_.findSkerrit("SKR-R"), QDate(2030, 1, 7));
    const auto tenOClock = std::find_if(week.begin(), week.end(), [](const Slot& s) {
        return s.id == "slot-1000" && s.date == QDate(2030, 1, 7);
    });
    ASSERT_NE(tenOClock, week.end()) << "the week has no 10:00 slot on 7 January";
    EXPECT_EQ(tenOClock->holder, "op-a");

    // The same slot for someone else is taken; another slot for the same operator is a
    // second reservation.
    EXPECT_EQ(world_.book("op-b", slot).code, "slot_taken");
    // Another operator on a held slot gets slot_taken. The same operator asking for a second slot
    // gets already_reserved while the first lease is unfinished.
    EXPECT_EQ(world_.book("op-a", {"SKR-R", "slot-1000", "2030-01-08", "10:00", "10:30", "0"}).code,
              "already_reserved");
    // After the lease is over the operator may book again.
    world_.clock().setFixedNow(utc("2030-01-07T04:00:00Z"));
    // At 04:00 UTC, which is 11:00 service time, the first lease has ended, so a new booking
    // succeeds and leasesOf lists both.
    EXPECT_EQ(
        world_.book("op-a", {"SKR-R", "slot-1000", "2030-01-08", "10:00", "10:30", "0"}).status, 0);
    EXPECT_EQ(world_.leasesOf("op-a").size(), 2);
}

TEST_F(WorldRules, ASlotStartingSoonBeginsAtTheNextWholeMinuteAndCanBeBooked) {
    // 17:00:20 service time: the slot runs from 17:01 to 17:31 of the same service date.
    world_.clock().setFixedNow(kNow + 20'000);
    const auto added = world_.addSlotStartingSoon("SKR-R", 30, "0");
    ASSERT_EQ(added.status, 0) << added.message.toStdString();
    EXPECT_EQ(added.slot.id, "soon-1701");
    EXPECT_EQ(added.slot.date, QDate(2030, 1, 5));
    EXPECT_EQ(added.slot.startMs, kNow + 60'000);
    EXPECT_EQ(added.slot.endMs, kNow + 31 * 60'000);
    const auto booked =
        world_.book("op-a", {"SKR-R", "soon-1701", "2030-01-05", "17:01", "17:31", "0"});
    // The new slot books like any other. A second slot asked for in the same minute would again be
    // soon-1701, so it is refused with 409.
    EXPECT_EQ(booked.status, 0) << booked.message.toStdString();
    // A second one in the same minute would take the same id.
    EXPECT_EQ(world_.addSlotStartingSoon("SKR-R", 10, "0").status, 409);

    // One that would run past service midnight, or on a Skerrit without a schedule, is refused.
    world_.clock().setFixedNow(utc("2030-01-05T16:40:00Z"));  // 23:40 service time
    // At 23:40 service time, 30 minutes would run past 24:00 and is refused, while 18 minutes
    // fits. SKR-L has no schedule, so it gets 404.
    EXPECT_EQ(world_.addSlotStartingSoon("SKR-R", 30, "0").status, 409);
    EXPECT_EQ(world_.addSlotStartingSoon("SKR-R", 18, "0").status, 0);
    EXPECT_EQ(world_.addSlotStartingSoon("SKR-L", 30, "0").status, 404);
}

// endLease takes a lease id and an end instant, and its effect depends on whether that instant is
// ahead of now and whether the lease has begun.
TEST_F(WorldRules, EndingALeaseMovesItsEndOrClosesIt) {
    int changes = 0;
    QObject::connect(&world_, &World::leasesChanged, [&changes] { ++changes; });
    const QString running = world_.leasesOf("op-b").first().leaseId;
    const auto booked =
        world_.book("op-a", {"SKR-R", "slot-1000", "2030-01-07", "10:00", "10:30", "0"});
    ASSERT_EQ(booked.status, 0);

    // A running lease ends in ten seconds: still current until then.
    auto ended = world_.endLease(running, kNow + 10'000);
    // An end in the future keeps the lease active and moves its expiry, so the lease is current at
    // kNow and over ten seconds later.
    ASSERT_EQ(ended.status, 0);
    EXPECT_EQ(ended.lease.status, "active");
    EXPECT_TRUE(ended.lease.isCurrent(kNow));
    EXPECT_FALSE(ended.lease.isCurrent(kNow + 10'000));
    // Ended now: completed, and over for the hub.
    ended = world_.endLease(running, kNow);
    // Ending at now completes the lease, activeLease no longer finds it, and a second end gets
    // 409.
    EXPECT_EQ(ended.lease.status, "completed");
    EXPECT_FALSE(world_.activeLease("op-b", "SKR-L").has_value());
    EXPECT_EQ(world_.endLease(running, kNow).status, 409);
    // A booked slot that has not begun is cancelled, which frees the slot.
    ended = world_.endLease(booked.lease.leaseId, kNow);
    // A booked lease whose slot has not begun is cancelled instead, and the same slot can then be
    // booked by someone else.
    EXPECT_EQ(ended.lease.status, "cancelled");
    EXPECT_EQ(
        world_.book("op-b", {"SKR-R", "slot-1000", "2030-01-07", "10:00", "10:30", "0"}).status, 0);
    EXPECT_EQ(world_.endLease("no-such-lease", kNow).status, 404);
    // Refused calls emit nothing. The five changes come from the two bookings, the future end, the
    // end at now and the cancellation.
    EXPECT_EQ(changes, 5);  // two bookings, two ends, one cancellation
}

TEST_F(WorldRules, DeckSetupSavesNeedTheCurrentRevisionAndAnEditor) {
    int lastRevision = 0;
    QObject::connect(&world_, &World::deckSetupChanged,
                     [&lastRevision](const QString&, int revision) { lastRevision = revision; });
    const QJsonObject config{{"bindings", QJsonObject{{"motion.brake", "brake"}}}};

    // Saves use optimistic revisions: the caller must send exactly the stored revision, here 2, so
    // an older and a newer one both get 409. An operator without access gets 403 and an unknown
    // Skerrit 404, and none of these changes the revision.
    EXPECT_EQ(world_.saveDeckSetup("SKR-R", "op-a", 1, config).status, 409);  // stale
    EXPECT_EQ(world_.saveDeckSetup("SKR-R", "op-a", 3, config).status, 409);  // from the future
    EXPECT_EQ(world_.saveDeckSetup("SKR-R", "op-b", 2, config).status, 403);  // not an editor
    EXPECT_EQ(world_.saveDeckSetup("SKR-X", "op-a", 0, config).status, 404);
    EXPECT_EQ(world_.findSkerrit("SKR-R")->setup.revision, 2);

    // A successful save raises the revision to 3, reports it through deckSetupChanged, and stores
    // the config as given.
    ASSERT_EQ(world_.saveDeckSetup("SKR-R", "op-a", 2, config).status, 0);
    EXPECT_EQ(lastRevision, 3);
    EXPECT_EQ(world_.findSkerrit("SKR-R")->setup.config, config);
    // A second client still holding revision 2 now conflicts.
    EXPECT_EQ(world_.saveDeckSetup("SKR-R", "op-a", 2, config).status, 409);

    // The current renter may edit where the Skerrit allows it, and only while leased.
    const Skerrit& leased = *world_.findSkerrit("SKR-L");
    // SKR-L's setup has no revision in the scenario and accepts revision 0. Once the clock passes
    // the lease end, an hour after kNow, the renter loses edit rights.
    EXPECT_TRUE(world_.canOpenSetup("op-b", leased));
    EXPECT_TRUE(world_.canEditSetup("op-b", leased));
    EXPECT_FALSE(world_.canOpenSetup("op-a", leased));
    EXPECT_EQ(world_.saveDeckSetup("SKR-L", "op-b", 0, config).status, 0);
    world_.clock().setFixedNow(kNow + 2 * 3600 * 1000);
    EXPECT_FALSE(world_.canEditSetup("op-b", leased));
}

TEST_F(WorldRules, TokensAreCheckedForExpiryRevocationAndOperator) {
    // Here issueToken takes a lifetime in seconds: 60 s, so shifting the clock by 61000 ms expires
    // the token.
    const QByteArray token = world_.issueToken("op-a", 60);
    EXPECT_EQ(world_.authenticate(token).status, 0);
    EXPECT_EQ(world_.authenticate(token).subject, "op-a");
    // A suspended operator gets 403; an unknown subject, a token without exp and an empty token
    // get 401.
    EXPECT_EQ(world_.authenticate(world_.issueToken("op-c")).status, 403);  // suspended
    EXPECT_EQ(world_
                  .authenticate(
                      world_.issueToken(QJsonObject{{"sub", "nobody"}, {"exp", kNow / 1000 + 60}}))
                  .status,
              401);
    EXPECT_EQ(world_.authenticate(world_.issueToken(QJsonObject{{"sub", "op-a"}})).status, 401)
        << "a token without exp never counts";
    EXPECT_EQ(world_.authenticate("").status, 401);

    // A shifted service clock expires the token.
    world_.shiftClock(61'000);
    EXPECT_EQ(world_.authenticate(token).status, 401);
    // shiftClock sets the offset rather than adding to it: after shiftClock(0), the first token is
    // valid again below.
    world_.shiftClock(0);

    const QByteArray other = world_.issueToken("op-a");
    // The boolean passed to revokeToken picks the message authenticate reports: false gives
    // revoked, true gives expired. Text that is not a token cannot be revoked.
    ASSERT_TRUE(world_.revokeToken(other, false));
    EXPECT_EQ(world_.authenticate(other).message, "The session was revoked.");
    const QByteArray third = world_.issueToken("op-a");
    ASSERT_TRUE(world_.revokeToken(third, true));
    EXPECT_EQ(world_.authenticate(third).message, "The session has expired.");
    EXPECT_EQ(world_.authenticate(token).status, 0) << "revoking one token leaves the others";
    EXPECT_FALSE(world_.revokeToken("not.a.token", false));
}

// The link carries exp in seconds and sig as query items, and the signature binds both the path
// and exp. Another path, exp plus one or an empty sig all fail, as does any check after
// imageLifetimeSeconds has passed; expiresAt is the same instant in ISO form.
TEST_F(WorldRules, SignedImageLinksExpireAndResistTampering) {
    world_.setImageOrigin("http://img.localhost:1234");
    const QJsonObject image = world_.signedImage("skerrits/SKR-R.png");
    const QUrl url(image.value("url").toString());
    ASSERT_EQ(url.host(), "img.localhost");
    const QUrlQuery q(url);
    const QString exp = q.queryItemValue("exp");
    const QString sig = q.queryItemValue("sig");
    QString why;
    EXPECT_TRUE(world_.checkImageSignature("skerrits/SKR-R.png", exp, sig, &why));
    EXPECT_FALSE(world_.checkImageSignature("skerrits/SKR-C.png", exp, sig, &why));
    EXPECT_FALSE(world_.checkImageSignature("skerrits/SKR-R.png",
                                            QString::number(exp.toLongLong() + 1), sig, &why));
    EXPECT_FALSE(world_.checkImageSignature("skerrits/SKR-R.png", exp, "", &why));
    world_.clock().setFixedNow(kNow + qint64(world_.imageLifetimeSeconds + 1) * 1000);
    EXPECT_FALSE(world_.checkImageSignature("skerrits/SKR-R.png", exp, sig, &why));
    EXPECT_EQ(why, "The link has expired.");
    EXPECT_EQ(parseIsoInstant(image.value("expiresAt").toString()).value_or(0),
              exp.toLongLong() * 1000);
}

}  // namespace
