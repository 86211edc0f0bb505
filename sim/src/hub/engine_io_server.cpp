/*
 * Serves Engine.IO protocol 4 over long polling and WebSocket on one path of HttpServer.
 * EngineIoServer checks each request and opens an EngineSocket on a handshake, keyed in sockets_
 * by a random sid. Later GETs hold a poll that is answered with buffered outgoing packets, and
 * POSTs deliver client packets to receive(). A polling session can be upgraded through a probe
 * WebSocket. After that, packets go out as frames and polling requests for that sid are refused.
 * finish() ends a session once and may linger to deliver the closing packets. release() then
 * removes the socket from the server's map and deletes it.
 */
#include "hub/engine_io_server.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QWebSocket>

Q_LOGGING_CATEGORY(lcEngine, "sim.hub.engine")

namespace sim::hub {

namespace {

// These codes go into the JSON error body and select its message in engineError.
enum EngineErrorCode {
    TransportUnknown = 0,
    UnknownSid = 1,
    BadHandshakeMethod = 2,
    BadRequest = 3,
    UnsupportedProtocolVersion = 5,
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

// Codes are clamped to the six messages, and only code 4 answers 403. Example:
// engineError(UnknownSid) gives 400 with {"code":1,"message":"Session ID unknown"}.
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
      server_(server),
      id_(std::move(id)),
      peer_(std::move(peer)),
      options_(options) {
    // The heartbeat runs as follows. The ping timer sends a Ping and starts the pong timer. A Pong
    // stops the pong timer and rearms the ping timer. If the pong timer runs out, the session ends
    // without a graceful close.
    pingTimer_.setSingleShot(true);
    pongTimer_.setSingleShot(true);
    upgradeTimer_.setSingleShot(true);
    connect(&pingTimer_, &QTimer::timeout, this, [this] {
        sendPacket(eio::Packet::text(eio::PacketType::Ping));
        pongTimer_.start(options_.pingTimeoutMs);
    });
    connect(&pongTimer_, &QTimer::timeout, this, [this] { finish("ping timeout", false); });
    // If the probe socket has not completed the upgrade in time, it is aborted and the session
    // keeps polling.
    connect(&upgradeTimer_, &QTimer::timeout, this, [this] {
        if (probe_) probe_->abort();
    });
}

// The packet's own type is overwritten, so whatever is passed leaves as a Message.
void EngineSocket::sendMessage(const eio::Packet& packet) {
    eio::Packet p = packet;
    p.type = eio::PacketType::Message;
    sendPacket(p);
}

void EngineSocket::sendMessages(const QList<eio::Packet>& packets) {
    for (const eio::Packet& p : packets) sendMessage(p);
}

// On WebSocket this is the socket's unsent bytes. On polling it is the estimated size of the
// buffered packets, counted as sendPacket adds them.
qint64 EngineSocket::pendingBytes() const {
    if (transport_ == Transport::WebSocket && ws_) return ws_->bytesToWrite();
    return bufferBytes_;
}

void EngineSocket::close(const QString& reason) { finish(reason, true); }

void EngineSocket::drop(const QString& reason) { finish(reason, false); }

// Packets sent after the session closed are discarded. On polling the +1 counts the record
// separator that joins records in the body.
void EngineSocket::sendPacket(const eio::Packet& packet) {
    if (!open_) return;
    if (transport_ == Transport::WebSocket) {
        writeWebSocket(packet);
        return;
    }
    buffer_.append(packet);
    bufferBytes_ += eio::encodedPayloadSize(packet) + 1;
    scheduleFlush();
}

void EngineSocket::writeWebSocket(const eio::Packet& packet) {
    if (!ws_) return;
    if (packet.binary)
        ws_->sendBinaryMessage(packet.data);
    else
        ws_->sendTextMessage(QString::fromUtf8(eio::encodeTextFrame(packet)));
}

void EngineSocket::scheduleFlush() {
    // Packets sent in one turn of the event loop leave in one poll answer.
    if (flushScheduled_) return;
    flushScheduled_ = true;
    // The queued call runs after the current handler returns, so several sendPacket calls share
    // one flush.
    QMetaObject::invokeMethod(
        this,
        [this] {
            flushScheduled_ = false;
            flushPoll();
        },
        Qt::QueuedConnection);
}

// With no open poll, the packets stay buffered and leave when the next GET arrives in handlePoll.
void EngineSocket::flushPoll() {
    if (!open_ || buffer_.isEmpty() || !poll_ || !poll_->isOpen()) return;
    QList<eio::Packet> packets;
    packets.swap(buffer_);
    bufferBytes_ = 0;
    answerPoll(packets);
}

// poll_ is emptied before answering, so it never points at a responder that has already been
// answered.
void EngineSocket::answerPoll(const QList<eio::Packet>& packets) {
    http::ResponderPtr poll = std::move(poll_);
    poll_.reset();
    if (poll) poll->respond(payloadResponse(eio::encodePayload(packets)));
}

void EngineSocket::handlePoll(const http::HttpRequest&, const http::ResponderPtr& responder) {
    // After a graceful close, each GET takes the next closing batch. Once the last batch is
    // delivered the socket is released, and any poll after that gets Session ID unknown. Example:
    // batches [[DISCONNECT],[Close]] with a poll waiting at finish. That poll gets the first
    // batch, and the next GET gets Close and triggers release.
    if (lingering_) {
        if (!closingBatches_.isEmpty())
            responder->respond(payloadResponse(eio::encodePayload(closingBatches_.takeFirst())));
        else
            responder->respond(engineError(UnknownSid));
        if (closingBatches_.isEmpty()) release();
        return;
    }
    if (poll_ && poll_->isOpen()) {
        // Two polls at once: the client is confused or hostile. The poll that waits is told the
        // connection closes, the new one is refused, and the connection ends.
        answerPoll({eio::Packet::text(eio::PacketType::Close)});
        responder->respond(engineError(BadRequest));
        fail("overlapping poll");
        return;
    }
    // The poll is held until a packet is available.
    poll_ = responder;
    QPointer<EngineSocket> self(this);
    std::weak_ptr<http::HttpResponder> weak = responder;
    // If the client drops a held poll, the session ends. The weak comparison keeps an older,
    // already-replaced responder from ending it.
    responder->onClosed([self, weak] {
        if (!self || !self->open_) return;
        if (self->poll_ && self->poll_ == weak.lock()) {
            self->poll_.reset();
            self->finish("transport error", false);
        }
    });
    // Once the probe has answered "3probe", a Noop is queued so the held poll returns and the
    // client can pause polling.
    if (probe_ && probe_->property("probed").toBool()) {
        // Upgrading: release the client's poll so that it can pause polling.
        buffer_.append(eio::Packet::text(eio::PacketType::Noop));
        flushPoll();
        return;
    }
    flushPoll();
}

void EngineSocket::handlePollData(const http::HttpRequest& request,
                                  const http::ResponderPtr& responder) {
    // A POST for a session that is already closed is still answered "ok", and its body is ignored.
    if (!open_) {
        responder->respond(http::HttpResponse::text(200, "ok", "text/html"));
        return;
    }
    // A body larger than maxPayload gets 413 and ends the session.
    if (request.body.size() > options_.maxPayload) {
        http::HttpResponse r = engineError(BadRequest);
        r.status = 413;
        responder->respond(r);
        fail("payload too large");
        return;
    }
    // The body is decoded as a whole first, so a malformed body delivers none of its packets.
    const auto packets = eio::decodePayload(request.body);
    if (!packets) {
        responder->respond(engineError(BadRequest));
        fail("parse error");
        return;
    }
    // The POST is answered before dispatch. A handler may then end the session, and the loop stops
    // as soon as it is gone or no longer open.
    responder->respond(http::HttpResponse::text(200, "ok", "text/html"));
    QPointer<EngineSocket> self(this);
    for (const eio::Packet& p : *packets) {
        if (!self || !open_) return;
        receive(p);
    }
}

// Client Pings are ignored, since the server drives the heartbeat. Open or Upgrade arriving on an
// established session is treated as a parse error.
void EngineSocket::receive(const eio::Packet& packet) {
    switch (packet.type) {
        case eio::PacketType::Pong:
            pongTimer_.stop();
            schedulePing();
            return;
        case eio::PacketType::Message:
            if (packet.binary)
                emit binaryMessage(packet.data);
            else
                emit textMessage(packet.data);
            return;
        case eio::PacketType::Close:
            // The client closes: a poll that still waits is released with a noop rather than
            // cut off, and the session ends (a later poll is refused as unknown).
            if (transport_ == Transport::Polling && poll_ && poll_->isOpen())
                answerPoll({eio::Packet::text(eio::PacketType::Noop)});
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

// The WebSocket becomes a child, so it is deleted with this socket. Its incoming size limit is
// maxPayload, and an undecodable text frame ends the session.
void EngineSocket::attachWebSocket(QWebSocket* ws) {
    ws_ = ws;
    ws->setParent(this);
    ws->setMaxAllowedIncomingMessageSize(static_cast<quint64>(options_.maxPayload));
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

// The probe handshake goes as follows. The client sends "2probe" and the server answers "3probe",
// releasing any held poll with a Noop. The client then sends "5", and the transport switches to
// WebSocket. Any other text aborts the probe, and so does the timer running out.
void EngineSocket::beginUpgrade(QWebSocket* ws) {
    probe_ = ws;
    ws->setParent(this);
    ws->setMaxAllowedIncomingMessageSize(static_cast<quint64>(options_.maxPayload));
    upgradeTimer_.start(options_.upgradeTimeoutMs);
    connect(ws, &QWebSocket::disconnected, this, [this, ws] {
        if (probe_ == ws) {
            probe_ = nullptr;
            upgradeTimer_.stop();
        }
        ws->deleteLater();
    });
    connect(ws, &QWebSocket::textMessageReceived, this, [this, ws](const QString& text) {
        if (probe_ != ws) return;
        // The "probed" property is set only once, so a second "2probe" falls through to the abort
        // at the end.
        if (text == QLatin1String("2probe") && !ws->property("probed").toBool()) {
            ws->setProperty("probed", true);
            ws->sendTextMessage(QStringLiteral("3probe"));
            if (poll_ && poll_->isOpen()) {
                buffer_.append(eio::Packet::text(eio::PacketType::Noop));
                flushPoll();
            }
            return;
        }
        if (text == QLatin1String("5") && ws->property("probed").toBool()) {
            upgradeTimer_.stop();
            // The probe handlers are removed before attachWebSocket connects its own, so each
            // frame is handled once.
            disconnect(ws, nullptr, this, nullptr);
            probe_ = nullptr;
            transport_ = Transport::WebSocket;
            if (poll_ && poll_->isOpen()) answerPoll({eio::Packet::text(eio::PacketType::Noop)});
            attachWebSocket(ws);
            // Packets buffered during the probe are written over the WebSocket in their original
            // order.
            QList<eio::Packet> waiting;
            waiting.swap(buffer_);
            bufferBytes_ = 0;
            for (const eio::Packet& p : waiting) writeWebSocket(p);
            qCDebug(lcEngine) << "connection" << id_ << "upgraded to websocket";
            return;
        }
        // Anything else during the probe: give up the upgrade, keep polling.
        probe_ = nullptr;
        upgradeTimer_.stop();
        ws->abort();
    });
}

void EngineSocket::schedulePing() {
    // The ping timer is never rearmed after the session has closed.
    if (open_) pingTimer_.start(options_.pingIntervalMs);
}

void EngineSocket::fail(const QString& reason) {
    qCInfo(lcEngine).noquote() << "closing connection" << id_ << "from" << peer_ << "-" << reason;
    finish(reason, false);
}

// open_ makes finish run only once, whichever of the timers, transports or callers reaches it
// first.
void EngineSocket::finish(const QString& reason, bool graceful) {
    if (!open_) return;
    open_ = false;
    pingTimer_.stop();
    pongTimer_.stop();
    upgradeTimer_.stop();
    if (probe_) probe_->abort();
    if (ws_) {
        // The WebSocket signals are disconnected first, so its disconnected signal does not reach
        // finish again.
        disconnect(ws_, nullptr, this, nullptr);
        if (graceful)
            ws_->close();
        else
            ws_->abort();
    }
    // Lingering only happens for a graceful close on polling with batches still undelivered. A
    // forced close instead drops the held poll without an answer.
    bool linger = false;
    if (transport_ == Transport::Polling) {
        if (graceful) {
            // What is queued (a namespace DISCONNECT, say) leaves first, and the close packet in
            // the poll after it: a client handles a close at once but its messages a tick
            // later, so the two must not share one answer.
            if (!buffer_.isEmpty()) closingBatches_.append(buffer_);
            closingBatches_.append({eio::Packet::text(eio::PacketType::Close)});
            buffer_.clear();
            if (poll_ && poll_->isOpen()) answerPoll(closingBatches_.takeFirst());
            linger = !closingBatches_.isEmpty();
        } else if (poll_) {
            http::ResponderPtr poll = std::move(poll_);
            poll_.reset();
            poll->drop();
        }
    }
    // closed is emitted before release, while the socket is still in the server's map.
    emit closed(reason);
    if (linger) {
        lingering_ = true;
        // If the client stops polling, release still happens after pingTimeoutMs.
        QTimer::singleShot(options_.pingTimeoutMs, this, [this] { release(); });
        return;
    }
    release();
}

// Forgetting the id makes later requests for it unknown. Deletion is deferred because release can
// run inside this socket's own handlers.
void EngineSocket::release() {
    buffer_.clear();
    bufferBytes_ = 0;
    server_->forget(id_);
    deleteLater();
}

// ---- EngineIoServer -------------------------------------------------------------------------

EngineIoServer::EngineIoServer(http::HttpServer& http, EngineOptions options, QObject* parent,
                               const QString& path)
    : QObject(parent), options_(options), path_(path) {
    // The prefix route receives every path under path_. handleHttp then accepts only the exact
    // path, with or without a trailing slash.
    http.routePrefix(path,
                     [this](const http::HttpRequest& request, const http::ResponderPtr& responder) {
                         handleHttp(request, responder);
                     });
    http.setWebSocketHandler(path, [this](QWebSocket* ws, const http::HttpRequest& request) {
        handleWebSocket(ws, request);
    });
}

void EngineIoServer::dropAll(const QString& reason) {
    // The map is copied because drop() can reach release() synchronously, and release removes
    // entries from sockets_.
    const auto all = sockets_.values();
    for (EngineSocket* s : all) s->drop(reason);
}

EngineSocket* EngineIoServer::createSocket(const QString& peer) {
    QString id = newSid();
    while (sockets_.contains(id)) id = newSid();
    auto* socket = new EngineSocket(this, id, peer, options_);
    sockets_.insert(id, socket);
    return socket;
}

void EngineIoServer::forget(const QString& id) { sockets_.remove(id); }

// Example result:
// {"sid":"…","upgrades":["websocket"],"pingInterval":…,"pingTimeout":…,"maxPayload":…}. Only the
// polling handshake offers an upgrade.
QByteArray EngineIoServer::openPacket(const EngineSocket& socket, bool offerUpgrade) const {
    const QJsonObject open{
        {"sid", socket.id()},
        {"upgrades", offerUpgrade ? QJsonArray{"websocket"} : QJsonArray{}},
        {"pingInterval", options_.pingIntervalMs},
        {"pingTimeout", options_.pingTimeoutMs},
        {"maxPayload", static_cast<double>(options_.maxPayload)},
    };
    return QJsonDocument(open).toJson(QJsonDocument::Compact);
}

void EngineIoServer::handleHttp(const http::HttpRequest& request,
                                const http::ResponderPtr& responder) {
    if (request.path != path_ && request.path != path_ + '/') {
        responder->respond(http::HttpResponse::error(404, "not_found", "No such resource."));
        return;
    }
    // A request without EIO reads as an empty value and gets error 5, like any version other than
    // "4".
    if (request.query.queryItemValue("EIO") != QLatin1String("4")) {
        responder->respond(engineError(UnsupportedProtocolVersion));
        return;
    }
    const QString transport = request.query.queryItemValue("transport");
    // A websocket transport reaching plain HTTP gets Bad request, and any other name gets
    // Transport unknown.
    if (transport != QLatin1String("polling")) {
        responder->respond(
            engineError(transport == QLatin1String("websocket") ? BadRequest : TransportUnknown));
        return;
    }
    const QString sid = request.query.queryItemValue("sid");
    // A request without a sid is a handshake, and only a GET can open one.
    if (sid.isEmpty()) {
        if (request.method != "GET") {
            responder->respond(engineError(BadHandshakeMethod));
            return;
        }
        EngineSocket* socket = createSocket(request.peer.toString());
        socket->transport_ = EngineSocket::Transport::Polling;
        const QByteArray open = openPacket(*socket, true);
        responder->respond(
            payloadResponse(eio::encodePayload({eio::Packet::text(eio::PacketType::Open, open)})));
        // The heartbeat starts after the open packet is answered. connection is emitted last, so
        // listeners can already send on the socket.
        socket->schedulePing();
        emit connection(socket);
        return;
    }
    EngineSocket* socket = sockets_.value(sid);
    if (!socket) {
        responder->respond(engineError(UnknownSid));
        return;
    }
    // Once a session has upgraded, polling requests for its sid are refused.
    if (socket->transport() != EngineSocket::Transport::Polling) {
        responder->respond(engineError(BadRequest));
        return;
    }
    if (request.method == "GET")
        socket->handlePoll(request, responder);
    else if (request.method == "POST")
        socket->handlePollData(request, responder);
    else
        responder->respond(engineError(BadRequest));
}

void EngineIoServer::handleWebSocket(QWebSocket* ws, const http::HttpRequest& request) {
    // A refused WebSocket is closed with a policy-violation code and deleted later.
    const auto refuse = [ws](const char* why) {
        qCInfo(lcEngine) << "refusing websocket:" << why;
        ws->close(QWebSocketProtocol::CloseCodePolicyViolated, QString::fromLatin1(why));
        ws->deleteLater();
    };
    if (request.path != path_ && request.path != path_ + '/') return refuse("unknown path");
    if (request.query.queryItemValue("EIO") != QLatin1String("4"))
        return refuse("unsupported protocol version");
    if (request.query.queryItemValue("transport") != QLatin1String("websocket"))
        return refuse("transport unknown");
    const QString sid = request.query.queryItemValue("sid");
    // With a sid, this is an upgrade probe. It is allowed only for a polling session that has no
    // probe already in flight.
    if (!sid.isEmpty()) {
        EngineSocket* socket = sockets_.value(sid);
        if (!socket || socket->transport() != EngineSocket::Transport::Polling || socket->probe_)
            return refuse("session unknown or not upgradable");
        socket->beginUpgrade(ws);
        return;
    }
    // Without a sid, this opens a WebSocket session directly. The open packet is its first frame
    // and offers no upgrades.
    EngineSocket* socket = createSocket(request.peer.toString());
    socket->transport_ = EngineSocket::Transport::WebSocket;
    socket->attachWebSocket(ws);
    socket->writeWebSocket(eio::Packet::text(eio::PacketType::Open, openPacket(*socket, false)));
    socket->schedulePing();
    emit connection(socket);
}

}  // namespace sim::hub
