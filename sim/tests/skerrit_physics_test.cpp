// The Skerrit model stepped with explicit dt: drive, brake, battery, current, heat, radio, and
// the telemetry spellings of each firmware as a console reads them.

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <cmath>

#include "skerrit/skerrit_physics.h"
#include "skerrit/telemetry_format.h"

using namespace sim::skerrit;

namespace {

// Bundles a robot's state with a default spec, the standard yard and a fixed-seed generator, so
// every run replays the same noise and the same trajectory.
struct Drive {
    SkerritState state;
    SkerritSpec spec;
    Yard yard = Yard::standard();
    std::mt19937 rng{42};

    // Heading zero makes forward motion change only x, which the position sign check in the power
    // test relies on.
    explicit Drive(QPointF at = QPointF(0, 5)) {
        state.position = at;
        state.heading = 0;
    }
    void seconds(double total, const DriveInputs& in, const Accessories& acc = {},
                 double dt = 0.05) {
        // The 1e-9 margin keeps float drift in t from adding a step: 3 s at 0.05 is 60 steps, not
        // 61, and seconds(0.05) is exactly one step.
        for (double t = 0; t < total - 1e-9; t += dt) step(state, spec, yard, in, acc, dt, rng);
    }
};

}  // namespace

// Settled speed scales with power: 100 forward gives 1.2, half power gives 0.6, and 40 reverse
// gives −0.48. Three seconds settles it to within 1e-6.
TEST(SkerritPhysics, DrivesAtTheCommandedPower) {
    struct Case {
        double forward, reverse;
        double expectedSpeed;
    };
    for (const Case c : {Case{100, 0, 1.2}, Case{50, 0, 0.6}, Case{0, 40, -0.48}}) {
        Drive run;
        run.seconds(3, DriveInputs{c.forward, c.reverse});
        EXPECT_NEAR(run.state.speed, c.expectedSpeed, 1e-6) << c.forward << "/" << c.reverse;
        EXPECT_NEAR(run.state.heading, 0, 1e-9);
        EXPECT_EQ(run.state.position.x() > 0, c.expectedSpeed > 0);
    }
}

// Inputs run forward, reverse, left, right. A second of full left must push heading above 1.0 and
// full right below −1.0, so positive heading is counter-clockwise.
TEST(SkerritPhysics, TurnsLeftCounterClockwise) {
    Drive run;
    run.seconds(1, DriveInputs{0, 0, 100, 0});
    EXPECT_GT(run.state.heading, 1.0);
    Drive right;
    right.seconds(1, DriveInputs{0, 0, 0, 100});
    EXPECT_LT(right.state.heading, -1.0);
}

TEST(SkerritPhysics, BrakeStopsFasterThanCoasting) {
    Drive braking, coasting;
    braking.seconds(2, DriveInputs{100});
    coasting.seconds(2, DriveInputs{100});
    DriveInputs brake;
    brake.brake = true;
    braking.seconds(0.25, brake);
    coasting.seconds(0.25, DriveInputs{});
    // After a quarter second the brake has shed more speed than coasting, and another half second
    // brings the speed to exactly zero rather than into reverse.
    EXPECT_LT(braking.state.speed, coasting.state.speed);
    braking.seconds(0.5, brake);
    EXPECT_EQ(braking.state.speed, 0);
    // Braking beats a held direction.
    Drive both;
    both.seconds(2, DriveInputs{100});
    DriveInputs pressed{100};
    pressed.brake = true;
    both.seconds(1, pressed);
    EXPECT_EQ(both.state.speed, 0);
}

