#include "hub/engine_io_server.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QWebSocket>

Q_LOGGING_CATEGORY(lcEngine, "sim.hub.engine")

namespace sim::hub {

namespace {

enum EngineErrorCode {
    kTransportUnknown = 0,
    kUnknownSid = 1,
    kBadHandshakeMethod = 2,
    kBadRequest = 3,
    kUnsupportedProtocolVersion = 5,
};

QString newSid() {
    // 15 random bytes -> 20 URL-safe characters, as long as the usual ids.
    QByteArray raw(15, Qt::Uninitialized);
    QRandomGenerator::system()->generate(raw.begin(), raw.end());
    return QString::fromLatin1(raw.toBase64(QByteArray::Base64UrlEncoding));
}

http::HttpResponse payloadResponse(const QByteArray& body) {
    return http::HttpResponse::text(200, body, "text/plain; charset=UTF-8");
}

}  // namespace

http::HttpResponse engineError(int code) {
    static const char* messages[] = {
        "Transport unknown", "Session ID unknown", "Bad handshake method",
        "Bad request",       "Forbidden",          "Unsupported protocol version"};
    const QJsonObject body{{"code", code},
                           {"message", QString::fromLatin1(messages[qBound(0, code, 5)])}};
    http::HttpResponse r;
    r.status = code == 4 ? 403 : 400;
    r.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    r.setHeader("Content-Type", "application/json");
    return r;
}

// ---- EngineSocket ---------------------------------------------------------------------------

EngineSocket::EngineSocket(EngineIoServer* server, QString id, QString peer,
                           const EngineOptions& options)
    : QObject(server),
      m_server(server),
      m_id(std::move(id)),
      m_peer(std::move(peer)),
      m_options(options) {
    m_pingTimer.setSingleShot(true);
    m_pongTimer.setSingleShot(true);
    m_upgradeTimer.setSingleShot(true);
    connect(&m_pingTimer, &QTimer::timeout, this, [this] {
        sendPacket(eio::Packet::text(eio::PacketType::Ping));
        m_pongTimer.start(m_options.pingTimeoutMs);
    });
    connect(&m_pongTimer, &QTimer::timeout, this, [this] { finish("ping timeout", false); });
    connect(&m_upgradeTimer, &QTimer::timeout, this, [this] {
        if (m_probe) m_probe->abort();
    });
}

void EngineSocket::sendMessage(const eio::Packet& packet) {
    eio::Packet p = packet;
    p.type = eio::PacketType::Message;
    sendPacket(p);
}

void EngineSocket::sendMessages(const QList<eio::Packet>& packets) {
    for (const eio::Packet& p : packets) sendMessage(p);
}

qint64 EngineSocket::pendingBytes() const {
    if (m_transport == Transport::WebSocket && m_ws) return m_ws->bytesToWrite();
    return m_bufferBytes;
}

void EngineSocket::close(const QString& reason) { finish(reason, true); }

void EngineSocket::drop(const QString& reason) { finish(reason, false); }

void EngineSocket::sendPacket(const eio::Packet& packet) {
    if (!m_open) return;
    if (m_transport == Transport::WebSocket) {
        writeWebSocket(packet);
        return;
    }
    m_buffer.append(packet);
    m_bufferBytes += eio::encodedPayloadSize(packet) + 1;
    scheduleFlush();
}

void EngineSocket::writeWebSocket(const eio::Packet& packet) {
    if (!m_ws) return;
    if (packet.binary)
        m_ws->sendBinaryMessage(packet.data);
    else
        m_ws->sendTextMessage(QString::fromUtf8(eio::encodeTextFrame(packet)));
}

void EngineSocket::scheduleFlush() {
    // Packets sent in one turn of the event loop leave in one poll answer.
    if (m_flushScheduled) return;
    m_flushScheduled = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_flushScheduled = false;
            flushPoll();
        },
        Qt::QueuedConnection);
}

void EngineSocket::flushPoll() {
    if (!m_open || m_buffer.isEmpty() || !m_poll || !m_poll->isOpen()) return;
    QList<eio::Packet> packets;
    packets.swap(m_buffer);
    m_bufferBytes = 0;
    answerPoll(packets);
}

