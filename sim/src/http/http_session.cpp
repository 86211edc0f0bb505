/*
 * Runs one accepted connection. It reads requests one at a time from the socket buffer, hands each
 * to HttpServer::dispatch through a new HttpResponder held in current_, and writes its answer
 * before reading the next. While current_ is set, further bytes stay in the socket, so pipelined
 * requests wait; send() then re-arms the timer and schedules processInput again. closing_ stops
 * further reading and writing once the connection is ending. A WebSocket upgrade detaches the
 * socket and deletes the session.
 */
#include "http/http_session.h"

#include <QTcpSocket>

#include "http/http_server.h"
#include "http/request_parser.h"

namespace sim::http {

HttpSession::HttpSession(QTcpSocket* socket, HttpServer* server)
    : QObject(server), socket_(socket), server_(server) {
    socket_->setParent(this);
    const HttpLimits& limits = server_->limits();
    // Caps the buffer at one maximal head, its blank line and one maximal body. With the defaults
    // this is 16384 + 4 + 1048576 = 1064964 bytes.
    socket_->setReadBufferSize(limits.maxHeaderBytes + 4 + limits.maxBodyBytes);
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, [this] {
        if (current_) return;  // a held answer is the handler's business
        // Buffered bytes mean a request started but never completed, so it gets a 408 and the
        // connection closes. An empty buffer means a quiet keep-alive connection, which is closed
        // without an answer.
        if (socket_->bytesAvailable() > 0) {
            HttpRequest partial;
            partial.peer = socket_->peerAddress();
            fail(408, "The request did not arrive in time.", partial);
        } else {
            closeConnection();
        }
    });
    connect(socket_, &QTcpSocket::readyRead, this, &HttpSession::processInput);
    connect(socket_, &QTcpSocket::disconnected, this, [this] {
        // Marks the responder closed, which runs its onClosed callbacks if it was unanswered.
        // Handlers holding the shared_ptr keep the responder alive, but it can no longer reach the
        // session.
        closing_ = true;
        if (current_) current_->connectionClosed();
        current_.reset();
        deleteLater();
    });
    ++server_->sessionCount_;
    armTimer();
    // Bytes already buffered before readyRead was connected are processed now.
    if (socket_->bytesAvailable() > 0) processInput();
}

HttpSession::~HttpSession() {
    --server_->sessionCount_;
    // Also covers deletion by the server's destructor, where no disconnected signal has run.
    if (current_) current_->connectionClosed();
}

// With nothing buffered, the idle timeout restarts and the request clock resets. With bytes
// buffered, the request timeout counts from when bytes were first seen, so a slow trickle still
// hits it. For example, a 30000 ms limit with 12000 ms elapsed gives an 18000 ms timer; past 30000
// it clamps to 0.
void HttpSession::armTimer() {
    const HttpLimits& limits = server_->limits();
    if (socket_->bytesAvailable() <= 0) {
        requestArriving_.invalidate();
        timer_.start(limits.idleTimeoutMs);
        return;
    }
    if (!requestArriving_.isValid()) requestArriving_.start();
    timer_.start(
        static_cast<int>(qMax<qint64>(0, limits.requestTimeoutMs - requestArriving_.elapsed())));
}

