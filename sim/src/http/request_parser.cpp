/*
 * Turns the raw head of an HTTP/1.x request into an HttpRequest and works out how long its body
 * is. parseRequestHead checks the request line, splits the target into path and query, and
 * collects the header lines. announcedBodyLength then reads the body length from those headers.
 */
#include "http/request_parser.h"

#include <QList>
#include <QUrl>
#include <QUrlQuery>

namespace sim::http {

namespace {

bool isToken(const QByteArray& s) {
    if (s.isEmpty()) {
        return false;
    }
    for (char c : s) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                        (c >= '0' && c <= '9') || QByteArray("!#$%&'*+-.^_`|~").contains(c);
        if (!ok) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::optional<RequestProblem> parseRequestHead(const QByteArray& head, HttpRequest* request) {
    // Lines are split on LF alone. The CR of each CRLF is trimmed from the request line and
    // chopped from each header line.
    const QList<QByteArray> lines = head.split('\n');
    const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    // Any run of two spaces makes an empty part, so the line no longer has exactly three parts and
    // is refused. Example: "GET /a?b=c HTTP/1.1" passes, with method "GET", target "/a?b=c" and
    // version "HTTP/1.1".
    if (requestLine.size() != 3 || !isToken(requestLine[0]) ||
        !requestLine[2].startsWith("HTTP/1.")) {
        return RequestProblem{400, QStringLiteral("The request line is not HTTP/1.x.")};
    }
    request->method = requestLine[0];
    request->version = requestLine[2];
    const QByteArray target = requestLine[1];
    if (!target.startsWith('/')) {
        return RequestProblem{400, QStringLiteral("The request target must be an absolute path.")};
    }
    // Example: "/x%20y?a=1+2" gives rawPath "/x%20y", path "/x y", and query a = "1 2".
    const qsizetype q = target.indexOf('?');
    request->rawPath = q < 0 ? target : target.left(q);
    request->path = QUrl::fromPercentEncoding(request->rawPath);
    if (q >= 0) {
        // '+' stands for a space in form-encoded queries.
        QByteArray query = target.mid(q + 1);
        query.replace('+', "%20");
        request->query = QUrlQuery(QString::fromLatin1(query));
    }
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].endsWith('\r') ? lines[i].chopped(1) : lines[i];
        const qsizetype colon = line.indexOf(':');
        // A colon at index 0 means an empty name. A line starting with a space or tab is a folded
        // continuation, and it is refused rather than joined.
        if (colon <= 0 || line.startsWith(' ') || line.startsWith('\t') ||
            !isToken(line.left(colon))) {
            return RequestProblem{400, QStringLiteral("A request header is malformed.")};
        }
        // Names are lower-cased, so later lookups such as "content-length" match any spelling the
        // client used.
        const QByteArray name = line.left(colon).toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        // A header that repeats is merged into one comma-separated value.
        if (request->headers.contains(name)) {
            request->headers[name] += ", " + value;
        } else {
            request->headers.insert(name, value);
        }
    }
    return std::nullopt;
}

std::variant<qint64, RequestProblem> announcedBodyLength(const HttpRequest& request) {
    // Any Transfer-Encoding is refused with 411, so bodies are only ever read by length.
    if (!request.header("transfer-encoding").isEmpty()) {
        return RequestProblem{411, QStringLiteral("Send the body with a Content-Length.")};
    }
    if (!request.headers.contains("content-length")) {
        return qint64{0};
    }
    bool ok = false;
    // "12abc" and an empty value both fail the conversion and get 400.
    const qint64 length = request.header("content-length").toLongLong(&ok);
    if (!ok || length < 0) {
        return RequestProblem{400, QStringLiteral("Content-Length is not a number.")};
    }
    return length;
}

}  // namespace sim::http
