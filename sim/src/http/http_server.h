#pragma once

// A small HTTP/1.1 server on QTcpServer, split like this:
//
//   HttpServer   the listener; owns the router, the fault rules, the WebSocket hand-over and the
//                limits; creates one HttpSession per accepted connection.
//   HttpSession  one connection: parses requests one at a time (keep-alive, pipelined requests
//                wait their turn), answers through an HttpResponder, writes one answer at a time.
//   Router       method + path pattern ("/v1/device/{id}/status") or path prefix -> handler.
//   HttpResponder  handed to every handler as std::shared_ptr. The handler may answer at once or
//                keep the responder and answer later (long-polling); isOpen() tells whether the
//                connection still waits, onClosed() runs when it goes away unanswered.
//
// Everything runs on the thread of the HttpServer's event loop; nothing here is thread-safe.

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

#include "http/fault_rules.h"
#include "http/http_message.h"

class QTcpSocket;
class QWebSocket;
class QWebSocketServer;

namespace sim::http {

class HttpSession;

class HttpResponder {
public:
    // True while the connection is open and this request has not been answered.
    bool isOpen() const;
    bool isAnswered() const { return answered_; }
    // Sends the answer (CORS and connection headers are added by the session). A second call, or
    // a call after the connection closed, does nothing.
    void respond(HttpResponse response);
    // Closes the connection without answering (fault injection, abandoned long polls).
    void drop();
    // Runs once when the connection closes before an answer was sent.
    void onClosed(std::function<void()> callback);

    // A streamed answer instead of respond(): the head now, the body in write() calls, then
    // finish(). contentLength < 0 sends no Content-Length (the body then ends with the
    // connection). The connection closes after a streamed answer, also when finish() comes
    // before contentLength bytes were written (a cut body, for fault injection).
    bool startStream(int status, const QList<QPair<QByteArray, QByteArray>>& headers,
                     qint64 contentLength);
    // False once the connection is gone.
    bool write(const QByteArray& chunk);
    void finish();
    bool isStreaming() const;

    const HttpRequest& request() const { return request_; }

private:
    friend class HttpSession;
    HttpResponder(HttpSession* session, HttpRequest request);
    void connectionClosed();

    QPointer<HttpSession> session_;
    HttpRequest request_;
    bool answered_ = false;
    bool closed_ = false;
    bool streaming_ = false;
    std::vector<std::function<void()>> closedCallbacks_;
};

using ResponderPtr = std::shared_ptr<HttpResponder>;
using Handler = std::function<void(const HttpRequest&, const ResponderPtr&)>;
// Called with a WebSocket that completed its handshake; the receiver owns it.
using WebSocketHandler = std::function<void(QWebSocket*, const HttpRequest&)>;

class Router {
public:
    // pattern: "/account/v1/device/{id}/status"; {name} matches one non-empty path segment and
    // lands in HttpRequest::params. method "*" matches every method.
    void route(const QByteArray& method, const QString& pattern, Handler handler);
    // Every path equal to prefix or below it ("/storage" matches "/storage/a/b"). Longest
    // prefix wins; exact routes are tried first.
    void routePrefix(const QString& prefix, Handler handler);

    enum class Match { Found, NotFound, WrongMethod };
    // Finds the handler, fills request->params. On WrongMethod, *allowed lists the methods.
    Match find(HttpRequest* request, Handler* handler, QByteArray* allowed) const;

private:
    struct Route {
        QByteArray method;
        QStringList segments;
        Handler handler;
    };
    struct PrefixRoute {
        QString prefix;
        Handler handler;
    };
    std::vector<Route> routes_;
    std::vector<PrefixRoute> prefixes_;
};

struct HttpLimits {
    int maxHeaderBytes = 16 * 1024;     // request line + headers; more answers 431
    qint64 maxBodyBytes = 1024 * 1024;  // more answers 413
    int idleTimeoutMs = 65'000;         // keep-alive connections without a request
    int requestTimeoutMs = 30'000;      // a request that does not arrive completely
};

class HttpServer : public QObject {
    Q_OBJECT
public:
    explicit HttpServer(QObject* parent = nullptr);
    ~HttpServer() override;

    // Listens on a loopback address only; false (with *error) for anything else.
    bool listen(const QHostAddress& address, quint16 port, QString* error);
    quint16 port() const;
    QHostAddress address() const;
    void close();

    Router& router() { return router_; }
    void route(const QByteArray& method, const QString& pattern, Handler handler) {
        router_.route(method, pattern, std::move(handler));
    }
    void routePrefix(const QString& prefix, Handler handler) {
        router_.routePrefix(prefix, std::move(handler));
    }
    // A request with "Upgrade: websocket" whose path starts with pathPrefix is handed to a
    // QWebSocketServer in non-listening mode; on a completed handshake handler gets the socket.
    void setWebSocketHandler(const QString& pathPrefix, WebSocketHandler handler);

    FaultRules& faults() { return faults_; }
    HttpLimits& limits() { return limits_; }

    // One line per request on the log; on by default.
    void setRequestLogging(bool on) { logRequests_ = on; }
    bool requestLogging() const { return logRequests_; }

    // Number of open connections (HTTP sessions; upgraded sockets are no longer counted).
    int sessionCount() const { return sessionCount_; }

    // Whether an Origin header value is a loopback origin (http or https on this machine).
    static bool isLoopbackOrigin(const QByteArray& origin);
    // Whether CORS answers may name an origin: a loopback origin, or the page of the desktop
    // console, which the Shell serves as helmbay://app.
    static bool isConsoleOrigin(const QByteArray& origin);
    // Whether a Host header names this machine (127.0.0.1, [::1], localhost, *.localhost), with
    // or without a port. Other names are refused (421), so a page whose domain is rebound to
    // 127.0.0.1 cannot talk to the service as its own origin.
    static bool isLoopbackHost(const QByteArray& host);
    // The request path and query with secrets (token, sig, ...) replaced by "***".
    static QString redactedTarget(const HttpRequest& request);

signals:
    void requestCompleted(const QByteArray& method, const QString& path, int status, qint64 ms);

private:
    friend class HttpSession;
    void acceptConnections();
    void dispatch(HttpRequest request, const ResponderPtr& responder);
    bool wantsWebSocket(const HttpRequest& request, WebSocketHandler* handler) const;
    void handOverWebSocket(QTcpSocket* socket, const HttpRequest& request,
                           const WebSocketHandler& handler);
    void logRequest(const HttpRequest& request, int status, qint64 ms);

    QTcpServer listener_;
    Router router_;
    FaultRules faults_;
    HttpLimits limits_;
    bool logRequests_ = true;
    int sessionCount_ = 0;
    struct WsRoute {
        QString prefix;
        WebSocketHandler handler;
    };
    std::vector<WsRoute> wsRoutes_;
    QWebSocketServer* wsServer_ = nullptr;
    struct PendingUpgrade {
        HttpRequest request;
        WebSocketHandler handler;
    };
    QHash<quint16, PendingUpgrade> pendingUpgrades_;  // by the peer's port
};

}  // namespace sim::http
