/*
 * Implements one step of the Skerrit model and its helpers. step clamps dt, turns drive inputs
 * into speed and turn rate with bounded changes, moves the pose, decides docking and charging,
 * lags the current towards demandedCurrent, integrates charge and voltage, lags the temperature
 * and draws noisy signal strength from signalAt. The result depends only on the passed state,
 * spec, yard, inputs, accessories, dt and random generator, so the same seed and calls repeat a
 * run.
 */
#include "skerrit/skerrit_physics.h"

#include <QLineF>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace sim::skerrit {

namespace {

// Non-finite becomes 0; the percent is clamped and scaled, e.g. 150 gives 1.0 and 40 gives 0.4.
double clampPower(double p) { return std::clamp(std::isfinite(p) ? p : 0.0, 0.0, 100.0) / 100.0; }

// Moves at most maxDelta without overshooting, e.g. 0.5 towards 0 by 0.12 gives 0.38.
double approach(double value, double target, double maxDelta) {
    if (value < target) return std::min(target, value + maxDelta);
    return std::max(target, value - maxDelta);
}

double lagFactor(double dt, double seconds) {
    // Share of the gap closed by a first-order lag, e.g. dt 0.1 s with 0.2 s gives 1 - e^-0.5,
    // about 0.39; a time of 0 or less jumps straight to the target.
    return seconds <= 0 ? 1.0 : 1.0 - std::exp(-dt / seconds);
}

// Brings an angle into (-pi, pi].
double wrapAngle(double a) {
    constexpr double kPi = std::numbers::pi;
    while (a > kPi) a -= 2 * kPi;
    while (a <= -kPi) a += 2 * kPi;
    return a;
}

}  // namespace

Yard Yard::standard() {
    Yard yard;
    // Eight docks along y = -4, from x = -7 to x = 7 every 2 m.
    for (int i = 0; i < 8; ++i) yard.docks.append({QPointF(-7.0 + 2.0 * i, -4.0), 0.6});
    yard.weakSpots = {
        {QPointF(9.0, 7.0), 4.5, 28.0},
        {QPointF(-14.0, 12.0), 5.0, 20.0},
    };
    yard.landmarks = {
        {QStringLiteral("DEPOT"), QPointF(9.0, 7.0), 4.0, 2.6, 0x8a6d3b},
        {QStringLiteral("PYLON A"), QPointF(-6.0, 10.0), 0.6, 3.5, 0xd0a020},
        {QStringLiteral("CRATES"), QPointF(3.0, 12.0), 1.8, 1.2, 0x6b8e23},
        {QStringLiteral("RELAY MAST"), QPointF(16.0, -5.0), 0.8, 4.5, 0x4682b4},
        {QStringLiteral("GATE"), QPointF(-13.0, -2.0), 3.0, 2.0, 0xa0522d},
        {QStringLiteral("BEACON"), QPointF(0.0, 20.0), 0.5, 1.8, 0xff4757},
    };
    yard.accessPoint = QPointF(0.0, 0.0);
    return yard;
}

double SkerritState::stateOfCharge(const SkerritSpec& spec) const {
    // Guards the division; a pack without capacity reads empty.
    if (spec.capacityAh <= 0) return 0;
    return std::clamp(chargeAh / spec.capacityAh, 0.0, 1.0);
}

// Linear, e.g. charge 0.5 gives 11.6 V.
double openCircuitVoltage(double soc) { return 10.6 + 2.0 * std::clamp(soc, 0.0, 1.0); }

double demandedCurrent(const SkerritSpec& spec, const SkerritState& state, const DriveInputs& in,
                       const Accessories& acc, double accelerationMagnitude) {
    double amps = spec.idleCurrent;
    amps += 0.12 * std::clamp(acc.headlight1, 0, 100) / 100.0;
    amps += 0.12 * std::clamp(acc.headlight2, 0, 100) / 100.0;
    amps += 0.04 * std::clamp(acc.auxlight1, 0, 4);
    amps += 0.04 * std::clamp(acc.auxlight2, 0, 4);
    if (spec.maxSpeed > 0) amps += 0.55 * std::abs(state.speed) / spec.maxSpeed;
    if (spec.maxTurnRate > 0) amps += 0.35 * std::abs(state.turnRate) / spec.maxTurnRate;
    if (spec.acceleration > 0) amps += 0.5 * accelerationMagnitude / spec.acceleration;
    // Example: idle 0.14 A, headlight 1 at 100 % +0.12, full forward speed +0.55, commanded motion
    // +0.15 gives 0.96 A.
    if (in.anyMotion()) amps += 0.15;  // the motor drivers hold torque while commanded
    if (in.brake && std::abs(state.speed) > 0.01) amps += 0.25;
    return amps;
}

