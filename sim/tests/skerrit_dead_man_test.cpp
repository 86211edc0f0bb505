// The Skerrit stops by itself when its controlling cockpit's lease lapses, its link drops, the
// hub withdraws control, or the cockpit sends the stop sequence.

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>

#include "skerrit/dead_man.h"
#include "skerrit/simulated_skerrit.h"

using namespace sim::skerrit;

namespace {

// The servo rule is in hold mode, and beacon.flash lasts 500 ms. The commands test relies on that
// duration when it expects the flash to be gone by 600 ms.
QJsonArray driveProfiles() {
    QJsonArray rules;
    for (const char* id : {"motion.forward", "motion.reverse", "motion.left", "motion.right",
                           "motion.brake", "headlight_1.100", "headlight_1.off", "horn"})
        rules.append(QJsonObject{{"id", id}});
    rules.append(QJsonObject{{"id", "servo.angle"}, {"mode", "servo"}, {"servo_mode", "hold"}});
    rules.append(QJsonObject{{"id", "beacon.flash"}, {"duration_ms", 500}});
    return rules;
}

// Every test gets a fresh Skerrit with these profiles loaded, but no lease, so each test must
// grant one itself.
SimulatedSkerrit makeSkerrit() {
    SkerritState start;
    start.position = QPointF(0, 5);  // away from the docks
    SimulatedSkerrit s("SKR-1", TelemetryStyle::FlatSnake, start, 7);
    s.setProfiles(driveProfiles());
    return s;
}

// An "on" command carries an optional value, such as power or angle, while an "off" command never
// carries one.
ProfileCommand on(const char* id, std::optional<double> value = std::nullopt) {
    return {id, true, value};
}
ProfileCommand off(const char* id) { return {id, false, std::nullopt}; }

// The function-local static builds the standard yard once, and every test steps against it.
const sim::skerrit::Yard& yard() {
    static const Yard y = Yard::standard();
    return y;
}

}  // namespace

