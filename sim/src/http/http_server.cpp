/*
 * Implements the responder, router and server that carry one parsed request from an HttpSession to
 * a route handler. HttpSession builds an HttpResponder for each request and calls dispatch.
 * Dispatch checks the Host header, answers CORS preflights itself, may apply a fault rule, then
 * asks the Router for a handler and calls it. The responder forwards respond, drop and stream
 * calls back to its session, guarded by answered_, closed_ and the QPointer to the session.
 * WebSocket upgrades take another path: the session hands over the raw socket, and
 * pendingUpgrades_, keyed by peer port, carries the request to the handler once the handshake
 * completes.
 */
#include "http/http_server.h"

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QTcpSocket>
#include <QUrl>
#include <QWebSocket>
#include <QWebSocketServer>
#include <exception>

#include "http/http_session.h"

// Request lines and handler failures go to the sim.http category, so Qt's logging rules can filter
// them.
Q_LOGGING_CATEGORY(lcHttp, "sim.http")

namespace sim::http {

// ---- HttpResponder --------------------------------------------------------------------------

HttpResponder::HttpResponder(HttpSession* session, HttpRequest request)
    : session_(session), request_(std::move(request)) {}

// The QPointer turns null once the session object is destroyed. A handler that keeps the
// shared_ptr past the connection therefore gets false instead of a call into a deleted session.
bool HttpResponder::isOpen() const { return !answered_ && !closed_ && session_; }

void HttpResponder::respond(HttpResponse response) {
    if (!isOpen()) return;
    // answered_ is set before the session call, so later respond, drop or startStream calls on
    // this responder return at once, even if the session ignored this answer.
    answered_ = true;
    session_->send(this, std::move(response));
}

void HttpResponder::drop() {
    if (!isOpen()) return;
    answered_ = true;
    session_->drop(this);
}

bool HttpResponder::startStream(int status, const QList<QPair<QByteArray, QByteArray>>& headers,
                                qint64 contentLength) {
    if (!isOpen()) return false;
    answered_ = true;
    streaming_ = true;
    session_->startStream(this, status, headers, contentLength);
    // Reports the state after the session call: false if the session is gone or the connection was
    // marked closed meanwhile.
    return isStreaming();
}

// Stays true from startStream until finish() or the connection closing. answered_ is already true
// then, so isOpen() is false for a streaming responder.
bool HttpResponder::isStreaming() const { return streaming_ && !closed_ && session_; }

bool HttpResponder::write(const QByteArray& chunk) {
    if (!isStreaming()) return false;
    // Chunks are written as they are; no chunked framing is added. The body is bounded either by
    // the announced Content-Length or by the connection closing.
    session_->writeStream(this, chunk);
    return isStreaming();
}

void HttpResponder::finish() {
    if (!isStreaming()) return;
    // Cleared first so a second finish, or a write after it, returns at once. The session then
    // logs the status given to startStream and closes the connection.
    streaming_ = false;
    session_->finishStream(this);
}

void HttpResponder::onClosed(std::function<void()> callback) {
    // If the connection already closed unanswered, connectionClosed has already run, so the
    // callback runs now. Callbacks added once the request is answered are stored but never run,
    // because connectionClosed returns early when answered_ is set.
    if (closed_ && !answered_) {
        callback();
        return;
    }
    closedCallbacks_.push_back(std::move(callback));
}

void HttpResponder::connectionClosed() {
    // Both the session's disconnected handler and its destructor may call this; only the first
    // call counts.
    if (closed_) return;
    closed_ = true;
    if (answered_) return;
    // Moved out so each callback runs once and the stored list is left empty, releasing what the
    // callbacks captured.
    auto callbacks = std::move(closedCallbacks_);
    for (auto& cb : callbacks) cb();
}

// ---- Router ---------------------------------------------------------------------------------

void Router::route(const QByteArray& method, const QString& pattern, Handler handler) {
    // The pattern is stored already split on '/', with empty parts skipped, so "/a//b/" and "a/b"
    // match the same paths.
    routes_.push_back({method, pattern.split('/', Qt::SkipEmptyParts), std::move(handler)});
}

void Router::routePrefix(const QString& prefix, Handler handler) {
    QString p = prefix;
    while (p.size() > 1 && p.endsWith('/')) p.chop(1);
    prefixes_.push_back({p, std::move(handler)});
    // Kept longest first so find() can take the first hit; for example "/storage/blob" (13
    // characters) is tried before "/storage" (8). stable_sort keeps registration order among equal
    // lengths, so the earlier one wins.
    std::stable_sort(prefixes_.begin(), prefixes_.end(),
                     [](const PrefixRoute& a, const PrefixRoute& b) {
                         return a.prefix.size() > b.prefix.size();
                     });
}

// Exact routes are tried in registration order, and the first one whose segments and method fit
// wins. A route that fits the path but not the method only records its method. If any such route
// exists, prefix routes are skipped, so a prefix handler never sees a path that has an exact route
// for another method.
Router::Match Router::find(HttpRequest* request, Handler* handler, QByteArray* allowed) const {
    const QStringList segments = request->path.split('/', Qt::SkipEmptyParts);
    QByteArrayList methods;
    for (const Route& r : routes_) {
        // Segment counts must be equal, so a {name} never matches a missing segment and never
        // spans a slash.
        if (r.segments.size() != segments.size()) continue;
        QHash<QString, QString> params;
        bool ok = true;
        for (int i = 0; i < segments.size() && ok; ++i) {
            const QString& want = r.segments[i];
            // A repeated name in one pattern keeps the last capture, since QHash::insert replaces.
            if (want.startsWith('{') && want.endsWith('}'))
                params.insert(want.mid(1, want.size() - 2), segments[i]);
            else
                ok = want == segments[i];
        }
        if (!ok) continue;
        if (r.method == "*" || r.method == request->method ||
            (request->method == "HEAD" && r.method == "GET")) {
            // params is assigned only on a full match, so captures from a rejected candidate never
            // reach the request.
            request->params = params;
            *handler = r.handler;
            return Match::Found;
        }
        // Collected without duplicates, in route order, for the Allow header. For example, GET and
        // PUT routes on the same pattern give "GET, PUT".
        if (!methods.contains(r.method)) methods.append(r.method);
    }
    if (!methods.isEmpty()) {
        *allowed = methods.join(", ");
        return Match::WrongMethod;
    }
    for (const PrefixRoute& p : prefixes_) {
        // Matches the prefix itself or anything below a slash boundary, so "/storage" matches
        // "/storage/a" but not "/storagex". The root prefix "/" matches every path.
        if (request->path == p.prefix ||
            request->path.startsWith(p.prefix == "/" ? p.prefix : p.prefix + '/')) {
            *handler = p.handler;
            return Match::Found;
        }
    }
    return Match::NotFound;
}

// ---- HttpServer -----------------------------------------------------------------------------

HttpServer::HttpServer(QObject* parent) : QObject(parent) {
    connect(&listener_, &QTcpServer::newConnection, this, &HttpServer::acceptConnections);
}

HttpServer::~HttpServer() {
    // Sessions are children and go first; their destructors touch sessionCount_ only.
    const auto sessions = findChildren<HttpSession*>(Qt::FindDirectChildrenOnly);
    for (HttpSession* s : sessions) delete s;
}

bool HttpServer::listen(const QHostAddress& address, quint16 port, QString* error) {
    // The address is checked before binding, so a non-loopback address never opens a port. error
    // must be non-null for both failure paths.
    if (!address.isLoopback()) {
        *error = QStringLiteral("refusing to listen on %1: tavrune-sim serves loopback only")
                     .arg(address.toString());
        return false;
    }
    if (!listener_.listen(address, port)) {
        *error = QStringLiteral("cannot listen on %1:%2: %3")
                     .arg(address.toString())
                     .arg(port)
                     .arg(listener_.errorString());
        return false;
    }
    return true;
}

quint16 HttpServer::port() const { return listener_.serverPort(); }
QHostAddress HttpServer::address() const { return listener_.serverAddress(); }
void HttpServer::close() { listener_.close(); }

void HttpServer::acceptConnections() {
    while (QTcpSocket* socket = listener_.nextPendingConnection()) {
        // Accepted peers are checked again; a non-loopback connection is aborted before any byte
        // is read.
        if (!socket->peerAddress().isLoopback()) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // The session parents itself to the server and takes ownership of the socket.
        new HttpSession(socket, this);
    }
}

void HttpServer::setWebSocketHandler(const QString& pathPrefix, WebSocketHandler handler) {
    // Every call adds a route, but one QWebSocketServer, created on first use, serves them all.
    wsRoutes_.push_back({pathPrefix, std::move(handler)});
    if (wsServer_) return;
    wsServer_ =
        new QWebSocketServer(QStringLiteral("tavrune-sim"), QWebSocketServer::NonSecureMode, this);
    connect(wsServer_, &QWebSocketServer::newConnection, this, [this] {
        while (wsServer_->hasPendingConnections()) {
            QWebSocket* ws = wsServer_->nextPendingConnection();
            // The peer port links the completed handshake back to the request stored by
            // handOverWebSocket, and take() uses the entry once. A socket with no entry gets a
            // default entry with an empty handler and is closed with the policy-violation code.
            const auto pending = pendingUpgrades_.take(ws->peerPort());
            if (!pending.handler) {
                ws->close(QWebSocketProtocol::CloseCodePolicyViolated);
                ws->deleteLater();
                continue;
            }
            if (logRequests_)
                qCInfo(lcHttp).noquote()
                    << "WS" << redactedTarget(pending.request) << "101 upgraded";
            // The handler receives ownership of ws.
            pending.handler(ws, pending.request);
        }
    });
}

bool HttpServer::wantsWebSocket(const HttpRequest& request, WebSocketHandler* handler) const {
    // Only a GET whose Upgrade header contains "websocket", in any case, qualifies.
    if (request.method != "GET" || !request.header("upgrade").toLower().contains("websocket"))
        return false;
    for (const WsRoute& r : wsRoutes_) {
        // Routes are tried in registration order and the test is a plain string prefix, so "/ws"
        // also matches "/wsx".
        if (request.path.startsWith(r.prefix)) {
            *handler = r.handler;
            return true;
        }
    }
    return false;
}

void HttpServer::handOverWebSocket(QTcpSocket* socket, const HttpRequest& request,
                                   const WebSocketHandler& handler) {
    const quint16 port = socket->peerPort();
    // Reparented to the server because the session that owned it deletes itself right after this
    // call.
    socket->setParent(this);
    pendingUpgrades_.insert(port, {request, handler});
    // If the socket is destroyed before the handshake completes, its entry is removed, so a later
    // connection from the same port cannot pick up the old request.
    connect(socket, &QObject::destroyed, this, [this, port] { pendingUpgrades_.remove(port); });
    // The handshake bytes were left unread in the socket, so the WebSocket server reads them
    // itself and emits newConnection when it completes.
    wsServer_->handleConnection(socket);
}

bool HttpServer::isLoopbackOrigin(const QByteArray& origin) {
    const QUrl url(QString::fromLatin1(origin));
    if (!url.isValid() || (url.scheme() != "http" && url.scheme() != "https") ||
        url.host().isEmpty())
        return false;
    if (!url.path().isEmpty() || url.hasQuery() || url.hasFragment() || !url.userInfo().isEmpty())
        return false;
    const QString host = url.host().toLower();
    if (host == "localhost" || host.endsWith(".localhost")) return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

bool HttpServer::isConsoleOrigin(const QByteArray& origin) {
    // The console origin is compared byte for byte; any other origin must pass the loopback test.
    return origin == "helmbay://app" || isLoopbackOrigin(origin);
}

bool HttpServer::isLoopbackHost(const QByteArray& hostHeader) {
    QString host = QString::fromLatin1(hostHeader.trimmed()).toLower();
    // Strips the port. A bracketed IPv6 literal keeps what is inside the brackets and allows only
    // ":port" after them. An unbracketed value with exactly one colon is cut at it, while several
    // colons leave it whole. So "[::1]:8080" becomes "::1", "localhost:8080" becomes "localhost",
    // and "::1" stays "::1".
    if (host.startsWith('[')) {
        const int close = host.indexOf(']');
        if (close < 0) return false;
        const QString rest = host.mid(close + 1);
        if (!rest.isEmpty() && !rest.startsWith(':')) return false;
        host = host.mid(1, close - 1);
    } else if (host.count(':') == 1) {
        host = host.left(host.indexOf(':'));
    }
    // ".localhost" is 10 characters, so the size check requires a label before it.
    if (host == "localhost" || (host.endsWith(".localhost") && host.size() > 10)) return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

QString HttpServer::redactedTarget(const HttpRequest& request) {
    static const QStringList secret = {"token",       "sig", "signature", "access_token",
                                       "accesstoken", "key", "password",  "auth"};
    QString out = request.path;
    const auto items = request.query.queryItems(QUrl::FullyDecoded);
    if (!items.isEmpty()) {
        QStringList parts;
        for (const auto& [name, value] : items) {
            // Names are compared case-insensitively. For example, "?Token=abc&page=2" logs as
            // "?Token=***&page=2". Values are shown decoded and are not re-encoded, so the result
            // is for reading only.
            const bool hide = secret.contains(name.toLower());
            parts << name + '=' + (hide ? QStringLiteral("***") : value);
        }
        out += '?' + parts.join('&');
    }
    return out;
}

void HttpServer::logRequest(const HttpRequest& request, int status, qint64 ms) {
    // Emitted even when logging is off. Status 0 marks a dropped connection and is logged as
    // "dropped".
    emit requestCompleted(request.method, request.path, status, ms);
    if (!logRequests_) return;
    qCInfo(lcHttp).noquote() << request.method << redactedTarget(request)
                             << (status ? QString::number(status) : QStringLiteral("dropped"))
                             << QStringLiteral("%1ms").arg(ms);
}

void HttpServer::dispatch(HttpRequest request, const ResponderPtr& responder) {
    const QByteArray host = request.header("host");
    // A request without a Host header passes; only a present, non-loopback name is refused.
    if (!host.isEmpty() && !isLoopbackHost(host)) {
        responder->respond(HttpResponse::error(
            421, "misdirected", "This service answers for loopback host names only."));
        return;
    }
    // CORS preflight: answered here for every path, only for the console's origins.
    const QByteArray origin = request.header("origin");
    // A preflight is an OPTIONS request carrying Access-Control-Request-Method. A plain OPTIONS
    // goes to the router like any other method. The allowed origin itself is added later by
    // HttpSession::send.
    if (request.method == "OPTIONS" && !request.header("access-control-request-method").isEmpty()) {
        if (!isConsoleOrigin(origin)) {
            responder->respond(HttpResponse::error(
                403, "forbidden_origin", "Only the console and loopback pages may call."));
            return;
        }
        HttpResponse r = HttpResponse::empty(204);
        r.setHeader("Access-Control-Allow-Methods", "GET, POST, PUT, DELETE, OPTIONS");
        const QByteArray asked = request.header("access-control-request-headers");
        // Requested headers are echoed back verbatim; otherwise a fixed default list is sent.
        r.setHeader(
            "Access-Control-Allow-Headers",
            asked.isEmpty() ? QByteArray("authorization, content-type, rid, st-auth-mode") : asked);
        r.setHeader("Access-Control-Max-Age", "600");
        responder->respond(r);
        return;
    }

    // Takes the request by value because find() writes params into it. It is used both directly
    // and from the delayed fault path.
    const auto runRoute = [this](HttpRequest req, const ResponderPtr& resp) {
        Handler handler;
        QByteArray allowed;
        switch (router_.find(&req, &handler, &allowed)) {
            case Router::Match::NotFound:
                resp->respond(HttpResponse::error(
                    404, "not_found", QStringLiteral("No such resource: %1").arg(req.path)));
                return;
            case Router::Match::WrongMethod: {
                HttpResponse r = HttpResponse::error(
                    405, "method_not_allowed",
                    QStringLiteral("%1 is not allowed here.").arg(QString::fromLatin1(req.method)));
                r.setHeader("Allow", allowed);
                resp->respond(r);
                return;
            }
            case Router::Match::Found:
                break;
        }
        // Only std::exception becomes a 500. If the handler already answered, respond() does
        // nothing and the client keeps the first answer.
        try {
            handler(req, resp);
        } catch (const std::exception& e) {
            qCWarning(lcHttp) << "handler failed:" << e.what();
            resp->respond(HttpResponse::error(500, "internal", "The simulator failed."));
        }
    };

    // The control endpoint itself is never subject to injected faults.
    std::optional<FaultRule> fault;
    if (!request.path.startsWith(QLatin1String("/_sim/")))
        fault = faults_.take(request.method, request.path);
    if (!fault) {
        runRoute(std::move(request), responder);
        return;
    }
    // The responder and the moved request are captured by value, so both outlive dispatch while a
    // delayed fault waits.
    const auto apply = [runRoute, responder, f = *fault, req = std::move(request)] {
        // Checked after any delay: if the client left meanwhile, nothing is sent or run.
        if (!responder->isOpen()) return;
        // Precedence is drop first, then a cut-off JSON body (status 200 unless set), then an
        // injected error status. A rule with none of these only delays the real route.
        if (f.drop) {
            responder->drop();
        } else if (f.malformed) {
            responder->respond(HttpResponse::text(f.status ? f.status : 200, "{\"success\": tru",
                                                  "application/json"));
        } else if (f.status) {
            responder->respond(HttpResponse::error(
                f.status, "injected", QStringLiteral("Injected failure (HTTP %1).").arg(f.status)));
        } else {
            runRoute(req, responder);
        }
    };
    // With this as the timer's context, a pending fault is discarded if the server is destroyed
    // first.
    if (fault->delayMs > 0)
        QTimer::singleShot(fault->delayMs, this, apply);
    else
        apply();
}

}  // namespace sim::http