double signalAt(const Yard& yard, QPointF position) {
    // Distance is at least 1 m so the log stays non-negative; at 10 m the signal is -60 dBm.
    const double d = std::max(1.0, QLineF(position, yard.accessPoint).length());
    double dbm = -38.0 - 22.0 * std::log10(d);
    for (const WeakSpot& spot : yard.weakSpots) {
        const double r = QLineF(position, spot.position).length();
        if (r < spot.radius && spot.radius > 0) {
            const double share = r / spot.radius;
            // Loss falls off with the square of the distance share: at half the radius of a 28 dB
            // spot, 28 * 0.75 = 21 dB.
            dbm -= spot.depthDb * (1.0 - share * share);
        }
    }
    return dbm;
}

void step(SkerritState& s, const SkerritSpec& spec, const Yard& yard, const DriveInputs& in,
          const Accessories& acc, double dt, std::mt19937& rng) {
    dt = std::clamp(std::isfinite(dt) ? dt : 0.0, 0.0, 1.0);
    // A zero step changes nothing and draws no noise.
    if (dt == 0) return;

    const bool flat = s.chargeAh <= 0;
    // With an empty pack neither drive nor turn works, but braking and coasting still slow the
    // Skerrit; forward and reverse together cancel.
    const double drive = flat ? 0 : clampPower(in.forward) - clampPower(in.reverse);
    const double turn = flat ? 0 : clampPower(in.left) - clampPower(in.right);

    // Speed: accelerate towards the commanded speed, coast down without a command, brake hard.
    const double before = s.speed;
    if (in.brake) {
        s.speed = approach(s.speed, 0, spec.brakeDeceleration * dt);
    } else {
        const double target = spec.maxSpeed * drive;
        // Lower magnitude or opposite sign counts as slowing and uses the faster of acceleration
        // and coasting: at 1.2 m/s with no drive, dt 0.1 gives 1.2 - 2.0 * 0.1 = 1.0 m/s.
        const bool slowing = std::abs(target) < std::abs(s.speed) || target * s.speed < 0;
        const double rate =
            slowing ? std::max(spec.acceleration, spec.coastDeceleration) : spec.acceleration;
        s.speed = approach(s.speed, target, rate * dt);
    }
    // The speed change in this step feeds the acceleration term of the current demand.
    const double accel = std::abs(s.speed - before) / dt;
    const double turnTarget = in.brake ? 0 : spec.maxTurnRate * turn;
    s.turnRate = approach(s.turnRate, turnTarget, 6.0 * dt);

    // Pose: move along the mean heading of the step.
    const double midHeading = s.heading + 0.5 * s.turnRate * dt;
    s.position += QPointF(std::cos(midHeading), std::sin(midHeading)) * (s.speed * dt);
    s.heading = wrapAngle(s.heading + s.turnRate * dt);
    s.odometerM += std::abs(s.speed) * dt;

    // Dock: charging starts when the Skerrit stands on a dock.
    s.docked = false;
    for (const DockSpot& dock : yard.docks) {
        if (QLineF(s.position, dock.position).length() <= dock.radius) s.docked = true;
    }
    const double soc = s.stateOfCharge(spec);
    const bool standing = std::abs(s.speed) < 0.05;
    // Charging needs a dock, standing below 0.05 m/s and a pack under 99.5 %.
    s.charging = s.docked && standing && soc < 0.995;

    // Current follows the motors with the lag of the sensor and the drivers.
    const double demand = demandedCurrent(spec, s, in, acc, accel);
    s.currentA += (demand - s.currentA) * lagFactor(dt, spec.currentLagSeconds);
    // Tapers above 90 %: at 0.95 the charger gives 1.2 * 0.5 = 0.6 A.
    const double charge = s.charging ? spec.chargeCurrent * std::min(1.0, (1.0 - soc) * 10.0) : 0;
    const double net = s.currentA - charge;  // positive drains the pack
    // Amperes times seconds over 3600 gives ampere-hours, kept within 0..capacity.
    s.chargeAh = std::clamp(s.chargeAh - net * dt / 3600.0, 0.0, spec.capacityAh);
    // Load sags the voltage and charging (negative net) lifts it: 11.6 V open circuit with 1 A net
    // gives 11.42 V.
    s.voltageV = std::max(0.0, openCircuitVoltage(s.stateOfCharge(spec)) - net * spec.internalOhms);

    // Body temperature follows the work done, and the charger warms the pack a little.
    const double heatTarget = yard.ambientC + spec.heatPerAmp * s.currentA + (s.charging ? 3 : 0);
    s.temperatureC += (heatTarget - s.temperatureC) * lagFactor(dt, spec.thermalSeconds);

    // Radio: path loss, weak spots and a little noise.
    std::normal_distribution<double> noise(0.0, 1.5);
    // Noise has a 1.5 dB spread; readings are capped at -20 dBm and the link counts as up above
    // -92 dBm.
    s.rssiDbm = std::min(-20.0, signalAt(yard, s.position) + noise(rng));
    s.networkConnected = s.rssiDbm > -92.0;
}

}  // namespace sim::skerrit