// The lease runs to 10 000 ms, and the boundary counts as lapsed: poll returns LeaseLapsed at
// exactly 10 000 but nothing at 9 999. After that, mayDrive is refused until a new grant.
TEST(SkerritDeadMan, LeaseLapseFiresOnceAtValidUntil) {
    DeadMan dm;
    dm.grant("a", 10'000);
    EXPECT_FALSE(dm.poll(9'999));
    EXPECT_TRUE(dm.mayDrive("a", 9'999));
    EXPECT_EQ(dm.poll(10'000), StopCause::LeaseLapsed);
    EXPECT_FALSE(dm.poll(11'000));  // logged once, not on every tick
    EXPECT_FALSE(dm.mayDrive("a", 10'500));
    dm.grant("a", 20'000);  // a fresh lease re-arms it
    EXPECT_TRUE(dm.mayDrive("a", 10'500));
}

// Link drops and withdrawals naming a cockpit that is not the controller return nothing and change
// nothing. The controller's link drop returns LinkDropped and clears the controller, which lets
// "b" be granted afterwards.
TEST(SkerritDeadMan, OnlyTheControllerCountsForLinkAndWithdrawal) {
    DeadMan dm;
    dm.grant("a", 10'000);
    EXPECT_FALSE(dm.linkDropped("b"));
    EXPECT_FALSE(dm.withdraw("b"));
    EXPECT_FALSE(dm.mayDrive("b", 0));
    EXPECT_FALSE(dm.maySwitchOff("b"));
    EXPECT_EQ(dm.linkDropped("a"), StopCause::LinkDropped);
    EXPECT_FALSE(dm.controller());
    dm.grant("b", 10'000);
    EXPECT_EQ(dm.withdraw("b"), StopCause::ControlWithdrawn);
}

TEST(SkerritDeadMan, StopSequenceNeedsBrakeReleaseThenAllFourDirections) {
    struct Step {
        ActuatorKind kind;
        bool enabled;
        qint64 at;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        bool fires;
    };
    using K = ActuatorKind;
    const Case cases[] = {
        {"the console's order",
         {{K::Brake, false, 0},
          {K::DriveForward, false, 1},
          {K::DriveReverse, false, 2},
          {K::TurnLeft, false, 3},
          {K::TurnRight, false, 4}},
         true},
        {"directions in any order",
         {{K::Brake, false, 0},
          {K::TurnRight, false, 1},
          {K::DriveForward, false, 2},
          {K::TurnLeft, false, 3},
          {K::DriveReverse, false, 4}},
         true},
        {"no brake release first",
         {{K::DriveForward, false, 1},
          {K::DriveReverse, false, 2},
          {K::TurnLeft, false, 3},
          {K::TurnRight, false, 4}},
         false},
        {"a direction switched on in between",
         {{K::Brake, false, 0},
          {K::DriveForward, false, 1},
          {K::DriveReverse, true, 2},
          {K::DriveReverse, false, 3},
          {K::TurnLeft, false, 4},
          {K::TurnRight, false, 5}},
         false},
        {"too slow",
         {{K::Brake, false, 0},
          {K::DriveForward, false, 1},
          {K::DriveReverse, false, 2},
          {K::TurnLeft, false, 3},
          {K::TurnRight, false, DeadMan::kStopSequenceWindowMs + 1}},
         false},
        {"only three directions",
         {{K::Brake, false, 0},
          {K::DriveForward, false, 1},
          {K::DriveReverse, false, 2},
          {K::TurnLeft, false, 3}},
         false},
    };
    // Each case gets a fresh DeadMan whose lease outlasts every step time and keeps the last stop
    // cause returned. Whether or not the sequence fires, the lease holder must still be "a".
    for (const Case& c : cases) {
        DeadMan dm;
        dm.grant("a", 100'000);
        std::optional<StopCause> fired;
        for (const Step& s : c.steps)
            if (auto r = dm.driveCommand("a", s.kind, s.enabled, s.at)) fired = r;
        EXPECT_EQ(fired.has_value(), c.fires) << c.name;
        if (fired) {
            EXPECT_EQ(*fired, StopCause::StopSequence) << c.name;
        }
        // The stop sequence stops the Skerrit but the cockpit keeps its lease.
        EXPECT_EQ(dm.controller(), QString("a")) << c.name;
    }
}

// The lease ends at 3 000 ms. Steps of 0.1 s every 100 ms up to 2 900 return no stop while the
// Skerrit speeds up. The step at 3 000 returns LeaseLapsed and zeroes the forward input, and speed
// then reaches zero by 5 000.
TEST(SkerritDeadMan, LapsedLeaseStopsADrivingSkerrit) {
    SimulatedSkerrit s = makeSkerrit();
    s.deadMan().grant("a", 3'000);
    ASSERT_TRUE(s.apply("a", on("motion.forward", 80), 0).success);
    for (qint64 t = 100; t <= 2'900; t += 100) EXPECT_FALSE(s.step(0.1, t, yard()));
    EXPECT_GT(s.state().speed, 0.5);
    EXPECT_EQ(s.step(0.1, 3'000, yard()), StopCause::LeaseLapsed);
    EXPECT_EQ(s.inputs().forward, 0);
    for (qint64 t = 3'100; t <= 5'000; t += 100) s.step(0.1, t, yard());
    EXPECT_NEAR(s.state().speed, 0.0, 1e-9);
    // Without a lease nothing switches on again.
    EXPECT_EQ(s.apply("a", on("motion.forward", 80), 5'000).error, "NO CONTROL");
}

// After 2 s driving forward at 100 while turning left, all five releases arrive at the same time,
// 2 100, well inside the window. The stop is handed out once by takePendingStop, and one more
// second of steps brings speed to zero.
TEST(SkerritDeadMan, StopSequenceThroughProfileCommandsStopsTheSkerrit) {
    SimulatedSkerrit s = makeSkerrit();
    s.deadMan().grant("a", 100'000);
    s.apply("a", on("motion.forward", 100), 0);
    s.apply("a", on("motion.left", 60), 0);
    for (int i = 1; i <= 20; ++i) s.step(0.1, i * 100, yard());
    ASSERT_GT(s.state().speed, 0.5);
    for (const char* id :
         {"motion.brake", "motion.forward", "motion.reverse", "motion.left", "motion.right"})
        EXPECT_TRUE(s.apply("a", off(id), 2'100).success) << id;
    EXPECT_EQ(s.takePendingStop(), StopCause::StopSequence);
    EXPECT_FALSE(s.takePendingStop());
    for (int i = 1; i <= 10; ++i) s.step(0.1, 2'100 + i * 100, yard());
    EXPECT_NEAR(s.state().speed, 0.0, 1e-9);
}

TEST(SkerritCommands, ProfilesMoveTheRightHardware) {
    SimulatedSkerrit s = makeSkerrit();
    s.deadMan().grant("a", 100'000);
    // A profile id that is not in the loaded list is rejected as UNKNOWN PROFILE.
    EXPECT_EQ(s.apply("a", on("no.such.profile"), 0).error, "UNKNOWN PROFILE");
    // A cockpit without the lease is refused even when it only switches something off.
    EXPECT_EQ(s.apply("b", on("motion.forward", 50), 0).error, "NO CONTROL");
    EXPECT_EQ(s.apply("b", off("motion.forward"), 0).error, "NO CONTROL");

    EXPECT_TRUE(s.apply("a", on("motion.forward", 55), 0).success);
    EXPECT_EQ(s.inputs().forward, 55);
    EXPECT_TRUE(s.apply("a", on("motion.reverse", 40), 0).success);  // replaces its opposite
    EXPECT_EQ(s.inputs().forward, 0);
    EXPECT_EQ(s.inputs().reverse, 40);
    EXPECT_TRUE(s.apply("a", on("motion.forward", 250), 0).success);
    EXPECT_EQ(s.inputs().forward, 100);  // power is clamped to 100 %
    // Switching the brake on leaves no motion input active.
    EXPECT_TRUE(s.apply("a", on("motion.brake"), 0).success);
    EXPECT_TRUE(s.inputs().brake);
    EXPECT_FALSE(s.inputs().anyMotion());

    EXPECT_TRUE(s.apply("a", on("headlight_1.100"), 0).success);
    EXPECT_EQ(s.accessories().headlight1, 100);
    EXPECT_TRUE(s.apply("a", on("headlight_1.off"), 0).success);
    EXPECT_EQ(s.accessories().headlight1, 0);

    // A hold-mode servo rounds its value to a whole angle, so 140.6 becomes 141. A missing or NaN
    // value is rejected.
    EXPECT_TRUE(s.apply("a", on("servo.angle", 140.6), 0).success);
    EXPECT_EQ(s.accessories().servoAngle, 141);
    EXPECT_EQ(s.apply("a", on("servo.angle"), 0).error, "INVALID VALUE");
    EXPECT_EQ(s.apply("a", on("servo.angle", std::nan("")), 0).error, "INVALID VALUE");

    // The horn has no duration and stays on. beacon.flash, switched on at 0 with 500 ms, is gone
    // after the step at 600.
    EXPECT_TRUE(s.apply("a", on("horn"), 0).success);
    EXPECT_TRUE(s.apply("a", on("beacon.flash"), 0).success);
    EXPECT_EQ(s.activeOutputs(), (QStringList{"beacon.flash", "horn"}));
    s.step(0.1, 600, yard());  // the timed output switched itself off
    EXPECT_EQ(s.activeOutputs(), QStringList{"horn"});
}

// Ids decode into hardware without needing a loaded profile list. For example, "light.low.50"
// gives headlight channel 1 at level 50, "light.high.off" gives channel 2 at 0, and "led.strip1.3"
// gives aux channel 1 at level 3. Servo ids can carry preset angles 150 and 30. beacon.on and
// beacon.off share output "beacon", while horn.short keeps its full id.
TEST(SkerritCommands, CatalogueIdsPlaceTheirHardware) {
    using K = ActuatorKind;
    struct Case {
        QJsonObject profile;
        K kind;
        int channel;
        int level;
        std::optional<int> angle;
        QString output;
    };
    const Case cases[] = {
        {{{"id", "motion.forward"}, {"mode", "axis"}}, K::DriveForward, 0, 0, {}, ""},
        {{{"id", "motion.brake"}}, K::Brake, 0, 0, {}, ""},
        {{{"id", "light.low.50"}}, K::Headlight, 1, 50, {}, ""},
        {{{"id", "light.high.off"}}, K::Headlight, 2, 0, {}, ""},
        {{{"id", "headlight_2.75"}}, K::Headlight, 2, 75, {}, ""},
        {{{"id", "led.strip1.3"}}, K::Auxlight, 1, 3, {}, ""},
        {{{"id", "auxlight_2.off"}}, K::Auxlight, 2, 0, {}, ""},
        {{{"id", "servo.mast.up"}, {"mode", "servo"}, {"servo_mode", "pulse"}},
         K::Servo,
         0,
         0,
         150,
         ""},
        {{{"id", "servo.position_1"}}, K::Servo, 0, 0, 30, ""},
        {{{"id", "servo.camera.tilt"}, {"mode", "servo"}}, K::Servo, 0, 0, {}, ""},
        {{{"id", "beacon.on"}}, K::Output, 0, 0, {}, "beacon"},
        {{{"id", "beacon.off"}}, K::Output, 0, 0, {}, "beacon"},
        {{{"id", "horn.short"}, {"duration_ms", 400}}, K::Output, 0, 0, {}, "horn.short"},
    };
    for (const Case& c : cases) {
        const auto a = actuatorFor(c.profile);
        const std::string id = c.profile["id"].toString().toStdString();
        ASSERT_TRUE(a) << id;
        EXPECT_EQ(a->kind, c.kind) << id;
        EXPECT_EQ(a->channel, c.channel) << id;
        EXPECT_EQ(a->level, c.level) << id;
        EXPECT_EQ(a->presetAngle, c.angle) << id;
        EXPECT_EQ(a->output, c.output) << id;
    }
    // A blank id or a missing id yields no actuator.
    EXPECT_FALSE(actuatorFor(QJsonObject{{"id", "  "}}));
    EXPECT_FALSE(actuatorFor(QJsonObject{{"label", "no id"}}));
    // A servo-mode profile without servo_mode is expected to hold its angle.
    EXPECT_TRUE(
        actuatorFor(QJsonObject{{"id", "servo.camera.tilt"}, {"mode", "servo"}})->holdsAngle);
}

// beacon.on and beacon.off drive the same output, so only pressing the OFF key clears it.
TEST(SkerritCommands, OnAndOffProfilesShareOneOutput) {
    SimulatedSkerrit s = makeSkerrit();
    QJsonArray rules = s.profiles();
    rules.append(QJsonObject{{"id", "beacon.on"}});
    rules.append(QJsonObject{{"id", "beacon.off"}});
    s.setProfiles(rules);
    s.deadMan().grant("a", 100'000);
    EXPECT_TRUE(s.apply("a", on("beacon.on"), 0).success);
    EXPECT_EQ(s.activeOutputs(), QStringList{"beacon"});
    EXPECT_TRUE(s.apply("a", off("beacon.off"), 0).success);  // releasing the OFF key: no change
    EXPECT_EQ(s.activeOutputs(), QStringList{"beacon"});
    EXPECT_TRUE(s.apply("a", on("beacon.off"), 0).success);
    EXPECT_TRUE(s.activeOutputs().isEmpty());
}
