#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace helmbay::commands {

// The sign-in steps the Deck UI reports, compared byte for byte.
inline constexpr std::array<std::string_view, 20> kAuthDiagnosticEvents = {
    "browser_opening",
    "browser_launched",
    "browser_launch_failed",
    "deep_link_listener_ready",
    "deep_link_listener_failed",
    "callback_received",
    "callback_invalid_url",
    "callback_invalid_credential",
    "callback_unmatched_attempt",
    "callback_duplicate",
    "callback_accepted",
    "profile_request",
    "profile_loaded",
    "profile_rejected",
    "profile_failed",
    "roster_request",
    "roster_loaded",
    "roster_rejected",
    "roster_failed",
    "session_cleared",
};

inline constexpr std::string_view kInvalidEventMessage = "Invalid authentication diagnostic event.";
inline constexpr std::string_view kInvalidStatusMessage =
    "Invalid authentication diagnostic status.";

// Validates one diagnostic and writes its "auth: …" record. Returns the error message, or
// nullopt when the record was written. The event is checked before the status.
std::optional<QString> recordAuthDiagnostic(const QString& event,
                                            std::optional<std::int64_t> status);

}  // namespace helmbay::commands
