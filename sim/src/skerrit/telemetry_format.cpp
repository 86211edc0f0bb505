/*
 * Turns one set of simulated Skerrit readings into a JSON telemetry message in one of four
 * spellings, and maps style names to and from TelemetryStyle. formatTelemetry rounds and clamps
 * each reading once up front, then a single switch lays out the members for the chosen style, so
 * all styles report the same values. The anonymous helpers keep the optional blocks uniform:
 * putBeacon adds the lanyx object only when beaconAdvertising is set, and speaker builds the audio
 * object, which callers add only when a volume is set. The camera block is added the same way when
 * streamFps is set.
 */
#include "skerrit/telemetry_format.h"

#include <cmath>

namespace sim::skerrit {

namespace {

double rounded(double v, int decimals) {
    const double f = std::pow(10.0, decimals);
    return std::round(v * f) / f;
}

// Fixed-point text with exactly decimals digits after the point, so a whole value keeps its zeros:
// text(21.0, 1) is "21.0".
QString text(double v, int decimals) {
    return QString::number(rounded(v, decimals), 'f', decimals);
}

// The Lanyx beacon, reported only by a Skerrit that has one (as text in the strings style).
void putBeacon(QJsonObject& into, const TelemetryReadings& r, bool asText = false) {
    // Without a beacon the message carries no lanyx member at all, rather than a false value.
    if (!r.beaconAdvertising) return;
    const bool on = *r.beaconAdvertising;
    const QJsonValue value =
        asText ? QJsonValue(on ? QStringLiteral("true") : QStringLiteral("false")) : QJsonValue(on);
    into.insert(QStringLiteral("lanyx"), QJsonObject{{QStringLiteral("advertising"), value}});
}

}  // namespace

std::optional<TelemetryStyle> telemetryStyleFromName(const QString& name) {
    // Matching ignores surrounding whitespace and case, so " Nested " gives Nested.
    const QString n = name.trimmed().toLower();
    if (n == QLatin1String("flat")) return TelemetryStyle::FlatSnake;
    if (n == QLatin1String("nested")) return TelemetryStyle::Nested;
    if (n == QLatin1String("strings")) return TelemetryStyle::Strings;
    if (n == QLatin1String("camel")) return TelemetryStyle::Camel;
    return std::nullopt;
}

QString telemetryStyleName(TelemetryStyle style) {
    switch (style) {
        case TelemetryStyle::FlatSnake:
            return QStringLiteral("flat");
        case TelemetryStyle::Nested:
            return QStringLiteral("nested");
        case TelemetryStyle::Strings:
            return QStringLiteral("strings");
        case TelemetryStyle::Camel:
            return QStringLiteral("camel");
    }
    // Reached only for a value outside the four enumerators, which then reads as flat.
    return QStringLiteral("flat");
}

namespace {

// The speaker's volume in force, as the firmware reports it.
QJsonObject speaker(const TelemetryReadings& r, bool asText) {
    // Callers add audio only when a volume is set, so the 0 fallback is not reached from
    // formatTelemetry.
    const int v = r.speakerVolumePercent.value_or(0);
    return QJsonObject{{QStringLiteral("speaker_output_volume_percent"),
                        asText ? QJsonValue(QString::number(v)) : QJsonValue(v)}};
}

}  // namespace

QJsonObject formatTelemetry(TelemetryStyle style, const QString& skerritId, qint64 seq,
                            const TelemetryReadings& r) {
    // Each reading is rounded once here and reused by every style: current and voltage are floored
    // at 0, the battery is clamped to 0..100 and rounded to a whole percent, and RSSI to a whole
    // dBm (e.g. -63.5 gives -64).
    const double temp = rounded(r.temperatureC, 1);
    const double amps = rounded(std::max(0.0, r.currentA), 2);
    const double volts = rounded(std::max(0.0, r.voltageV), 2);
    const double percent = rounded(std::clamp(r.batteryPercent, 0.0, 100.0), 0);
    const double rssi = std::round(r.rssiDbm);

    QJsonObject msg;
    // QJsonValue holds numbers as double, so the sequence number stays exact only up to 2^53.
    msg.insert(QStringLiteral("seq"), static_cast<double>(seq));
    switch (style) {
        case TelemetryStyle::FlatSnake: {
            msg.insert(QStringLiteral("skerrit_id"), skerritId);
            msg.insert(QStringLiteral("temperature_c"), temp);
            msg.insert(QStringLiteral("current_a"), amps);
            msg.insert(QStringLiteral("voltage_v"), volts);
            msg.insert(QStringLiteral("battery_percent"), percent);
            msg.insert(QStringLiteral("charging"), r.charging);
            msg.insert(QStringLiteral("network_connected"), r.networkConnected);
            msg.insert(QStringLiteral("wifi_rssi_dbm"), rssi);
            // In the flat style the beacon, camera and audio blocks sit at the top level beside
            // the readings.
            putBeacon(msg, r);
            if (r.streamFps)
                msg.insert(QStringLiteral("camera"),
                           QJsonObject{{QStringLiteral("stream_fps"), rounded(*r.streamFps, 1)}});
            if (r.speakerVolumePercent) msg.insert(QStringLiteral("audio"), speaker(r, false));
            break;
        }
        case TelemetryStyle::Nested: {
            msg.insert(QStringLiteral("skerrit_id"), skerritId);
            QJsonObject metrics{
                {QStringLiteral("temp_c"), temp},
                {QStringLiteral("power"), QJsonObject{{QStringLiteral("current_a"), amps},
                                                      {QStringLiteral("charging"), r.charging}}},
                {QStringLiteral("battery"), QJsonObject{{QStringLiteral("voltage_v"), volts},
                                                        {QStringLiteral("percent"), percent}}},
            };
            QJsonObject data{
                {QStringLiteral("wifi"),
                 QJsonObject{{QStringLiteral("connected"), r.networkConnected},
                             {QStringLiteral("rssi_dbm"), rssi}}},
            };
            // Here the optional blocks go into data next to wifi, not into metrics.
            putBeacon(data, r);
            if (r.streamFps)
                data.insert(QStringLiteral("camera"),
                            QJsonObject{{QStringLiteral("stream_fps"), rounded(*r.streamFps, 1)}});
            if (r.speakerVolumePercent) data.insert(QStringLiteral("audio"), speaker(r, false));
            msg.insert(
                QStringLiteral("telemetry"),
                QJsonObject{{QStringLiteral("metrics"), metrics}, {QStringLiteral("data"), data}});
            break;
        }
        case TelemetryStyle::Strings: {
            msg.insert(QStringLiteral("robot_id"), skerritId);
            // Booleans are spelled two ways in this style: is_charging as "1"/"0", wifi_connected
            // and the beacon as "true"/"false"; battery_percent is not sent.
            QJsonObject data{
                {QStringLiteral("temperature"), text(temp, 1)},
                {QStringLiteral("current"), text(amps, 2)},
                {QStringLiteral("battery_voltage"), text(volts, 2)},
                {QStringLiteral("is_charging"),
                 r.charging ? QStringLiteral("1") : QStringLiteral("0")},
                {QStringLiteral("wifi_connected"),
                 r.networkConnected ? QStringLiteral("true") : QStringLiteral("false")},
                {QStringLiteral("rssi"), text(rssi, 0)},
            };
            putBeacon(data, r, true);
            if (r.streamFps)
                data.insert(QStringLiteral("camera"),
                            QJsonObject{{QStringLiteral("stream_fps"), text(*r.streamFps, 1)}});
            if (r.speakerVolumePercent) data.insert(QStringLiteral("audio"), speaker(r, true));
            msg.insert(QStringLiteral("data"), data);
            break;
        }
        case TelemetryStyle::Camel: {
            msg.insert(QStringLiteral("skerritId"), skerritId);
            // Segments are tenths, rounded up, as the firmware's own battery gauge shows them.
            const int segments = percent <= 0 ? 0 : static_cast<int>(std::ceil(percent / 10.0));
            QJsonObject metrics{
                {QStringLiteral("bodyTemperature"), temp},
                {QStringLiteral("currentAmps"), amps},
                {QStringLiteral("vbat"), volts},
                {QStringLiteral("batterySegments"), segments},
                {QStringLiteral("isCharging"), r.charging},
                {QStringLiteral("wifiConnected"), r.networkConnected},
                {QStringLiteral("wifiRssiDbm"), rssi},
            };
            if (r.streamFps)
                metrics.insert(QStringLiteral("camera"), QJsonObject{{QStringLiteral("stream_fps"),
                                                                      rounded(*r.streamFps, 1)}});
            if (r.speakerVolumePercent) metrics.insert(QStringLiteral("audio"), speaker(r, false));
            msg.insert(QStringLiteral("metrics"), metrics);
            // Unlike camera and audio, the beacon goes at the top level, outside metrics.
            putBeacon(msg, r);
            break;
        }
    }
    return msg;
}

}  // namespace sim::skerrit