void EngineSocket::answerPoll(const QList<eio::Packet>& packets) {
    http::ResponderPtr poll = std::move(m_poll);
    m_poll.reset();
    if (poll) poll->respond(payloadResponse(eio::encodePayload(packets)));
}

void EngineSocket::handlePoll(const http::HttpRequest&, const http::ResponderPtr& responder) {
    if (m_lingering) {
        if (!m_closingBatches.isEmpty())
            responder->respond(payloadResponse(eio::encodePayload(m_closingBatches.takeFirst())));
        else
            responder->respond(engineError(kUnknownSid));
        if (m_closingBatches.isEmpty()) release();
        return;
    }
    if (m_poll && m_poll->isOpen()) {
        // Two polls at once: the client is confused or hostile; end the connection.
        responder->respond(engineError(kBadRequest));
        fail("overlapping poll");
        return;
    }
    m_poll = responder;
    QPointer<EngineSocket> self(this);
    std::weak_ptr<http::HttpResponder> weak = responder;
    responder->onClosed([self, weak] {
        if (!self || !self->m_open) return;
        if (self->m_poll && self->m_poll == weak.lock()) {
            self->m_poll.reset();
            self->finish("transport error", false);
        }
    });
    if (m_probe && m_probe->property("probed").toBool()) {
        // Upgrading: release the client's poll so that it can pause polling.
        m_buffer.append(eio::Packet::text(eio::PacketType::Noop));
        flushPoll();
        return;
    }
    flushPoll();
}

void EngineSocket::handlePollData(const http::HttpRequest& request,
                                  const http::ResponderPtr& responder) {
    if (!m_open) {
        responder->respond(http::HttpResponse::text(200, "ok", "text/html"));
        return;
    }
    if (request.body.size() > m_options.maxPayload) {
        http::HttpResponse r = engineError(kBadRequest);
        r.status = 413;
        responder->respond(r);
        fail("payload too large");
        return;
    }
    const auto packets = eio::decodePayload(request.body);
    if (!packets) {
        responder->respond(engineError(kBadRequest));
        fail("parse error");
        return;
    }
    responder->respond(http::HttpResponse::text(200, "ok", "text/html"));
    QPointer<EngineSocket> self(this);
    for (const eio::Packet& p : *packets) {
        if (!self || !m_open) return;
        receive(p);
    }
}

void EngineSocket::receive(const eio::Packet& packet) {
    switch (packet.type) {
        case eio::PacketType::Pong:
            m_pongTimer.stop();
            schedulePing();
            return;
        case eio::PacketType::Message:
            if (packet.binary)
                emit binaryMessage(packet.data);
            else
                emit textMessage(packet.data);
            return;
        case eio::PacketType::Close:
            finish("transport close", false);
            return;
        case eio::PacketType::Noop:
        case eio::PacketType::Ping:
            return;
        case eio::PacketType::Open:
        case eio::PacketType::Upgrade:
            fail("parse error");
            return;
    }
}

void EngineSocket::attachWebSocket(QWebSocket* ws) {
    m_ws = ws;
    ws->setParent(this);
    ws->setMaxAllowedIncomingMessageSize(static_cast<quint64>(m_options.maxPayload));
    connect(ws, &QWebSocket::textMessageReceived, this, [this](const QString& text) {
        const auto packet = eio::decodeTextFrame(text.toUtf8());
        if (!packet) {
            fail("parse error");
            return;
        }
        receive(*packet);
    });
    connect(ws, &QWebSocket::binaryMessageReceived, this,
            [this](const QByteArray& bytes) { receive(eio::decodeBinaryFrame(bytes)); });
    connect(ws, &QWebSocket::disconnected, this, [this] { finish("transport close", false); });
}

