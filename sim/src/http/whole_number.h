#pragma once

// Whole numbers from JSON, from the network and from files. The range is checked on the double
// before it becomes an integer: converting a double outside the target type (1e300, infinity)
// is undefined behaviour, and a check written after the conversion comes too late.

#include <QJsonValue>
#include <QtGlobal>
#include <optional>

namespace sim::http {

// The value when it is finite, whole and within [low, high]; nothing otherwise. The bounds stay
// within ±2^53, where every whole double is exact.
std::optional<qint64> wholeNumber(double value, qint64 low, qint64 high);
// The same for a JSON value, which must be a number.
std::optional<qint64> wholeNumber(const QJsonValue& value, qint64 low, qint64 high);

}  // namespace sim::http
