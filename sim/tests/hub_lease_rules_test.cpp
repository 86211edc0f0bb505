// Lease windows the hub grants: slice length, renter windows, exclusive control.

#include <gtest/gtest.h>

#include <QJsonObject>

#include "hub/lease_rules.h"

using namespace sim::hub;

namespace {

// A fixed instant in milliseconds since the epoch, so the results do not depend on the clock.
constexpr qint64 kNow = 1'797'000'000'000;  // 2026-12-11

// Builds a renter entitlement booked as lease L-1 from start to end, both in milliseconds.
Entitlement renter(qint64 start, qint64 end) {
    return {AccessBasis::Renter, RentalWindow{"L-1", start, end}};
}

}  // namespace

// decideLease grants control only while the cockpit holds the device and the access basis allows
// it. The slice is clamped to 1..5000 ms. A renter's window counts its start but not its end. A
// renter's validUntil is the earlier of now plus the slice and the booking end, so 1200 ms left
// beats a 3000 ms slice. A lease object appears whenever a renter has a booking, even when control
// is refused.
TEST(HubLeaseRules, DecisionTable) {
    struct Case {
        const char* name;
        Entitlement entitlement;
        bool holds;
        qint64 slice;
        bool canControl;
        std::optional<qint64> validUntil;  // relative to kNow
        bool hasLease;
    };
    const Case cases[] = {
        {"operator holding", {AccessBasis::Operator, {}}, true, 3000, true, 3000, false},
        {"registrar holding", {AccessBasis::Registrar, {}}, true, 3000, true, 3000, false},
        {"operator not holding", {AccessBasis::Operator, {}}, false, 3000, false, {}, false},
        {"slice capped at 5000", {AccessBasis::Operator, {}}, true, 9000, true, 5000, false},
        {"slice at least 1 ms", {AccessBasis::Operator, {}}, true, 0, true, 1, false},
        {"no access", {AccessBasis::None, {}}, true, 3000, false, {}, false},
        {"renter inside", renter(kNow - 60'000, kNow + 60'000), true, 3000, true, 3000, true},
        {"renter near the end", renter(kNow - 60'000, kNow + 1200), true, 3000, true, 1200, true},
        {"renter at start", renter(kNow, kNow + 60'000), true, 3000, true, 3000, true},
        {"renter before start", renter(kNow + 1, kNow + 60'000), true, 3000, false, {}, true},
        {"renter at expiry", renter(kNow - 60'000, kNow), true, 3000, false, {}, true},
        {"renter without booking", {AccessBasis::Renter, {}}, true, 3000, false, {}, false},
        {"renter not holding", renter(kNow - 1, kNow + 60'000), false, 3000, false, {}, true},
    };
    for (const Case& c : cases) {
        const LeaseDecision d = decideLease(c.entitlement, c.holds, kNow, c.slice);
        EXPECT_EQ(d.canControl, c.canControl) << c.name;
        EXPECT_EQ(d.validUntilMs.has_value(), c.validUntil.has_value()) << c.name;
        // Only the offset from kNow is compared, and only when both sides have a value.
        if (d.validUntilMs && c.validUntil) {
            EXPECT_EQ(*d.validUntilMs - kNow, *c.validUntil) << c.name;
        }
        EXPECT_EQ(d.lease.has_value(), c.hasLease) << c.name;
    }
}

TEST(HubLeaseRules, MessageFollowsTheConsoleRules) {
    // The renter has 2000 ms of booking left against a 3000 ms slice.
    const auto d = decideLease(renter(kNow - 1000, kNow + 2000), true, kNow, 3000);
    const QJsonObject m = leaseStateMessage("SKR-1", d, kNow);
    EXPECT_EQ(m["protocolVersion"].toInt(), 1);
    EXPECT_EQ(m["deviceId"].toString(), "SKR-1");
    EXPECT_EQ(m["serverTime"].toString(), isoUtc(kNow));
    EXPECT_EQ(m["accessBasis"].toString(), "renter");
    EXPECT_TRUE(m["canControl"].toBool());
    // The renter's slice ends with the booking, never after it.
    EXPECT_EQ(m["validUntil"].toString(), isoUtc(kNow + 2000));
    const QJsonObject lease = m["lease"].toObject();
    EXPECT_EQ(lease["leaseId"].toString(), "L-1");
    EXPECT_EQ(lease["startedAt"].toString(), isoUtc(kNow - 1000));
    EXPECT_EQ(lease["expiresAt"].toString(), isoUtc(kNow + 2000));

    const QJsonObject refused =
        leaseStateMessage("SKR-1", decideLease({}, false, kNow, 3000), kNow);
    EXPECT_TRUE(refused["accessBasis"].isNull());
    EXPECT_FALSE(refused["canControl"].toBool());
    EXPECT_TRUE(refused["validUntil"].isNull());
    EXPECT_TRUE(refused["lease"].isNull());
}

// Stamps always carry three millisecond digits and a Z suffix, even at zero.
TEST(HubLeaseRules, IsoStampsAreUtcWithMilliseconds) {
    EXPECT_EQ(isoUtc(0), "1970-01-01T00:00:00.000Z");
    EXPECT_EQ(isoUtc(1'797'000'000'123), "2026-12-11T14:40:00.123Z");
}

// ControlArbiter keeps one holder per id. A repeat claim by the holder succeeds, and another
// claimant is refused. A release by anyone else fails and changes nothing. releaseAll frees only
// the ids that holder had and returns them, so SKR-2 stays with cockpit-b.
TEST(HubLeaseRules, OneCockpitAtATimeHoldsASkerrit) {
    ControlArbiter arbiter;
    EXPECT_FALSE(arbiter.holder("SKR-1"));
    EXPECT_TRUE(arbiter.claim("SKR-1", "cockpit-a"));
    EXPECT_TRUE(arbiter.claim("SKR-1", "cockpit-a"));  // renewing is fine
    EXPECT_FALSE(arbiter.claim("SKR-1", "cockpit-b"));
    EXPECT_TRUE(arbiter.claim("SKR-2", "cockpit-b"));     // other Skerrits are independent
    EXPECT_FALSE(arbiter.release("SKR-1", "cockpit-b"));  // only the holder releases
    EXPECT_EQ(arbiter.holder("SKR-1"), "cockpit-a");
    EXPECT_EQ(arbiter.releaseAll("cockpit-a"), QStringList{"SKR-1"});
    EXPECT_TRUE(arbiter.claim("SKR-1", "cockpit-b"));
    EXPECT_EQ(arbiter.holder("SKR-1"), "cockpit-b");
}
