#include "http/http_session.h"

#include <QTcpSocket>
#include <QUrl>

#include "http/http_server.h"

namespace sim::http {

namespace {

bool isToken(const QByteArray& s) {
    if (s.isEmpty()) return false;
    for (char c : s) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                        (c >= '0' && c <= '9') || QByteArray("!#$%&'*+-.^_`|~").contains(c);
        if (!ok) return false;
    }
    return true;
}

}  // namespace

HttpSession::HttpSession(QTcpSocket* socket, HttpServer* server)
    : QObject(server), socket_(socket), server_(server) {
    socket_->setParent(this);
    const HttpLimits& limits = server_->limits();
    socket_->setReadBufferSize(limits.maxHeaderBytes + 4 + limits.maxBodyBytes);
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, [this] {
        if (current_) return;  // a held answer is the handler's business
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
        closing_ = true;
        if (current_) current_->connectionClosed();
        current_.reset();
        deleteLater();
    });
    ++server_->sessionCount_;
    armTimer();
    if (socket_->bytesAvailable() > 0) processInput();
}

HttpSession::~HttpSession() {
    --server_->sessionCount_;
    if (current_) current_->connectionClosed();
}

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
    const QByteArray head = socket_->peek(limits.maxHeaderBytes + 4);
    const int end = head.indexOf("\r\n\r\n");
    HttpRequest request;
    request.peer = socket_->peerAddress();
    request.peerPort = socket_->peerPort();
    if (end < 0) {
        if (head.size() >= limits.maxHeaderBytes) {
            fail(431, "The request head is too large.", request);
            return;
        }
        armTimer();
        return;
    }

    const QList<QByteArray> lines = head.left(end).split('\n');
    const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    if (requestLine.size() != 3 || !isToken(requestLine[0]) ||
        !requestLine[2].startsWith("HTTP/1.")) {
        fail(400, "The request line is not HTTP/1.x.", request);
        return;
    }
    request.method = requestLine[0];
    request.version = requestLine[2];
    const QByteArray target = requestLine[1];
    if (!target.startsWith('/')) {
        fail(400, "The request target must be an absolute path.", request);
        return;
    }
    const int q = target.indexOf('?');
    request.rawPath = q < 0 ? target : target.left(q);
    request.path = QUrl::fromPercentEncoding(request.rawPath);
    if (q >= 0) {
        // '+' stands for a space in form-encoded queries.
        QByteArray query = target.mid(q + 1);
        query.replace('+', "%20");
        request.query = QUrlQuery(QString::fromLatin1(query));
    }
    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].endsWith('\r') ? lines[i].chopped(1) : lines[i];
        const int colon = line.indexOf(':');
        if (colon <= 0 || line.startsWith(' ') || line.startsWith('\t') ||
            !isToken(line.left(colon))) {
            fail(400, "A request header is malformed.", request);
            return;
        }
        const QByteArray name = line.left(colon).toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (request.headers.contains(name))
            request.headers[name] += ", " + value;
        else
            request.headers.insert(name, value);
    }

    WebSocketHandler wsHandler;
    if (server_->wantsWebSocket(request, &wsHandler)) {
        if (!HttpServer::isLoopbackHost(request.header("host"))) {
            fail(421, "This service answers for loopback host names only.", request);
            return;
        }
        // Hand the socket over with the handshake still unread; WebSocket frames have limits of
        // their own.
        timer_.stop();
        socket_->setReadBufferSize(0);
        closing_ = true;
        socket_->disconnect(this);
        QTcpSocket* socket = socket_;
        socket_ = nullptr;
        server_->handOverWebSocket(socket, request, wsHandler);
        deleteLater();
        return;
    }

    if (!request.header("transfer-encoding").isEmpty()) {
        fail(411, "Send the body with a Content-Length.", request);
        return;
    }
    qint64 contentLength = 0;
    if (request.headers.contains("content-length")) {
        bool ok = false;
        contentLength = request.header("content-length").toLongLong(&ok);
        if (!ok || contentLength < 0) {
            fail(400, "Content-Length is not a number.", request);
            return;
        }
    }
    const qint64 headBytes = end + 4;
    if (contentLength > limits.maxBodyBytes) {
        socket_->read(headBytes);
        fail(413, "The request body is too large.", request);
        return;
    }
    if (available < headBytes + contentLength) {
        armTimer();
        return;
    }
    socket_->read(headBytes);
    request.body = socket_->read(contentLength);
    timer_.stop();
    requestArriving_.invalidate();

    const QByteArray connection = request.header("connection").toLower();
    closeAfterAnswer_ = request.version == "HTTP/1.0" ? !connection.contains("keep-alive")
                                                      : connection.contains("close");
    started_.start();
    current_ = std::shared_ptr<HttpResponder>(new HttpResponder(this, request));
    const auto responder = current_;
    server_->dispatch(std::move(request), responder);
}

void HttpSession::send(HttpResponder* responder, HttpResponse response) {
    if (!current_ || current_.get() != responder || closing_ || !socket_) return;
    const HttpRequest& request = responder->request();
    const QByteArray origin = request.header("origin");
    if (!origin.isEmpty() && HttpServer::isConsoleOrigin(origin)) {
        response.setHeader("Access-Control-Allow-Origin", origin);
        response.setHeader("Access-Control-Allow-Credentials", "true");
        response.setHeader("Vary", "Origin");
    }
    if (response.headerValue("Cache-Control").isEmpty())
        response.setHeader("Cache-Control", "no-store");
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
    if (!current_ || current_.get() != responder || closing_ || !socket_) return;
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    for (const auto& h : headers) out += h.first + ": " + h.second + "\r\n";
    if (contentLength >= 0) out += "Content-Length: " + QByteArray::number(contentLength) + "\r\n";
    out += "Cache-Control: no-store\r\nConnection: close\r\n\r\n";
    closeAfterAnswer_ = true;
    timer_.stop();
    socket_->write(out);
    streamStatus_ = status;
}

void HttpSession::writeStream(HttpResponder* responder, const QByteArray& chunk) {
    if (!current_ || current_.get() != responder || closing_ || !socket_) return;
    socket_->write(chunk);
}

void HttpSession::finishStream(HttpResponder* responder) {
    if (!current_ || current_.get() != responder || !socket_) return;
    server_->logRequest(responder->request(), streamStatus_, started_.elapsed());
    current_.reset();
    closeConnection();
}

void HttpSession::drop(HttpResponder* responder) {
    if (!current_ || current_.get() != responder || !socket_) return;
    server_->logRequest(responder->request(), 0, started_.elapsed());
    current_.reset();
    closing_ = true;
    socket_->abort();
    deleteLater();
}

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
    socket_->disconnectFromHost();
    if (socket_->state() == QAbstractSocket::UnconnectedState) deleteLater();
}

}  // namespace sim::http
