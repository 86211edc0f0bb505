#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>

namespace helmbay::package_channel {

// The end of one GET.
struct HttpResult {
    int status = 0;        // the HTTP status, 0 when none arrived
    QString error;         // empty when the body arrived whole with a status below 400
    bool stopped = false;  // the body's receiver stopped the transfer
};

// A blocking HTTP client for worker threads: each call has its own network manager and event
// loop in the calling thread, follows redirects (never from https to http) and ends after
// timeoutMs in all. Must not be called on a thread whose event loop is running.
class BlockingHttp {
public:
    // cancelled, when given, is watched during the transfer: once true, the transfer ends as a
    // failure.
    BlockingHttp(int timeoutMs, std::shared_ptr<const std::atomic<bool>> cancelled)
        : timeoutMs_(timeoutMs), cancelled_(std::move(cancelled)) {}

    // GETs url and hands the body to receive chunk by chunk (never for a 4xx or 5xx answer);
    // receive returns false to stop the transfer.
    HttpResult get(const QUrl& url, const std::function<bool(const QByteArray&)>& receive) const;

private:
    int timeoutMs_;
    std::shared_ptr<const std::atomic<bool>> cancelled_;
};

}  // namespace helmbay::package_channel
