#pragma once

// Plain request and response records of the simulator's HTTP/1.1 server.

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrlQuery>

namespace sim::http {

struct HttpRequest {
    QByteArray method;   // upper case as received: GET, POST, PUT, OPTIONS, ...
    QString path;        // percent-decoded path, no query
    QByteArray rawPath;  // the request target's path as received (still percent-encoded)
    QUrlQuery query;     // decoded query parameters
    QByteArray version;  // "HTTP/1.1" or "HTTP/1.0"
    QHash<QByteArray, QByteArray> headers;  // names in lower case; repeated headers joined by ", "
    QByteArray body;
    QHostAddress peer;
    quint16 peerPort = 0;
    QHash<QString, QString> params;  // {name} captures of the matched route pattern

    QByteArray header(const QByteArray& lowerName) const { return headers.value(lowerName); }
    // The token of an "Authorization: Bearer ..." header, or empty.
    QByteArray bearerToken() const;
    // Parses the body as a JSON object; false when it is not one.
    bool jsonBody(QJsonObject* out) const;
};

struct HttpResponse {
    int status = 200;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;  // extra headers (Content-Length is added)

    HttpResponse& setHeader(const QByteArray& name, const QByteArray& value);
    QByteArray headerValue(const QByteArray& name) const;

    static HttpResponse json(int status, const QJsonObject& object);
    static HttpResponse json(int status, const QJsonArray& array);
    static HttpResponse text(int status, const QByteArray& text,
                             const QByteArray& contentType = "text/plain; charset=utf-8");
    static HttpResponse redirect(const QByteArray& location, int status = 302);
    static HttpResponse empty(int status);
    // {"success":false,"error":{"code":...,"message":...}}, the service's failure envelope.
    static HttpResponse error(int status, const QString& code, const QString& message);
};

QByteArray reasonPhrase(int status);

}  // namespace sim::http
