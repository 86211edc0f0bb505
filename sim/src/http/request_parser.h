#pragma once

// Reading the head of an HTTP/1.1 request (the request line and the header lines) as HttpSession
// takes it off the socket. Plain code without a connection, so that the server's tests and its
// fuzz target reach every rule directly.

#include <QByteArray>
#include <QString>
#include <optional>
#include <variant>

#include "http/http_message.h"

namespace sim::http {

// Why a request cannot be served: the status of the answer and what the client is told.
struct RequestProblem {
    int status = 400;
    QString message;
};

// Reads the head (the bytes before the empty line that ends it) into *request: method, version,
// rawPath, path, query and headers. On a problem the request keeps what was read before it.
std::optional<RequestProblem> parseRequestHead(const QByteArray& head, HttpRequest* request);

// The length of the body a request announces: 0 without Content-Length. A Transfer-Encoding or
// a Content-Length that is not a non-negative number is a problem.
std::variant<qint64, RequestProblem> announcedBodyLength(const HttpRequest& request);

}  // namespace sim::http
