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
    : QObject(server), m_socket(socket), m_server(server) {
    m_socket->setParent(this);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        if (m_current) return;  // a held answer is the handler's business
        if (m_socket->bytesAvailable() > 0) {
            HttpRequest partial;
            partial.peer = m_socket->peerAddress();
            fail(408, "The request did not arrive in time.", partial);
        } else {
            closeConnection();
        }
    });
    connect(m_socket, &QTcpSocket::readyRead, this, &HttpSession::processInput);
    connect(m_socket, &QTcpSocket::disconnected, this, [this] {
        m_closing = true;
        if (m_current) m_current->connectionClosed();
        m_current.reset();
        deleteLater();
    });
    ++m_server->m_sessionCount;
    armTimer();
    if (m_socket->bytesAvailable() > 0) processInput();
}

HttpSession::~HttpSession() {
    --m_server->m_sessionCount;
    if (m_current) m_current->connectionClosed();
}

void HttpSession::armTimer() {
    const HttpLimits& limits = m_server->limits();
    m_timer.start(m_socket->bytesAvailable() > 0 ? limits.requestTimeoutMs : limits.idleTimeoutMs);
}

void HttpSession::processInput() {
    m_processScheduled = false;
    if (m_current || m_closing) return;
    const HttpLimits& limits = m_server->limits();

    // Tolerate empty lines between requests.
    while (m_socket->bytesAvailable() > 0) {
        const QByteArray first = m_socket->peek(2);
        if (first.startsWith("\r\n"))
            m_socket->read(2);
        else if (first.startsWith('\n'))
            m_socket->read(1);
        else
            break;
    }
    const qint64 available = m_socket->bytesAvailable();
    if (available <= 0) {
        armTimer();
        return;
    }
    const QByteArray head = m_socket->peek(limits.maxHeaderBytes + 4);
    const int end = head.indexOf("\r\n\r\n");
    HttpRequest request;
    request.peer = m_socket->peerAddress();
    request.peerPort = m_socket->peerPort();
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
    if (m_server->wantsWebSocket(request, &wsHandler)) {
        if (!HttpServer::isLoopbackHost(request.header("host"))) {
            fail(421, "This service answers for loopback host names only.", request);
            return;
        }
        // Hand the socket over with the handshake still unread.
        m_timer.stop();
        m_closing = true;
        m_socket->disconnect(this);
        QTcpSocket* socket = m_socket;
        m_socket = nullptr;
        m_server->handOverWebSocket(socket, request, wsHandler);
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
        m_socket->read(headBytes);
        fail(413, "The request body is too large.", request);
        return;
    }
    if (available < headBytes + contentLength) {
        armTimer();
        return;
    }
    m_socket->read(headBytes);
    request.body = m_socket->read(contentLength);
    m_timer.stop();

    const QByteArray connection = request.header("connection").toLower();
    m_closeAfterAnswer = request.version == "HTTP/1.0" ? !connection.contains("keep-alive")
                                                       : connection.contains("close");
    m_started.start();
    m_current = std::shared_ptr<HttpResponder>(new HttpResponder(this, request));
    const auto responder = m_current;
    m_server->dispatch(std::move(request), responder);
}

void HttpSession::send(HttpResponder* responder, HttpResponse response) {
    if (!m_current || m_current.get() != responder || m_closing || !m_socket) return;
    const HttpRequest& request = responder->request();
    const QByteArray origin = request.header("origin");
    if (!origin.isEmpty() && HttpServer::isLoopbackOrigin(origin)) {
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
    out += m_closeAfterAnswer ? "Connection: close\r\n" : "Connection: keep-alive\r\n";
    out += "\r\n";
    if (!noBody) out += response.body;
    m_socket->write(out);
    m_server->logRequest(request, response.status, m_started.elapsed());

    m_current.reset();
    if (m_closeAfterAnswer) {
        closeConnection();
        return;
    }
    armTimer();
    if (m_socket->bytesAvailable() > 0 && !m_processScheduled) {
        // Continue with a pipelined request from the event loop, not from inside the handler.
        m_processScheduled = true;
        QMetaObject::invokeMethod(this, &HttpSession::processInput, Qt::QueuedConnection);
    }
}

void HttpSession::drop(HttpResponder* responder) {
    if (!m_current || m_current.get() != responder || !m_socket) return;
    m_server->logRequest(responder->request(), 0, m_started.elapsed());
    m_current.reset();
    m_closing = true;
    m_socket->abort();
    deleteLater();
}

void HttpSession::fail(int status, const QString& message, const HttpRequest& partial) {
    HttpRequest request = partial;
    if (request.method.isEmpty()) request.method = "-";
    if (request.path.isEmpty()) request.path = "-";
    m_closeAfterAnswer = true;
    m_started.start();
    m_current = std::shared_ptr<HttpResponder>(new HttpResponder(this, request));
    send(m_current.get(), HttpResponse::error(status, "bad_request", message));
}

void HttpSession::closeConnection() {
    if (!m_socket || m_closing) return;
    m_closing = true;
    m_timer.stop();
    m_socket->disconnectFromHost();
    if (m_socket->state() == QAbstractSocket::UnconnectedState) deleteLater();
}

}  // namespace sim::http
