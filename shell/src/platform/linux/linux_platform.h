#pragma once

#include "platform/platform_base.h"

namespace helmbay::platform {

class LinuxPlatform final : public PlatformBase {
public:
    LinuxPlatform() = default;

protected:
    bool open_url_impl(const QUrl& url) override;
    bool start_new_instance_impl(const QString& program, const QStringList& args,
                                 qint64* pid) override;
    bool process_running_impl(qint64 pid) override;
    QString instance_socket_name_impl(const QString& product) override;
    bool on_termination_request_impl(std::function<void()> onRequest) override;
    void end_termination_requests_impl() override;
};

}  // namespace helmbay::platform
