#pragma once

// Blocking HTTP calls for tests: one request through QNetworkAccessManager, waited for on a
// local event loop with a time limit, never through a proxy.

#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>
#include <utility>
#include <vector>

namespace simtest {

struct Reply {
    int status = 0;  // 0: no answer (connection failed or dropped, or time limit)
    QByteArray body;
    QList<QNetworkReply::RawHeaderPair> headers;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;

    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
    QByteArray header(const QByteArray& name) const {
        for (const auto& h : headers)
            if (h.first.compare(name, Qt::CaseInsensitive) == 0) return h.second;
        return {};
    }
};

inline Reply call(const QByteArray& method, const QUrl& url, const QByteArray& body = {},
                  std::vector<std::pair<QByteArray, QByteArray>> headers = {},
                  int timeoutMs = 10'000) {
    static QNetworkAccessManager* nam = [] {
        auto* m = new QNetworkAccessManager;
        m->setProxy(QNetworkProxy::NoProxy);
        m->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
        return m;
    }();
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    if (!body.isEmpty() && !request.hasRawHeader("Content-Type"))
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    for (const auto& [name, value] : headers) request.setRawHeader(name, value);
    // A custom "HEAD" would make QNetworkAccessManager wait for the announced body.
    QNetworkReply* reply =
        method == "HEAD" ? nam->head(request) : nam->sendCustomRequest(request, method, body);
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(timeoutMs);
    loop.exec();
    Reply out;
    if (reply->isFinished()) {
        out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        out.body = reply->readAll();
        out.headers = reply->rawHeaderPairs();
        out.error = reply->error();
    } else {
        reply->abort();
    }
    reply->deleteLater();
    return out;
}

inline QByteArray bearer(const QByteArray& token) { return "Bearer " + token; }

// The headers the console sends with an authorised request.
inline std::vector<std::pair<QByteArray, QByteArray>> sessionHeaders(const QByteArray& token) {
    return {{"Authorization", bearer(token)},
            {"rid", "session"},
            {"st-auth-mode", "header"},
            {"Accept", "application/json"}};
}

}  // namespace simtest
