/*
 * Converts a double, or a JSON number, to qint64 only when the value is finite, whole and within
 * the given bounds. Otherwise the result is empty.
 */
#include "http/whole_number.h"

#include <cmath>

namespace sim::http {

std::optional<qint64> wholeNumber(double value, qint64 low, qint64 high) {
    if (!std::isfinite(value) || value < static_cast<double>(low) ||
        value > static_cast<double>(high) || value != std::floor(value))
        return std::nullopt;
    return static_cast<qint64>(value);
}

std::optional<qint64> wholeNumber(const QJsonValue& value, qint64 low, qint64 high) {
    if (!value.isDouble()) return std::nullopt;
    return wholeNumber(value.toDouble(), low, high);
}

}  // namespace sim::http