// The reading settles at the idle draw. It rises only part way after one 0.05 s step of full drive
// and turn, then keeps rising over the next three seconds.
TEST(SkerritPhysics, CurrentFollowsTheMotorsWithALag) {
    Drive run;
    run.seconds(2, DriveInputs{});
    const double idle = run.state.currentA;
    EXPECT_NEAR(idle, run.spec.idleCurrent, 0.01);
    run.seconds(0.05, DriveInputs{100, 0, 100});
    const double early = run.state.currentA;
    run.seconds(3, DriveInputs{100, 0, 100});
    const double cruising = run.state.currentA;
    EXPECT_GT(early, idle);
    EXPECT_GT(cruising, early);  // the sensor lags the demand
    EXPECT_GT(cruising, 1.0);    // full drive while turning shows on the load bar
    Accessories lights;
    lights.headlight1 = 100;
    lights.headlight2 = 100;
    Drive lit;
    lit.seconds(2, DriveInputs{}, lights);
    EXPECT_NEAR(lit.state.currentA - idle, 0.24, 0.01);
}

// Ten minutes in 0.5 s steps is 1200 steps per run; turning on the spot must cost over 0.05 Ah
// more than idling.
TEST(SkerritPhysics, BatteryDrainsWithLoadAndChargesOnADock) {
    Drive idle, driving;
    idle.state.chargeAh = driving.state.chargeAh = 2.0;
    idle.seconds(600, DriveInputs{}, {}, 0.5);
    driving.seconds(600, DriveInputs{0, 0, 100}, {}, 0.5);  // turning on the spot
    EXPECT_LT(idle.state.chargeAh, 2.0);
    EXPECT_LT(driving.state.chargeAh, idle.state.chargeAh - 0.05);
    EXPECT_FALSE(driving.state.charging);
    // Voltage sags under load.
    EXPECT_LT(driving.state.voltageV,
              openCircuitVoltage(driving.state.stateOfCharge(driving.spec)));

    // Starting on the first dock makes the robot docked without driving. Ten minutes must then add
    // over 0.1 Ah and lift the voltage above open-circuit for its charge.
    Drive docked(Yard::standard().docks.first().position);
    docked.state.chargeAh = 1.0;
    docked.seconds(600, DriveInputs{}, {}, 0.5);
    EXPECT_TRUE(docked.state.docked);
    EXPECT_TRUE(docked.state.charging);
    EXPECT_GT(docked.state.chargeAh, 1.1);
    EXPECT_GT(docked.state.voltageV, openCircuitVoltage(docked.state.stateOfCharge(docked.spec)));
}

TEST(SkerritPhysics, FlatBatteryStopsTheDrive) {
    Drive run;
    run.state.chargeAh = 0;
    run.seconds(2, DriveInputs{100});
    EXPECT_EQ(run.state.speed, 0);
    // At zero charge the drive gives no speed, and the voltage equals 10.6 minus the current times
    // spec.internalOhms.
    EXPECT_NEAR(run.state.voltageV, 10.6 - run.state.currentA * run.spec.internalOhms, 1e-6);
}

TEST(SkerritPhysics, TemperatureFollowsWork) {
    Drive resting, working;
    resting.seconds(300, DriveInputs{}, {}, 0.5);
    working.seconds(300, DriveInputs{100, 0, 100}, {}, 0.5);
    // Five minutes of full drive and turn must warm the body more than 5 degrees above rest, and
    // ten idle minutes must bring it back within one degree.
    EXPECT_GT(working.state.temperatureC, resting.state.temperatureC + 5);
    working.seconds(600, DriveInputs{}, {}, 0.5);  // cools back towards rest
    EXPECT_NEAR(working.state.temperatureC, resting.state.temperatureC, 1.0);
}