void EngineSocket::beginUpgrade(QWebSocket* ws) {
    m_probe = ws;
    ws->setParent(this);
    ws->setMaxAllowedIncomingMessageSize(static_cast<quint64>(m_options.maxPayload));
    m_upgradeTimer.start(m_options.upgradeTimeoutMs);
    connect(ws, &QWebSocket::disconnected, this, [this, ws] {
        if (m_probe == ws) {
            m_probe = nullptr;
            m_upgradeTimer.stop();
        }
        ws->deleteLater();
    });
    connect(ws, &QWebSocket::textMessageReceived, this, [this, ws](const QString& text) {
        if (m_probe != ws) return;
        if (text == QLatin1String("2probe") && !ws->property("probed").toBool()) {
            ws->setProperty("probed", true);
            ws->sendTextMessage(QStringLiteral("3probe"));
            if (m_poll && m_poll->isOpen()) {
                m_buffer.append(eio::Packet::text(eio::PacketType::Noop));
                flushPoll();
            }
            return;
        }
        if (text == QLatin1String("5") && ws->property("probed").toBool()) {
            m_upgradeTimer.stop();
            disconnect(ws, nullptr, this, nullptr);
            m_probe = nullptr;
            m_transport = Transport::WebSocket;
            if (m_poll && m_poll->isOpen()) answerPoll({eio::Packet::text(eio::PacketType::Noop)});
            attachWebSocket(ws);
            QList<eio::Packet> waiting;
            waiting.swap(m_buffer);
            m_bufferBytes = 0;
            for (const eio::Packet& p : waiting) writeWebSocket(p);
            qCDebug(lcEngine) << "connection" << m_id << "upgraded to websocket";
            return;
        }
        // Anything else during the probe: give up the upgrade, keep polling.
        m_probe = nullptr;
        m_upgradeTimer.stop();
        ws->abort();
    });
}

void EngineSocket::schedulePing() {
    if (m_open) m_pingTimer.start(m_options.pingIntervalMs);
}

void EngineSocket::fail(const QString& reason) {
    qCInfo(lcEngine).noquote() << "closing connection" << m_id << "from" << m_peer << "-" << reason;
    finish(reason, false);
}

void EngineSocket::finish(const QString& reason, bool graceful) {
    if (!m_open) return;
    m_open = false;
    m_pingTimer.stop();
    m_pongTimer.stop();
    m_upgradeTimer.stop();
    if (m_probe) m_probe->abort();
    if (m_ws) {
        disconnect(m_ws, nullptr, this, nullptr);
        if (graceful)
            m_ws->close();
        else
            m_ws->abort();
    }
    bool linger = false;
    if (m_transport == Transport::Polling) {
        if (graceful) {
            // What is queued (a namespace DISCONNECT, say) leaves first, and the close packet in
            // the poll after it: a client handles a close at once but its messages a tick
            // later, so the two must not share one answer.
            if (!m_buffer.isEmpty()) m_closingBatches.append(m_buffer);
            m_closingBatches.append({eio::Packet::text(eio::PacketType::Close)});
            m_buffer.clear();
            if (m_poll && m_poll->isOpen()) answerPoll(m_closingBatches.takeFirst());
            linger = !m_closingBatches.isEmpty();
        } else if (m_poll) {
            http::ResponderPtr poll = std::move(m_poll);
            m_poll.reset();
            poll->drop();
        }
    }
    emit closed(reason);
    if (linger) {
        m_lingering = true;
        QTimer::singleShot(m_options.pingTimeoutMs, this, [this] { release(); });
        return;
    }
    release();
}

void EngineSocket::release() {
    m_buffer.clear();
    m_bufferBytes = 0;
    m_server->forget(m_id);
    deleteLater();
}

// ---- EngineIoServer -------------------------------------------------------------------------

EngineIoServer::EngineIoServer(http::HttpServer& http, EngineOptions options, QObject* parent,
                               const QString& path)
    : QObject(parent), m_options(options), m_path(path) {
    http.routePrefix(path,
                     [this](const http::HttpRequest& request, const http::ResponderPtr& responder) {
                         handleHttp(request, responder);
                     });
    http.setWebSocketHandler(path, [this](QWebSocket* ws, const http::HttpRequest& request) {
        handleWebSocket(ws, request);
    });
}

void EngineIoServer::dropAll(const QString& reason) {
    const auto all = m_sockets.values();
    for (EngineSocket* s : all) s->drop(reason);
}

