#pragma once

// The movement, power, heat and radio model of one simulated Skerrit. Pure code: every step
// takes an explicit dt and an explicit random source, so tests drive it with no timers.

#include <QList>
#include <QPointF>
#include <QString>
#include <random>

namespace sim::skerrit {

// What the operator currently asks of the drive. Powers are percent, 0 when not commanded.
struct DriveInputs {
    double forward = 0;
    double reverse = 0;
    double left = 0;
    double right = 0;
    bool brake = false;

    bool anyMotion() const { return forward > 0 || reverse > 0 || left > 0 || right > 0; }
};

// Light and servo state. Headlight levels are percent (0 = off); LED strips a position 1..4
// (0 = off).
struct Accessories {
    int headlight1 = 0;
    int headlight2 = 0;
    int auxlight1 = 0;
    int auxlight2 = 0;
    int servoAngle = 90;
};

struct DockSpot {
    QPointF position;  // metres
    double radius = 0.6;
};

// A patch where the radio is poor (metal shed, a wall): the signal loses up to depthDb at its
// centre, fading out at its radius.
struct WeakSpot {
    QPointF position;
    double radius = 3.0;
    double depthDb = 25.0;
};

struct Landmark {
    QString label;
    QPointF position;
    double width = 1.0;   // metres
    double height = 1.5;  // metres
    unsigned rgb = 0x5a7a8a;
};

// The ground the Skerrits drive on. Shared by physics (docks, radio) and the camera.
struct Yard {
    QList<DockSpot> docks;
    QList<WeakSpot> weakSpots;
    QList<Landmark> landmarks;
    QPointF accessPoint;
    double ambientC = 21.0;

    // The built-in test yard: a few docks, landmarks and two weak spots.
    static Yard standard();
};

// Physical constants of one Skerrit model.
struct SkerritSpec {
    double maxSpeed = 1.2;      // m/s at 100 % power
    double maxTurnRate = 1.6;   // rad/s at 100 % power
    double acceleration = 1.5;  // m/s²
    double brakeDeceleration = 6.0;
    double coastDeceleration = 2.0;
    double capacityAh = 2.6;     // battery capacity
    double internalOhms = 0.18;  // battery internal resistance
    double idleCurrent = 0.14;   // electronics, radio, camera
    double chargeCurrent = 1.2;  // dock charger
    double currentLagSeconds = 0.2;
    double thermalSeconds = 45.0;  // time constant of the body temperature
    double heatPerAmp = 11.0;      // steady-state °C above ambient per ampere
};

struct SkerritState {
    QPointF position;        // metres
    double heading = 0;      // radians, 0 = +x, counter-clockwise
    double speed = 0;        // m/s, signed
    double turnRate = 0;     // rad/s, signed (positive = left)
    double chargeAh = 2.0;   // charge left in the battery
    double currentA = 0.14;  // drawn from the battery (positive) while not charging
    double voltageV = 12.0;
    double temperatureC = 21.0;
    bool charging = false;
    bool docked = false;
    double rssiDbm = -45;
    bool networkConnected = true;
    double odometerM = 0;

    double stateOfCharge(const SkerritSpec& spec) const;  // 0..1
    double batteryPercent(const SkerritSpec& spec) const { return stateOfCharge(spec) * 100.0; }
};

// Open-circuit voltage of a 3-cell pack at a state of charge 0..1 (10.6 V empty, 12.6 V full).
double openCircuitVoltage(double stateOfCharge);

// Current the motors and accessories ask for, before the lag of the current sensor.
double demandedCurrent(const SkerritSpec& spec, const SkerritState& state, const DriveInputs& in,
                       const Accessories& acc, double accelerationMagnitude);

// Signal strength at a point before noise.
double signalAt(const Yard& yard, QPointF position);

// Advances the model by dt seconds (dt is clamped to 0..1 s so a stalled loop cannot teleport
// a Skerrit).
void step(SkerritState& state, const SkerritSpec& spec, const Yard& yard, const DriveInputs& in,
          const Accessories& acc, double dt, std::mt19937& rng);

}  // namespace sim::skerrit
