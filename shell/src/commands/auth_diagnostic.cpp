/*
 * Checks one sign-in diagnostic from the UI against the fixed event list and the HTTP status
 * range, then logs it to the app log.
 */
#include "commands/auth_diagnostic.h"

#include "logging.h"

#include <algorithm>

namespace helmbay::commands {

std::optional<QString> recordAuthDiagnostic(const QString& event,
                                            std::optional<std::int64_t> status) {
    const QByteArray utf8 = event.toUtf8();
    const std::string_view name(utf8.constData(), static_cast<std::size_t>(utf8.size()));
    // Linear, case-sensitive search over the UTF-8 bytes of the event.
    if (std::find(kAuthDiagnosticEvents.begin(), kAuthDiagnosticEvents.end(), name) ==
        kAuthDiagnosticEvents.end()) {
        return QString::fromLatin1(kInvalidEventMessage.data(),
                                   static_cast<qsizetype>(kInvalidEventMessage.size()));
    }
    // Only 100 to 599 passes; a status of 0 or 600 is refused after the event has been accepted.
    if (status && (*status < 100 || *status > 599)) {
        return QString::fromLatin1(kInvalidStatusMessage.data(),
                                   static_cast<qsizetype>(kInvalidStatusMessage.size()));
    }
    if (status) {
        qCInfo(appLib).noquote().nospace() << "auth: " << event << " status=" << *status;
    } else {
        qCInfo(appLib).noquote().nospace() << "auth: " << event;
    }
    return std::nullopt;
}

}  // namespace helmbay::commands