TEST(SkerritPhysics, SignalFadesWithDistanceAndInWeakSpots) {
    const Yard yard = Yard::standard();
    EXPECT_GT(signalAt(yard, QPointF(2, 0)), signalAt(yard, QPointF(30, 0)));
    const WeakSpot spot = yard.weakSpots.first();
    // A point half a unit beyond the first weak spot's radius must read over 15 dB stronger than
    // the spot's centre.
    const QPointF beside = spot.position + QPointF(spot.radius + 0.5, 0);
    EXPECT_LT(signalAt(yard, spot.position), signalAt(yard, beside) - 15);

    // Noise varies the reading but keeps it near the model.
    Drive run(QPointF(5, 0));
    // lo starts at 0 and hi at −200, so the first reading replaces both as long as readings stay
    // between those values.
    double lo = 0, hi = -200;
    for (int i = 0; i < 200; ++i) {
        run.seconds(0.05, DriveInputs{});
        lo = std::min(lo, run.state.rssiDbm);
        hi = std::max(hi, run.state.rssiDbm);
    }
    // While idle, the robot keeps its position and model value, so the spread is noise alone:
    // between 1 and 15 dB, centred within 3 dB of signalAt.
    EXPECT_GT(hi - lo, 1.0);
    EXPECT_LT(hi - lo, 15.0);
    EXPECT_NEAR((hi + lo) / 2, signalAt(run.yard, run.state.position), 3.0);
}

TEST(SkerritPhysics, LongStepsAreClamped) {
    Drive run;
    run.state.speed = 1.0;
    const QPointF before = run.state.position;
    // A 30 s step at speed 1.0 moves at most 1.3 along x, so dt is capped rather than integrated
    // whole. A NaN dt likewise keeps the position finite.
    step(run.state, run.spec, run.yard, DriveInputs{100}, {}, 30.0, run.rng);
    EXPECT_LE(run.state.position.x() - before.x(), 1.3);
    step(run.state, run.spec, run.yard, DriveInputs{100}, {}, std::nan(""), run.rng);
    EXPECT_TRUE(std::isfinite(run.state.position.x()));
}

// ---- telemetry spellings --------------------------------------------------------------------

namespace {

// The console's reading rules, reduced to what the spellings below need: containers reached
// through telemetry / metrics / data, key paths in precedence order, numbers or numeric text.
QList<QJsonObject> containers(const QJsonObject& message) {
    // Walks breadth-first from the message, which comes first, through nested telemetry, metrics
    // and data objects. Only the first ten entries are expanded, which bounds the walk.
    QList<QJsonObject> list{message};
    for (int i = 0; i < list.size() && i < 10; ++i)
        for (const char* key : {"telemetry", "metrics", "data"})
            if (list[i].value(key).isObject()) list.append(list[i].value(key).toObject());
    return list;
}

// Takes JSON numbers or numeric text trimmed of spaces, so " 11.63 " reads as 11.63. Blank or
// non-numeric text gives nothing.
std::optional<double> number(const QJsonValue& v) {
    if (v.isDouble()) return v.toDouble();
    if (v.isString()) {
        bool ok = false;
        const double d = v.toString().trimmed().toDouble(&ok);
        if (ok && !v.toString().trimmed().isEmpty()) return d;
    }
    return std::nullopt;
}

// Gives true for true, 1, "1" or "true", and false for false, 0, "0" or "false". Anything else,
// such as "yes", gives nothing.
std::optional<bool> boolean(const QJsonValue& v) {
    if (v.isBool()) return v.toBool();
    if (v == QJsonValue(1) || v == QJsonValue("1") || v == QJsonValue("true")) return true;
    if (v == QJsonValue(0) || v == QJsonValue("0") || v == QJsonValue("false")) return false;
    return std::nullopt;
}

// A path has one or two dot-separated parts: "power.current_a" reads current_a inside power,
// giving an undefined value if power is not an object. Further parts are ignored.
QJsonValue at(const QJsonObject& c, const QString& path) {
    const QStringList parts = path.split('.');
    QJsonValue v = c.value(parts[0]);
    if (parts.size() == 2) v = v.isObject() ? v.toObject().value(parts[1]) : QJsonValue();
    return v;
}

// Each path is tried in every container before the next path, so a higher-precedence key nested
// deep beats a lower one at the top. The converter's optional type is the result.
template <typename F>
auto lookup(const QJsonObject& msg, const QStringList& paths, F convert)
    -> decltype(convert(QJsonValue())) {
    const auto list = containers(msg);
    for (const QString& p : paths)
        for (const QJsonObject& c : list)
            if (auto v = convert(at(c, p))) return v;
    return std::nullopt;
}

}  // namespace

