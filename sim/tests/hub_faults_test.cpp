// Fault settings of the hub: what the control endpoint and --hub-fault accept, and that a bad
// change leaves the faults as they were.

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include "hub/hub_faults.h"

using sim::hub::HubFaults;

// Each spec is applied to a fresh HubFaults and read back through toJson. The member name may use
// a hyphen (time-sync is stored as time_sync). Delays keep their millisecond count, and a bare
// "invalid" is shown as "invalid:window".
TEST(HubFaults, AcceptsEveryDocumentedValue) {
    struct Case {
        const char* spec;
        QString member;
        QString shown;
    };
    const Case cases[] = {
        {"lease=withhold", "lease", "withhold"},
        {"lease=delay:1500", "lease", "delay:1500"},
        {"lease=stale", "lease", "stale"},
        {"lease=invalid", "lease", "invalid:window"},
        {"lease=invalid:device", "lease", "invalid:device"},
        {"time-sync=delay:2500", "time_sync", "delay:2500"},
        {"time_sync=backwards", "time_sync", "backwards"},
        {"time_sync=silent", "time_sync", "silent"},
        {"time_sync=numbers", "time_sync", "numbers"},
        {"auth=refuse", "auth", "refuse"},
        {"telemetry=stop", "telemetry", "stop"},
        {"telemetry=malformed", "telemetry", "malformed"},
        {"lease_skerrit=SKR-1", "lease_skerrit", "SKR-1"},
    };
    for (const Case& c : cases) {
        HubFaults f;
        QString error;
        // ASSERT stops the test at the first refused spec and prints the error text that applySpec
        // filled in.
        ASSERT_TRUE(f.applySpec(c.spec, &error)) << c.spec << ": " << error.toStdString();
        EXPECT_EQ(f.toJson().value(c.member).toString(), c.shown) << c.spec;
    }
    HubFaults f;
    QString error;
    // clock_offset_ms is checked on the field directly and accepts a negative value.
    ASSERT_TRUE(f.applySpec("clock_offset_ms=-4000", &error));
    EXPECT_EQ(f.clockOffsetMs, -4000);
}

// apply is all or nothing. After each refused change the error text is set and toJson still equals
// the snapshot. The cases cover negative or non-numeric delays, an unknown invalid target, a
// number where text is expected, a unit on the offset and an unknown member.
TEST(HubFaults, RefusesBadValuesAndKeepsTheOldOnes) {
    HubFaults f;
    QString error;
    ASSERT_TRUE(f.apply({{"lease", "withhold"}, {"auth", "refuse"}}, &error));
    const QJsonObject before = f.toJson();
    const QJsonObject bad[] = {
        {{"lease", "sometimes"}},
        {{"lease", "delay:-5"}},
        {{"lease", "delay:soon"}},
        {{"lease", "invalid:colour"}},
        {{"time_sync", "late"}},
        {{"auth", "maybe"}},
        {{"telemetry", 3}},
        {{"clock_offset_ms", "1h"}},
        {{"weather", "rain"}},
        // One bad member spoils the whole change.
        {{"telemetry", "stop"}, {"lease", "bogus"}},
    };
    for (const QJsonObject& change : bad) {
        error.clear();
        EXPECT_FALSE(f.apply(change, &error)) << QJsonDocument(change).toJson().toStdString();
        EXPECT_FALSE(error.isEmpty());
        EXPECT_EQ(f.toJson(), before);
    }
    // A spec without "=" is refused as well.
    EXPECT_FALSE(f.applySpec("lease", &error));  // no value
}

// lease_skerrit limits the lease fault to that one id, while telemetry, which has no filter here,
// reaches every id.
TEST(HubFaults, SkerritFiltersLimitLeaseAndTelemetryFaults) {
    HubFaults f;
    QString error;
    ASSERT_TRUE(f.apply({{"lease", "withhold"}, {"lease_skerrit", "SKR-1"}, {"telemetry", "stop"}},
                        &error));
    EXPECT_TRUE(f.leaseAffects("SKR-1"));
    EXPECT_FALSE(f.leaseAffects("SKR-2"));
    EXPECT_TRUE(f.telemetryAffects("SKR-2"));  // no filter: every Skerrit
    // Changing only lease to normal switches the lease fault off, so even the filtered id is no
    // longer affected.
    ASSERT_TRUE(f.apply({{"lease", "normal"}}, &error));
    EXPECT_FALSE(f.leaseAffects("SKR-1"));
}
