#pragma once

#include <QString>

#include <optional>

namespace helmbay::updater {

// Checks an RFC 3339 date-time ("2025-04-02T09:30:00Z", "2025-04-02t09:30:00.5+07:00"; a space
// may stand for the "T"). Returns why it is not one, or nullopt when it is.
std::optional<QString> rfc3339Problem(const QString& text);

}  // namespace helmbay::updater