EngineSocket* EngineIoServer::createSocket(const QString& peer) {
    QString id = newSid();
    while (m_sockets.contains(id)) id = newSid();
    auto* socket = new EngineSocket(this, id, peer, m_options);
    m_sockets.insert(id, socket);
    return socket;
}

void EngineIoServer::forget(const QString& id) { m_sockets.remove(id); }

QByteArray EngineIoServer::openPacket(const EngineSocket& socket, bool offerUpgrade) const {
    const QJsonObject open{
        {"sid", socket.id()},
        {"upgrades", offerUpgrade ? QJsonArray{"websocket"} : QJsonArray{}},
        {"pingInterval", m_options.pingIntervalMs},
        {"pingTimeout", m_options.pingTimeoutMs},
        {"maxPayload", static_cast<double>(m_options.maxPayload)},
    };
    return QJsonDocument(open).toJson(QJsonDocument::Compact);
}

void EngineIoServer::handleHttp(const http::HttpRequest& request,
                                const http::ResponderPtr& responder) {
    if (request.path != m_path && request.path != m_path + '/') {
        responder->respond(http::HttpResponse::error(404, "not_found", "No such resource."));
        return;
    }
    if (request.query.queryItemValue("EIO") != QLatin1String("4")) {
        responder->respond(engineError(kUnsupportedProtocolVersion));
        return;
    }
    const QString transport = request.query.queryItemValue("transport");
    if (transport != QLatin1String("polling")) {
        responder->respond(
            engineError(transport == QLatin1String("websocket") ? kBadRequest : kTransportUnknown));
        return;
    }
    const QString sid = request.query.queryItemValue("sid");
    if (sid.isEmpty()) {
        if (request.method != "GET") {
            responder->respond(engineError(kBadHandshakeMethod));
            return;
        }
        EngineSocket* socket = createSocket(request.peer.toString());
        socket->m_transport = EngineSocket::Transport::Polling;
        const QByteArray open = openPacket(*socket, true);
        responder->respond(
            payloadResponse(eio::encodePayload({eio::Packet::text(eio::PacketType::Open, open)})));
        socket->schedulePing();
        emit connection(socket);
        return;
    }
    EngineSocket* socket = m_sockets.value(sid);
    if (!socket) {
        responder->respond(engineError(kUnknownSid));
        return;
    }
    if (socket->transport() != EngineSocket::Transport::Polling) {
        responder->respond(engineError(kBadRequest));
        return;
    }
    if (request.method == "GET")
        socket->handlePoll(request, responder);
    else if (request.method == "POST")
        socket->handlePollData(request, responder);
    else
        responder->respond(engineError(kBadRequest));
}

void EngineIoServer::handleWebSocket(QWebSocket* ws, const http::HttpRequest& request) {
    const auto refuse = [ws](const char* why) {
        qCInfo(lcEngine) << "refusing websocket:" << why;
        ws->close(QWebSocketProtocol::CloseCodePolicyViolated, QString::fromLatin1(why));
        ws->deleteLater();
    };
    if (request.path != m_path && request.path != m_path + '/') return refuse("unknown path");
    if (request.query.queryItemValue("EIO") != QLatin1String("4"))
        return refuse("unsupported protocol version");
    if (request.query.queryItemValue("transport") != QLatin1String("websocket"))
        return refuse("transport unknown");
    const QString sid = request.query.queryItemValue("sid");
    if (!sid.isEmpty()) {
        EngineSocket* socket = m_sockets.value(sid);
        if (!socket || socket->transport() != EngineSocket::Transport::Polling || socket->m_probe)
            return refuse("session unknown or not upgradable");
        socket->beginUpgrade(ws);
        return;
    }
    EngineSocket* socket = createSocket(request.peer.toString());
    socket->m_transport = EngineSocket::Transport::WebSocket;
    socket->attachWebSocket(ws);
    socket->writeWebSocket(eio::Packet::text(eio::PacketType::Open, openPacket(*socket, false)));
    socket->schedulePing();
    emit connection(socket);
}

}  // namespace sim::hub
