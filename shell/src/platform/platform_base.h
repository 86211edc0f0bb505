#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

namespace helmbay::platform {

// The narrow seam to the operating system. Each public method checks its input and then calls
// the protected *Impl of the platform file chosen by platform/platform.h.
class PlatformBase {
public:
    virtual ~PlatformBase() = default;
    PlatformBase(const PlatformBase&) = delete;
    PlatformBase& operator=(const PlatformBase&) = delete;

    // Hands a URL to the system's default handler for its scheme. Only URLs that pass the
    // opener rule get through. Returns the error message, or nullopt on success.
    std::optional<QString> openUrl(const QString& url);

    // Starts a fresh copy of this program with the given arguments, detached from this one.
    // Returns the error message, or nullopt when the new process was started (its id in *pid
    // when pid is given).
    std::optional<QString> startNewInstance(const QString& program, const QStringList& args,
                                            qint64* pid = nullptr);

    // Whether the process with this id still runs; one that has ended but was not yet reaped
    // does not count.
    bool processRunning(qint64 pid);

    // The name of the single-instance socket for this user and product.
    QString instanceSocketName(const QString& product);

    // Calls onRequest on the event loop when the system asks the process to end (a log-out, a
    // service manager, Ctrl+C), so that the engine can write its storage out before the end.
    // Needs the application object; returns false when it cannot be installed.
    bool onTerminationRequest(std::function<void()> onRequest);

    // After the event loop has ended: a termination request ends the process again at once.
    void endTerminationRequests();

protected:
    PlatformBase() = default;
    virtual bool openUrlImpl(const QUrl& url) = 0;
    virtual bool startNewInstanceImpl(const QString& program, const QStringList& args,
                                      qint64* pid) = 0;
    virtual bool processRunningImpl(qint64 pid) = 0;
    virtual QString instanceSocketNameImpl(const QString& product) = 0;
    virtual bool onTerminationRequestImpl(std::function<void()> onRequest) = 0;
    virtual void endTerminationRequestsImpl() = 0;
};

}  // namespace helmbay::platform