void HttpSession::processInput() {
    // Cleared first so that a later send() can queue another run.
    processScheduled_ = false;
    if (current_ || closing_) return;
    const HttpLimits& limits = server_->limits();

    // Tolerate empty lines between requests.
    while (socket_->bytesAvailable() > 0) {
        const QByteArray first = socket_->peek(2);
        if (first.startsWith("\r\n"))
            socket_->read(2);
        else if (first.startsWith('\n'))
            socket_->read(1);
        else
            break;
    }
    const qint64 available = socket_->bytesAvailable();
    if (available <= 0) {
        armTimer();
        return;
    }
    // Peeks without consuming, so an incomplete head is parsed again from the start on the next
    // readyRead.
    const QByteArray head = socket_->peek(limits.maxHeaderBytes + 4);
    const int end = head.indexOf("\r\n\r\n");
    HttpRequest request;
    request.peer = socket_->peerAddress();
    request.peerPort = socket_->peerPort();
    if (end < 0) {
        // No blank line within the limit means the head is too large; a shorter buffer means it is
        // still arriving.
        if (head.size() >= limits.maxHeaderBytes) {
            fail(431, "The request head is too large.", request);
            return;
        }
        armTimer();
        return;
    }

    if (auto problem = parseRequestHead(head.left(end), &request)) {
        fail(problem->status, problem->message, request);
        return;
    }

    WebSocketHandler wsHandler;
    if (server_->wantsWebSocket(request, &wsHandler)) {
        // Checked here because an upgrade never reaches dispatch.
        if (!HttpServer::isLoopbackHost(request.header("host"))) {
            fail(421, "This service answers for loopback host names only.", request);
            return;
        }
        // Hand the socket over with the handshake still unread; WebSocket frames have limits of
        // their own.
        timer_.stop();
        // Removes the cap so the WebSocket layer can buffer frames as it needs.
        socket_->setReadBufferSize(0);
        closing_ = true;
        // Detaches this session's handlers from the socket it gives away. socket_ is nulled so
        // that send and closeConnection no longer touch it.
        socket_->disconnect(this);
        QTcpSocket* socket = socket_;
        socket_ = nullptr;
        server_->handOverWebSocket(socket, request, wsHandler);
        deleteLater();
        return;
    }

    const auto length = announcedBodyLength(request);
    if (const auto* problem = std::get_if<RequestProblem>(&length)) {
        fail(problem->status, problem->message, request);
        return;
    }
    const qint64 contentLength = std::get<qint64>(length);
    const qint64 headBytes = end + 4;
    if (contentLength > limits.maxBodyBytes) {
        // Only the head is consumed; the 413 answer closes the connection, so the unread body is
        // never parsed.
        socket_->read(headBytes);
        fail(413, "The request body is too large.", request);
        return;
    }
    // The whole body must be buffered before dispatch, so handlers always see a complete body.
    if (available < headBytes + contentLength) {
        armTimer();
        return;
    }
    socket_->read(headBytes);
    request.body = socket_->read(contentLength);
    timer_.stop();
    requestArriving_.invalidate();

    const QByteArray connection = request.header("connection").toLower();
    // HTTP/1.0 closes unless keep-alive is asked for, and HTTP/1.1 stays open unless close is
    // asked for. These are substring tests, so "keep-alive, Upgrade" counts as keep-alive.
    closeAfterAnswer_ = request.version == "HTTP/1.0" ? !connection.contains("keep-alive")
                                                      : connection.contains("close");
    started_.start();
    // The session keeps one reference and the handler gets another, so a held long poll keeps the
    // responder alive.
    current_ = std::shared_ptr<HttpResponder>(new HttpResponder(this, request));
    const auto responder = current_;
    server_->dispatch(std::move(request), responder);
}

