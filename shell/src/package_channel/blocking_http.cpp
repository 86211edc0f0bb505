/*
 * Performs one blocking GET on the calling thread by running a private event loop until the reply
 * finishes. Each readyRead passes the new bytes to the caller's receive callback. Two timers can
 * abort the reply: a single-shot limit over the whole transfer and, when a cancel flag is shared,
 * a 100 ms poll of that flag. After the loop, one error text is chosen in a fixed order:
 * cancelled, timed out, 4xx/5xx status, network error, and finally a body shorter than the
 * announced length.
 */
#include "package_channel/blocking_http.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace helmbay::package_channel {

namespace {

bool isErrorStatus(int status) { return status >= 400 && status <= 599; }

// The body length the server announced, or -1 when it announced none or sent the body encoded
// (the length then counts the encoded bytes, not the ones handed on).
qint64 announcedLength(const QNetworkReply& reply) {
    const QByteArray encoding = reply.rawHeader("Content-Encoding").trimmed().toLower();
    if (!encoding.isEmpty() && encoding != "identity") {
        return -1;
    }
    bool ok = false;
    const qint64 length = reply.header(QNetworkRequest::ContentLengthHeader).toLongLong(&ok);
    return ok ? length : -1;
}

}  // namespace

HttpResult BlockingHttp::get(const QUrl& url,
                             const std::function<bool(const QByteArray&)>& receive) const {
    QNetworkAccessManager network;
    // Redirects are followed, except a step from https down to http, which is refused.
    network.setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkRequest request(url);
    // Every request goes to the network and nothing is stored in the cache, so each call sees what
    // the server holds now.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    QEventLoop loop;
    QNetworkReply* reply = network.get(request);
    HttpResult result;
    bool timedOut = false;
    qint64 received = 0;

    QTimer limit;
    limit.setSingleShot(true);
    // The limit covers the whole transfer, not idle time, so a slow but steady download is still
    // cut off after timeoutMs_.
    QObject::connect(&limit, &QTimer::timeout, reply, [&] {
        timedOut = true;
        reply->abort();
    });
    const auto take = [&] {
        if (result.stopped) {
            return;
        }
        // A 4xx or 5xx body is drained and dropped so that receive never sees an error page; a
        // status of 0 (none known yet) passes as data.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (isErrorStatus(status)) {
            reply->readAll();
            return;
        }
        const QByteArray chunk = reply->readAll();
        received += chunk.size();
        if (!receive(chunk)) {
            // stopped marks the abort as the receiver's own, so the network error that abort()
            // leaves behind is not reported below.
            result.stopped = true;
            reply->abort();
        }
    };
    QObject::connect(reply, &QNetworkReply::readyRead, reply, take);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer watch;
    bool cancelled = false;
    if (cancelled_) {
        QObject::connect(&watch, &QTimer::timeout, reply, [&] {
            if (cancelled_->load()) {
                cancelled = true;
                reply->abort();
            }
        });
        watch.start(100);
    }
    limit.start(timeoutMs_);
    // exec() runs only while the reply is unfinished, because finished is the signal that quits
    // the loop.
    if (!reply->isFinished()) {
        loop.exec();
    }
    limit.stop();
    watch.stop();
    // A timed-out or cancelled reply was aborted, so any leftover bytes are not handed on.
    if (!timedOut && !cancelled && reply->bytesAvailable() > 0) {
        take();  // whatever arrived with the end of the transfer
    }

    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (cancelled) {
        result.error = QStringLiteral("the request to %1 was cancelled").arg(url.toString());
    } else if (timedOut) {
        // Whole seconds by integer division: a 1500 ms limit reads as 1 s.
        result.error = QStringLiteral("the request to %1 timed out after %2 s")
                           .arg(url.toString())
                           .arg(timeoutMs_ / 1000);
    } else if (isErrorStatus(result.status)) {
        result.error =
            QStringLiteral("the server answered %1 %2 for %3")
                .arg(result.status)
                .arg(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString(),
                     url.toString());
    } else if (!result.stopped && reply->error() != QNetworkReply::NoError) {
        result.error = QStringLiteral("the request to %1 failed: %2")
                           .arg(url.toString(), reply->errorString());
    } else if (const qint64 announced = announcedLength(*reply);
               !result.stopped && announced >= 0 && received < announced) {
        // A connection closed mid-body is not always reported as an error by the network stack:
        // fewer bytes than the server announced is a failed transfer all the same.
        result.error = QStringLiteral("the connection to %1 closed after %2 of %3 bytes")
                           .arg(url.toString())
                           .arg(received)
                           .arg(announced);
    }
    // The reply is freed here, while the manager that created it is still alive.
    delete reply;
    return result;
}

}  // namespace helmbay::package_channel
