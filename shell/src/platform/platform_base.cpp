#include "platform/platform_base.h"

#include "facilities/opener_rule.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace helmbay::platform {

std::optional<QString> PlatformBase::open_url(const QString& url) {
    if (!facilities::openerAccepts(url)) {
        return QStringLiteral("The opener only takes mailto:, tel:, http:// and https:// URLs.");
    }
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid()) {
        return QStringLiteral("Not a valid URL: %1").arg(parsed.errorString());
    }
    if (!open_url_impl(parsed)) {
        return QStringLiteral("No application could open the URL.");
    }
    return std::nullopt;
}

std::optional<QString> PlatformBase::start_new_instance(const QString& program,
                                                        const QStringList& args, qint64* pid) {
    if (program.isEmpty() || !QFileInfo(program).isExecutable()) {
        return QStringLiteral("The program file cannot be started: %1").arg(program);
    }
    if (!start_new_instance_impl(program, args, pid)) {
        return QStringLiteral("The program could not be started again.");
    }
    return std::nullopt;
}

QString PlatformBase::instance_socket_name(const QString& product) {
    if (product.trimmed().isEmpty()) {
        return {};
    }
    return instance_socket_name_impl(product);
}

bool PlatformBase::process_running(qint64 pid) { return pid > 0 && process_running_impl(pid); }

void PlatformBase::end_termination_requests() { end_termination_requests_impl(); }

bool PlatformBase::on_termination_request(std::function<void()> onRequest) {
    if (!onRequest || QCoreApplication::instance() == nullptr) {
        return false;
    }
    return on_termination_request_impl(std::move(onRequest));
}

}  // namespace helmbay::platform
