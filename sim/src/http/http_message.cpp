/*
 * Helpers for HTTP messages. The request readers extract a bearer token and a JSON object body.
 * The response builders set status, body and Content-Type. reasonPhrase() gives the phrase for a
 * status line.
 */
#include "http/http_message.h"

namespace sim::http {

QByteArray HttpRequest::bearerToken() const {
    const QByteArray value = header("authorization").trimmed();
    // The scheme match ignores case and needs more than the 7 prefix bytes, so "Bearer " alone or
    // a missing header yields an empty token.
    if (value.size() > 7 && value.left(7).toLower() == "bearer ") return value.mid(7).trimmed();
    return {};
}

bool HttpRequest::jsonBody(QJsonObject* out) const {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    // Valid JSON that is not an object, such as an array, is refused too, and *out is left
    // untouched on failure.
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return false;
    *out = doc.object();
    return true;
}

HttpResponse& HttpResponse::setHeader(const QByteArray& name, const QByteArray& value) {
    // Names match case-insensitively. The first match keeps its original name and takes the new
    // value, so a header set twice appears once.
    for (auto& h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0) {
            h.second = value;
            return *this;
        }
    }
    headers.append({name, value});
    return *this;
}

QByteArray HttpResponse::headerValue(const QByteArray& name) const {
    // An absent header and an empty value both give an empty result.
    for (const auto& h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0) return h.second;
    return {};
}

HttpResponse HttpResponse::json(int status, const QJsonObject& object) {
    // Compact output, with the charset named in Content-Type.
    return text(status, QJsonDocument(object).toJson(QJsonDocument::Compact),
                "application/json; charset=utf-8");
}

HttpResponse HttpResponse::json(int status, const QJsonArray& array) {
    return text(status, QJsonDocument(array).toJson(QJsonDocument::Compact),
                "application/json; charset=utf-8");
}

HttpResponse HttpResponse::text(int status, const QByteArray& text, const QByteArray& contentType) {
    HttpResponse r;
    r.status = status;
    r.body = text;
    r.setHeader("Content-Type", contentType);
    return r;
}

HttpResponse HttpResponse::redirect(const QByteArray& location, int status) {
    HttpResponse r;
    r.status = status;
    r.setHeader("Location", location);
    // Only the Location header is set; the body stays empty.
    return r;
}

HttpResponse HttpResponse::empty(int status) {
    HttpResponse r;
    r.status = status;
    return r;
}

HttpResponse HttpResponse::error(int status, const QString& code, const QString& message) {
    // Builds {"success":false,"error":{"code":...,"message":...}}, a different shape from the
    // control endpoint's {"ok":false,"error":...}.
    return json(status, QJsonObject{{"success", false},
                                    {"error", QJsonObject{{"code", code}, {"message", message}}}});
}

QByteArray reasonPhrase(int status) {
    switch (status) {
        case 101:
            return "Switching Protocols";
        case 200:
            return "OK";
        case 201:
            return "Created";
        case 204:
            return "No Content";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 303:
            return "See Other";
        case 304:
            return "Not Modified";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 408:
            return "Request Timeout";
        case 409:
            return "Conflict";
        case 410:
            return "Gone";
        case 411:
            return "Length Required";
        case 413:
            return "Content Too Large";
        case 415:
            return "Unsupported Media Type";
        case 422:
            return "Unprocessable Content";
        case 429:
            return "Too Many Requests";
        case 431:
            return "Request Header Fields Too Large";
        case 500:
            return "Internal Server Error";
        case 501:
            return "Not Implemented";
        case 502:
            return "Bad Gateway";
        case 503:
            return "Service Unavailable";
        case 504:
            return "Gateway Timeout";
        // Any status without a case here, e.g. 418, gets the generic phrase "Status".
        default:
            return "Status";
    }
}

}  // namespace sim::http