// One set of readings is formatted in each style and read back by the rules above. The expected
// values show the rounding: temperature to one decimal (33.46 to 33.5), current to two (0.874 to
// 0.87), RSSI and percent to whole numbers (−61.4 to −61, 51.4 to 51).
TEST(SkerritTelemetry, EveryFirmwareSpellingReadsBackToTheSameValues) {
    TelemetryReadings r;
    r.temperatureC = 33.46;
    r.currentA = 0.874;
    r.voltageV = 11.63;
    r.batteryPercent = 51.4;
    r.charging = true;
    r.networkConnected = true;
    r.rssiDbm = -61.4;
    r.streamFps = 14.96;
    const QStringList temperature = {"temperature", "temperature_c", "temp_c", "temp",
                                     "bodyTemperature"};
    const QStringList current = {"current_a", "current", "currentAmps", "power.current_a"};
    const QStringList voltage = {"voltage", "voltage_v", "battery_voltage", "vbat",
                                 "battery.voltage_v"};
    const QStringList charging = {"charging", "is_charging", "isCharging", "power.charging"};
    const QStringList percent = {"battery_percent", "battery_level", "battery.percent"};
    const QStringList segments = {"battery_segments", "batterySegments"};
    const QStringList rssi = {"wifi_rssi_dbm", "rssi", "wifiRssiDbm", "wifi.rssi_dbm"};
    const QStringList connected = {"wifi.connected", "network_connected", "wifi_connected",
                                   "wifiConnected"};

    for (auto style : {TelemetryStyle::FlatSnake, TelemetryStyle::Nested, TelemetryStyle::Strings,
                       TelemetryStyle::Camel}) {
        const QString name = telemetryStyleName(style);
        EXPECT_EQ(telemetryStyleFromName(name), style);
        const QJsonObject m = formatTelemetry(style, "SKR-7", 41, r);
        EXPECT_TRUE(m.value("seq").isDouble()) << name.toStdString();  // integer at the top
        EXPECT_EQ(m.value("seq").toDouble(), 41);
        // Absent keys read as empty text, so exactly one of the three id keys must be present; two
        // would repeat the id.
        const QString id = m.value("skerrit_id").toString() + m.value("skerritId").toString() +
                           m.value("robot_id").toString();
        EXPECT_EQ(id, "SKR-7") << name.toStdString();
        EXPECT_NEAR(lookup(m, temperature, number).value_or(-1), 33.5, 1e-9) << name.toStdString();
        EXPECT_NEAR(lookup(m, current, number).value_or(-1), 0.87, 1e-9) << name.toStdString();
        EXPECT_NEAR(lookup(m, voltage, number).value_or(-1), 11.63, 1e-9) << name.toStdString();
        EXPECT_EQ(lookup(m, charging, boolean), true) << name.toStdString();
        EXPECT_EQ(lookup(m, connected, boolean), true) << name.toStdString();
        EXPECT_NEAR(lookup(m, rssi, number).value_or(0), -61, 1e-9) << name.toStdString();
        EXPECT_NEAR(lookup(m, {"camera.stream_fps"}, number).value_or(-1), 15, 0.05)
            << name.toStdString();
        const auto pct = lookup(m, percent, number);
        const auto seg = lookup(m, segments, number);
        // Strings carries neither percent nor segments, Camel gives segments (6 here) instead of a
        // percent, and the rest give the rounded percent.
        if (style == TelemetryStyle::Strings) {
            EXPECT_FALSE(pct || seg);  // battery from the voltage alone
        } else if (style == TelemetryStyle::Camel) {
            EXPECT_EQ(seg, 6);
        } else {
            EXPECT_EQ(pct, 51);
        }
    }
    EXPECT_FALSE(telemetryStyleFromName("xml"));
}
