#pragma once

#include "platform/platform_base.h"

namespace helmbay::platform {

class LinuxPlatform final : public PlatformBase {
public:
    LinuxPlatform() = default;

protected:
    bool open_url_impl(const QUrl& url) override;
    bool start_new_instance_impl(const QString& program, const QStringList& args) override;
    QString instance_socket_name_impl(const QString& product) override;
    bool on_termination_request_impl(std::function<void()> onRequest) override;
};

}  // namespace helmbay::platform
