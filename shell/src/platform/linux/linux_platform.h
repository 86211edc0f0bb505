/*
 * Declares the Linux side of the platform seam: six overrides kept protected, so outside code
 * reaches them only through PlatformBase's checking public methods.
 */
#pragma once

#include "platform/platform_base.h"

namespace helmbay::platform {

class LinuxPlatform final : public PlatformBase {
public:
    LinuxPlatform() = default;

protected:
    bool openUrlImpl(const QUrl& url) override;
    bool startNewInstanceImpl(const QString& program, const QStringList& args,
                              qint64* pid) override;
    bool processRunningImpl(qint64 pid) override;
    QString instanceSocketNameImpl(const QString& product) override;
    bool onTerminationRequestImpl(std::function<void()> onRequest) override;
    void endTerminationRequestsImpl() override;
};

}  // namespace helmbay::platform
