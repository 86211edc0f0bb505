// Request heads as a client sends them to the simulator, then the routing of the path. A head
// that reads has a method token, an HTTP/1.x version, a target path that begins with "/" and
// header names that are lower-case tokens; a problem answers 4xx with a message; and the router
// sends the request to a route whose pattern matches it, or nowhere.

#include "fuzz_support.h"
#include "http/http_server.h"
#include "http/request_parser.h"

using sim::http::announcedBodyLength;
using sim::http::HttpRequest;
using sim::http::parseRequestHead;
using sim::http::RequestProblem;
using sim::http::Router;

namespace {

// Six routes: three tied to one method with an {id} segment, one under "*" for any method, and two
// prefixes. Every handler does nothing, because only the choice of route is checked.
Router makeRouter() {
    Router router;
    const sim::http::Handler none = [](const HttpRequest&, const sim::http::ResponderPtr&) {};
    router.route("GET", QStringLiteral("/account/v1/device/{id}/status"), none);
    router.route("GET", QStringLiteral("/account/v1/device/{id}/schedule"), none);
    router.route("POST", QStringLiteral("/account/v1/device/{id}/schedule/book"), none);
    router.route("*", QStringLiteral("/setup/api/device/{id}/control-deck"), none);
    router.routePrefix(QStringLiteral("/storage"), none);
    router.routePrefix(QStringLiteral("/_sim"), none);
    return router;
}

// True only for a non-empty name with no upper-case ASCII letter, no byte at or below space, no
// colon and no byte above 126.
bool isLowerToken(const QByteArray& name) {
    if (name.isEmpty()) {
        return false;
    }
    for (char c : name) {
        // A byte above 127 fails either way: as a negative signed char through c <= ' ', or
        // through the unsigned test, which also rejects DEL (127).
        if ((c >= 'A' && c <= 'Z') || c <= ' ' || c == ':' || static_cast<unsigned char>(c) > 126) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::silenceQtLogging();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Static, so the routes are built once per process and every input uses the same router.
    static const Router router = makeRouter();
    HttpRequest request;
    // A returned problem means the head was refused, and then nothing in request is checked.
    if (const auto problem = parseRequestHead(fuzz::bytesOf(data, size), &request)) {
        fuzz::require(
            problem->status >= 400 && problem->status < 500 && !problem->message.isEmpty(),
            "a bad head answers 4xx with a message");
        return 0;
    }
    fuzz::require(!request.method.isEmpty() && request.version.startsWith("HTTP/1."),
                  "a request has a method and an HTTP/1.x version");
    fuzz::require(request.rawPath.startsWith('/'), "a request target is an absolute path");
    for (auto it = request.headers.cbegin(); it != request.headers.cend(); ++it) {
        fuzz::require(isLowerToken(it.key()), "header names are lower-case tokens",
                      QString::fromLatin1(it.key()));
    }
    const auto length = announcedBodyLength(request);
    // The length is either a RequestProblem or a qint64 count of bytes, held in a variant.
    if (const auto* problem = std::get_if<RequestProblem>(&length)) {
        fuzz::require(problem->status == 400 || problem->status == 411,
                      "an unreadable body length answers 400 or 411");
    } else {
        fuzz::require(std::get<qint64>(length) >= 0, "a body length is not negative");
    }

    sim::http::Handler handler;
    QByteArray allowed;
    // find fills the handler on Found and the allowed methods on WrongMethod. It gets request by
    // pointer, and request.params is read after a Found.
    const Router::Match match = router.find(&request, &handler, &allowed);
    if (match == Router::Match::Found) {
        fuzz::require(static_cast<bool>(handler), "a found route has a handler");
        // Each {id} must bind one whole segment: a path like /account/v1/device/a/b/status must
        // not match with id "a/b".
        for (auto it = request.params.cbegin(); it != request.params.cend(); ++it) {
            fuzz::require(!it.value().isEmpty() && !it.value().contains(QLatin1Char('/')),
                          "a path parameter is one non-empty segment", it.value());
        }
    } else if (match == Router::Match::WrongMethod) {
        // For example, a DELETE whose path fits the GET-only status pattern must come back naming
        // the methods that path does accept.
        fuzz::require(!allowed.isEmpty(), "a wrong method names the allowed ones");
    }
    return 0;
}
