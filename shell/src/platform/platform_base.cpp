/*
 * Runs each platform request through a check before the operating system is touched. A URL must
 * pass the opener rule and parse strictly, a program must be an executable file, a product name
 * must not be blank, and a termination handler needs a callable and an application object. Only
 * then is the matching *Impl called; failures come back as messages, empty text or false.
 */
#include "platform/platform_base.h"

#include "facilities/opener_rule.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace helmbay::platform {

std::optional<QString> PlatformBase::openUrl(const QString& url) {
    if (!facilities::openerAccepts(url)) {
        return QStringLiteral("The opener only takes mailto:, tel:, http:// and https:// URLs.");
    }
    // StrictMode makes malformed input invalid instead of corrected, so its error text can be
    // reported.
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid()) {
        return QStringLiteral("Not a valid URL: %1").arg(parsed.errorString());
    }
    if (!openUrlImpl(parsed)) {
        return QStringLiteral("No application could open the URL.");
    }
    return std::nullopt;
}

std::optional<QString> PlatformBase::startNewInstance(const QString& program,
                                                      const QStringList& args, qint64* pid) {
    if (program.isEmpty() || !QFileInfo(program).isExecutable()) {
        return QStringLiteral("The program file cannot be started: %1").arg(program);
    }
    if (!startNewInstanceImpl(program, args, pid)) {
        return QStringLiteral("The program could not be started again.");
    }
    return std::nullopt;
}

QString PlatformBase::instanceSocketName(const QString& product) {
    if (product.trimmed().isEmpty()) {
        return {};
    }
    return instanceSocketNameImpl(product);
}

// A pid of 0 or below is answered false without asking the system.
bool PlatformBase::processRunning(qint64 pid) { return pid > 0 && processRunningImpl(pid); }

void PlatformBase::endTerminationRequests() { endTerminationRequestsImpl(); }

bool PlatformBase::onTerminationRequest(std::function<void()> onRequest) {
    if (!onRequest || QCoreApplication::instance() == nullptr) {
        return false;
    }
    return onTerminationRequestImpl(std::move(onRequest));
}

}  // namespace helmbay::platform
