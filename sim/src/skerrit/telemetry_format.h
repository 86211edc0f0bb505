#pragma once

// How each Skerrit firmware spells its telemetry. The hub relays what the Skerrit reports, and
// firmwares differ: flat snake_case, nested containers, numbers sent as text, camelCase. The
// console must read them all, so the simulator speaks them all.

#include <QJsonObject>
#include <QString>
#include <optional>

namespace sim::skerrit {

enum class TelemetryStyle {
    FlatSnake,  // top-level snake_case members, numbers as numbers
    Nested,     // readings inside telemetry / metrics / data objects, grouped sub-objects
    Strings,    // numbers and booleans as text, battery given by voltage only
    Camel,      // camelCase members inside a metrics object, battery as segments
};

// Parses a style name ("flat", "nested", "strings", "camel"); nullopt for anything else.
std::optional<TelemetryStyle> telemetryStyleFromName(const QString& name);
QString telemetryStyleName(TelemetryStyle style);

struct TelemetryReadings {
    double temperatureC = 0;
    double currentA = 0;
    double voltageV = 0;
    double batteryPercent = 0;
    bool charging = false;
    bool networkConnected = true;
    double rssiDbm = -50;
    std::optional<bool> beaconAdvertising;    // the Lanyx beacon; unset without one
    std::optional<double> streamFps;          // set while the camera streams
    std::optional<int> speakerVolumePercent;  // boards with a speaker (P4)
};

// One telemetry message in the given style, with the integer sequence number at the top level
// and the Skerrit id where the style keeps it.
QJsonObject formatTelemetry(TelemetryStyle style, const QString& skerritId, qint64 seq,
                            const TelemetryReadings& readings);

}  // namespace sim::skerrit
