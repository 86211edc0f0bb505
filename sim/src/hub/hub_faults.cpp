/*
 * Parses and reports the hub's fault settings. apply checks a JSON object of named changes against
 * a copy and commits the copy only after every member passes, so a failed call leaves the faults
 * as they were. applySpec turns one NAME=VALUE command-line string into such an object and hands
 * it to apply. toJson writes the current settings in the same text forms apply accepts, so its
 * output can be fed back in.
 */
#include "hub/hub_faults.h"

#include <QJsonValue>
#include <QStringList>
#include <cmath>
#include <limits>

namespace sim::hub {

namespace {

// "delay:1500" -> ("delay", "1500")
QPair<QString, QString> split(const QString& text) {
    // Only the first colon splits, so the argument keeps any later colons. The mode is lowercased
    // but the argument keeps its case, and text with no colon gives an empty argument.
    const qsizetype colon = text.indexOf(':');
    if (colon < 0) return {text.trimmed().toLower(), QString()};
    return {text.left(colon).trimmed().toLower(), text.mid(colon + 1).trimmed()};
}

// Accepts whole numbers from 0 to 600000 ms. On any other input *out is left unchanged.
bool delayValue(const QString& text, int* out) {
    bool ok = false;
    const int v = text.toInt(&ok);
    if (!ok || v < 0 || v > 600000) return false;
    *out = v;
    return true;
}

}  // namespace

QJsonObject HubFaults::toJson() const {
    QString leaseText;
    switch (lease) {
        case Lease::Normal:
            leaseText = "normal";
            break;
        case Lease::Withhold:
            leaseText = "withhold";
            break;
        case Lease::Delay:
            // delay and invalid carry their argument so the text goes back through apply
            // unchanged, e.g. "delay:1500".
            leaseText = QStringLiteral("delay:%1").arg(leaseDelayMs);
            break;
        case Lease::Stale:
            leaseText = "stale";
            break;
        case Lease::Invalid:
            leaseText = "invalid:" + invalidKind;
            break;
    }
    QString syncText;
    switch (timeSync) {
        case TimeSync::Normal:
            syncText = "normal";
            break;
        case TimeSync::Delay:
            syncText = QStringLiteral("delay:%1").arg(timeSyncDelayMs);
            break;
        case TimeSync::Silent:
            syncText = "silent";
            break;
        case TimeSync::Backwards:
            syncText = "backwards";
            break;
        case TimeSync::Version:
            syncText = "version";
            break;
        case TimeSync::Numbers:
            syncText = "numbers";
            break;
    }
    // Any telemetry value other than Normal or Stop prints as malformed.
    const char* telemetryText = telemetry == Telemetry::Normal ? "normal"
                                : telemetry == Telemetry::Stop ? "stop"
                                                               : "malformed";
    return QJsonObject{
        {"lease", leaseText},
        {"lease_skerrit", leaseSkerrit},
        {"time_sync", syncText},
        {"auth", refuseAuth ? "refuse" : "normal"},
        {"telemetry", telemetryText},
        {"telemetry_skerrit", telemetrySkerrit},
        {"clock_offset_ms", static_cast<double>(clockOffsetMs)},
    };
}

bool HubFaults::apply(const QJsonObject& changes, QString* error) {
    // Every change lands in this copy; only the assignment at the end writes *this, so an error
    // partway through changes nothing.
    HubFaults next = *this;
    static const QStringList known = {"lease",     "lease_skerrit",     "time_sync",      "auth",
                                      "telemetry", "telemetry_skerrit", "clock_offset_ms"};
    // Unknown keys are rejected before any value is read, so {"leas": "stale"} fails the whole
    // call even next to valid members.
    for (auto it = changes.begin(); it != changes.end(); ++it) {
        if (!known.contains(it.key())) {
            *error =
                QStringLiteral("$.%1: unknown fault (known: %2)").arg(it.key(), known.join(", "));
            return false;
        }
    }
    // An absent key returns true and leaves *out as it was. This lets lease_skerrit and
    // telemetry_skerrit be read straight into next, and an empty string sets them back to every
    // Skerrit.
    const auto text = [&](const char* key, QString* out) {
        const QJsonValue v = changes.value(QLatin1String(key));
        if (v.isUndefined()) return true;
        if (!v.isString()) {
            *error = QStringLiteral("$.%1 must be a string").arg(QLatin1String(key));
            return false;
        }
        *out = v.toString();
        return true;
    };

    QString value;
    // The key is checked first because text() leaves value untouched when the key is absent, which
    // would reuse a stale value.
    if (changes.contains("lease")) {
        if (!text("lease", &value)) return false;
        const auto [mode, arg] = split(value);
        if (mode == "normal") {
            next.lease = Lease::Normal;
        } else if (mode == "withhold") {
            next.lease = Lease::Withhold;
        } else if (mode == "delay" && delayValue(arg, &next.leaseDelayMs)) {
            next.lease = Lease::Delay;
        } else if (mode == "stale") {
            next.lease = Lease::Stale;
        } else if (mode == "invalid") {
            // A bare "invalid" means window. The kind is lowercased here because split keeps the
            // argument's case, so "invalid:Version" is accepted.
            const QString kind = arg.isEmpty() ? QStringLiteral("window") : arg.toLower();
            static const QStringList kinds = {"window", "version", "device", "basis", "shape"};
            if (!kinds.contains(kind)) {
                *error =
                    QStringLiteral("$.lease: invalid kind must be one of %1").arg(kinds.join(", "));
                return false;
            }
            next.lease = Lease::Invalid;
            next.invalidKind = kind;
        } else {
            *error = QStringLiteral(
                "$.lease must be normal, withhold, delay:<ms>, stale or invalid[:<kind>]");
            return false;
        }
    }
    if (!text("lease_skerrit", &next.leaseSkerrit)) return false;
    if (changes.contains("time_sync")) {
        if (!text("time_sync", &value)) return false;
        const auto [mode, arg] = split(value);
        if (mode == "normal")
            next.timeSync = TimeSync::Normal;
        else if (mode == "delay" && delayValue(arg, &next.timeSyncDelayMs))
            next.timeSync = TimeSync::Delay;
        else if (mode == "silent")
            next.timeSync = TimeSync::Silent;
        else if (mode == "backwards")
            next.timeSync = TimeSync::Backwards;
        else if (mode == "version")
            next.timeSync = TimeSync::Version;
        else if (mode == "numbers")
            next.timeSync = TimeSync::Numbers;
        else {
            *error = QStringLiteral(
                "$.time_sync must be normal, delay:<ms>, silent, backwards, version or numbers");
            return false;
        }
    }
    if (changes.contains("auth")) {
        if (!text("auth", &value)) return false;
        // auth and telemetry values are compared exactly, not trimmed or lowercased as lease and
        // time_sync modes are.
        if (value != "normal" && value != "refuse") {
            *error = QStringLiteral("$.auth must be normal or refuse");
            return false;
        }
        next.refuseAuth = value == "refuse";
    }
    if (changes.contains("telemetry")) {
        if (!text("telemetry", &value)) return false;
        if (value == "normal")
            next.telemetry = Telemetry::Normal;
        else if (value == "stop")
            next.telemetry = Telemetry::Stop;
        else if (value == "malformed")
            next.telemetry = Telemetry::Malformed;
        else {
            *error = QStringLiteral("$.telemetry must be normal, stop or malformed");
            return false;
        }
    }
    if (!text("telemetry_skerrit", &next.telemetrySkerrit)) return false;
    if (changes.contains("clock_offset_ms")) {
        const QJsonValue v = changes.value("clock_offset_ms");
        const double d = v.toDouble(std::numeric_limits<double>::quiet_NaN());
        if (!v.isDouble() || !(std::abs(d) <= 366.0 * 24 * 3600 * 1000)) {
            *error = QStringLiteral("$.clock_offset_ms must be a number of milliseconds");
            return false;
        }
        next.clockOffsetMs = static_cast<qint64>(d);
    }
    *this = next;
    return true;
}

bool HubFaults::applySpec(const QString& spec, QString* error) {
    const qsizetype eq = spec.indexOf('=');
    // eq <= 0 rejects both a spec with no '=' and one with an empty name such as "=stale".
    if (eq <= 0) {
        *error = QStringLiteral("\"%1\": write NAME=VALUE, e.g. lease=withhold").arg(spec);
        return false;
    }
    // Dashes become underscores, so "time-sync=silent" names time_sync. The name is not
    // lowercased, so "Lease=stale" is an unknown fault.
    const QString name = spec.left(eq).trimmed().replace('-', '_');
    const QString value = spec.mid(eq + 1).trimmed();
    QJsonObject change;
    // Only clock_offset_ms is parsed as a number. If parsing fails, the raw text is passed on so
    // apply reports the type error. Every other value goes through as a string.
    if (name == "clock_offset_ms") {
        bool ok = false;
        const double v = value.toDouble(&ok);
        change.insert(name, ok ? QJsonValue(v) : QJsonValue(value));
    } else {
        change.insert(name, value);
    }
    return apply(change, error);
}

}  // namespace sim::hub