void HttpSession::send(HttpResponder* responder, HttpResponse response) {
    // Answers from any responder other than the current one are ignored, so a stale responder
    // cannot write into a later exchange.
    if (!current_ || current_.get() != responder || closing_ || !socket_) return;
    const HttpRequest& request = responder->request();
    const QByteArray origin = request.header("origin");
    // The Origin is echoed only for console origins, with Vary so that caches key on it.
    if (!origin.isEmpty() && HttpServer::isConsoleOrigin(origin)) {
        response.setHeader("Access-Control-Allow-Origin", origin);
        response.setHeader("Access-Control-Allow-Credentials", "true");
        response.setHeader("Vary", "Origin");
    }
    // A handler's own Cache-Control wins.
    if (response.headerValue("Cache-Control").isEmpty())
        response.setHeader("Cache-Control", "no-store");
    // HEAD, 204, 304 and 1xx responses send no body. HEAD and 304 still announce the
    // Content-Length of the body they would have had.
    const bool noBody = request.method == "HEAD" || response.status == 204 ||
                        response.status == 304 || response.status < 200;
    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' +
                     reasonPhrase(response.status) + "\r\n";
    for (const auto& h : response.headers) out += h.first + ": " + h.second + "\r\n";
    if (response.status != 204 && response.status >= 200)
        out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    out += closeAfterAnswer_ ? "Connection: close\r\n" : "Connection: keep-alive\r\n";
    out += "\r\n";
    if (!noBody) out += response.body;
    socket_->write(out);
    server_->logRequest(request, response.status, started_.elapsed());

    // Reset before reading on, so the next request may start.
    current_.reset();
    if (closeAfterAnswer_) {
        closeConnection();
        return;
    }
    armTimer();
    if (socket_->bytesAvailable() > 0 && !processScheduled_) {
        // Continue with a pipelined request from the event loop, not from inside the handler.
        processScheduled_ = true;
        QMetaObject::invokeMethod(this, &HttpSession::processInput, Qt::QueuedConnection);
    }
}

void HttpSession::startStream(HttpResponder* responder, int status,
                              const QList<QPair<QByteArray, QByteArray>>& headers,
                              qint64 contentLength) {
    // Streamed answers always close the connection, and the timer stops so that neither timeout
    // cuts a slow stream. Unlike send(), no CORS or other headers are added beyond those given.
    if (!current_ || current_.get() != responder || closing_ || !socket_) return;
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    for (const auto& h : headers) out += h.first + ": " + h.second + "\r\n";
    if (contentLength >= 0) out += "Content-Length: " + QByteArray::number(contentLength) + "\r\n";
    out += "Cache-Control: no-store\r\nConnection: close\r\n\r\n";
    closeAfterAnswer_ = true;
    timer_.stop();
    socket_->write(out);
    // Kept for the log line that finishStream writes.
    streamStatus_ = status;
}

void HttpSession::writeStream(HttpResponder* responder, const QByteArray& chunk) {
    if (!current_ || current_.get() != responder || closing_ || !socket_) return;
    socket_->write(chunk);
}

void HttpSession::finishStream(HttpResponder* responder) {
    // Does not check closing_, so a stream that ends after the peer left is still logged and
    // released.
    if (!current_ || current_.get() != responder || !socket_) return;
    server_->logRequest(responder->request(), streamStatus_, started_.elapsed());
    current_.reset();
    closeConnection();
}

void HttpSession::drop(HttpResponder* responder) {
    if (!current_ || current_.get() != responder || !socket_) return;
    // Logged with status 0. abort() discards unsent output, and the session deletes itself.
    server_->logRequest(responder->request(), 0, started_.elapsed());
    current_.reset();
    closing_ = true;
    socket_->abort();
    deleteLater();
}

// Used for errors found before any handler runs. "-" fills the log line when the method or path
// was never parsed. Each answer uses the code "bad_request", whatever the status, and the
// connection closes afterwards.
void HttpSession::fail(int status, const QString& message, const HttpRequest& partial) {
    HttpRequest request = partial;
    if (request.method.isEmpty()) request.method = "-";
    if (request.path.isEmpty()) request.path = "-";
    closeAfterAnswer_ = true;
    started_.start();
    current_ = std::shared_ptr<HttpResponder>(new HttpResponder(this, request));
    send(current_.get(), HttpResponse::error(status, "bad_request", message));
}

void HttpSession::closeConnection() {
    if (!socket_ || closing_) return;
    closing_ = true;
    timer_.stop();
    // Pending output is written before the close. The session is deleted here only if the socket
    // is already unconnected; otherwise the disconnected handler deletes it.
    socket_->disconnectFromHost();
    if (socket_->state() == QAbstractSocket::UnconnectedState) deleteLater();
}

}  // namespace sim::http
