/*
 * Runs the Socket.IO layer of the hub over Engine.IO connections and serves only the "/"
 * namespace. SocketIoServer creates one SocketIoClient for each new Engine.IO socket. That client
 * decodes incoming text and binary frames into packets and checks a CONNECT against the
 * authenticator. On success it creates the HubSocket that application code uses to exchange
 * events. The server's sockets_ map holds each connected HubSocket by id; clients add entries on
 * CONNECT and remove them on DISCONNECT or transport close, before the HubSocket is marked
 * disconnected.
 */
#include "hub/socket_io_server.h"

#include <QLoggingCategory>
#include <QRandomGenerator>

Q_LOGGING_CATEGORY(lcSocketIo, "sim.hub.socketio")

namespace sim::hub {

namespace {

// 15 random bytes give exactly 20 base64url characters with no padding, because 15 is a multiple
// of 3.
QString newSocketId() {
    QByteArray raw(15, Qt::Uninitialized);
    QRandomGenerator::system()->generate(raw.begin(), raw.end());
    return QString::fromLatin1(raw.toBase64(QByteArray::Base64UrlEncoding));
}

}  // namespace

// ---- HubSocket ------------------------------------------------------------------------------

HubSocket::HubSocket(QString id, QString subject, EngineSocket* engine, QObject* parent)
    : QObject(parent), id_(std::move(id)), subject_(std::move(subject)), engine_(engine) {}

void HubSocket::emitEvent(const QString& name, const QJsonArray& args,
                          const QList<QByteArray>& attachments) {
    // Events sent after a disconnect, or after the engine object is gone, are dropped without an
    // error.
    if (!connected_ || !engine_) return;
    // The event name goes first in the data array, followed by the arguments; for example name
    // "tick" and args [1, 2] encode as ["tick", 1, 2].
    sio::Packet packet{sio::PacketType::Event};
    QJsonArray data{name};
    for (const QJsonValue& v : args) data.append(v);
    packet.data = data;
    packet.attachments = attachments;
    engine_->sendMessages(sio::encode(packet));
}

void HubSocket::sendRawText(const QByteArray& text) {
    if (connected_ && engine_)
        engine_->sendMessage(eio::Packet::text(eio::PacketType::Message, text));
}

qint64 HubSocket::pendingBytes() const { return engine_ ? engine_->pendingBytes() : 0; }

void HubSocket::disconnectFromServer() {
    // Repeated calls after the first do nothing, so only one DISCONNECT packet is ever sent.
    if (!connected_) return;
    if (engine_) {
        engine_->sendMessages(sio::encode(sio::Packet{sio::PacketType::Disconnect}));
        engine_->close("server namespace disconnect");
    }
    markDisconnected("server namespace disconnect");
}

void HubSocket::deliver(const sio::Packet& packet) {
    if (!handler_) return;
    IncomingEvent event;
    const QJsonArray data = packet.data.toArray();
    event.name = data.first().isString() ? data.first().toString()
                                         : QString::number(data.first().toDouble());
    for (qsizetype i = 1; i < data.size(); ++i) event.args.append(data[i]);
    event.attachments = packet.attachments;
    if (packet.id) {
        QPointer<EngineSocket> engine = engine_;
        const qint64 id = *packet.id;
        // The flag is shared by every copy of the ack closure, so only the first call sends an
        // ACK. The QPointer makes a call after the engine is destroyed a no-op.
        auto answered = std::make_shared<bool>(false);
        event.ack = [engine, id, answered](const QJsonArray& args) {
            if (*answered || !engine) return;
            *answered = true;
            sio::Packet ack{sio::PacketType::Ack};
            ack.id = id;
            ack.data = args;
            engine->sendMessages(sio::encode(ack));
        };
    }
    handler_(event);
}

void HubSocket::markDisconnected(const QString& reason) {
    if (!connected_) return;
    // The flag is cleared before the signal is emitted, so a slot that calls back into this socket
    // finds it already disconnected. deleteLater keeps the object valid while those slots run.
    connected_ = false;
    emit disconnected(reason);
    deleteLater();
}

// ---- SocketIoClient -------------------------------------------------------------------------

SocketIoClient::SocketIoClient(SocketIoServer* server, EngineSocket* engine)
    : QObject(engine), server_(server), engine_(engine) {
    // The client is parented to the engine socket, so it is destroyed along with the connection.
    connect(engine, &EngineSocket::textMessage, this, &SocketIoClient::onText);
    connect(engine, &EngineSocket::binaryMessage, this, &SocketIoClient::onBinary);
    // The socket is removed from the server map before it is marked disconnected, so slots of
    // disconnected() no longer see it in sockets().
    connect(engine, &EngineSocket::closed, this, [this](const QString& reason) {
        connectTimer_.stop();
        if (main_) {
            server_->sockets_.remove(main_->id());
            main_->markDisconnected(reason);
        }
    });
    connectTimer_.setSingleShot(true);
    // If no namespace CONNECT succeeds before the timer fires, the transport is closed. The
    // timeout value is read when the client is constructed, so setConnectTimeoutMs affects only
    // later connections.
    connect(&connectTimer_, &QTimer::timeout, this, [this] {
        if (!main_ && engine_) engine_->close("no namespace connection");
    });
    connectTimer_.start(server->connectTimeoutMs_);
}

void SocketIoClient::send(const sio::Packet& packet) {
    if (engine_) engine_->sendMessages(sio::encode(packet));
}

void SocketIoClient::protocolError(const QString& why) {
    qCInfo(lcSocketIo).noquote() << "closing connection" << (engine_ ? engine_->id() : QString())
                                 << "-" << why;
    // The connection is dropped rather than closed gracefully, which discards any decoder state
    // along with it.
    if (engine_) engine_->drop("parse error");
}

void SocketIoClient::onText(const QByteArray& text) {
    auto result = decoder_.addText(text);
    if (auto* error = std::get_if<sio::DecodeError>(&result)) return protocolError(error->reason);
    if (auto* packet = std::get_if<sio::Packet>(&result)) handle(*packet);
}

void SocketIoClient::onBinary(const QByteArray& bytes) {
    auto result = decoder_.addBinary(bytes);
    if (auto* error = std::get_if<sio::DecodeError>(&result)) return protocolError(error->reason);
    if (auto* packet = std::get_if<sio::Packet>(&result)) handle(*packet);
}

void SocketIoClient::handle(const sio::Packet& packet) {
    const bool mainNamespace = packet.nsp == QLatin1String("/");
    switch (packet.type) {
        case sio::PacketType::Connect: {
            // Other namespaces are refused, and the refusal echoes their name so the client can
            // match it to its request. The connection itself stays open.
            if (!mainNamespace) {
                sio::Packet refusal{sio::PacketType::ConnectError};
                refusal.nsp = packet.nsp;
                refusal.data = QJsonObject{{"message", "Invalid namespace"}};
                send(refusal);
                return;
            }
            if (main_) return;  // already connected; a repeated CONNECT changes nothing
            const ConnectVerdict verdict = server_->authenticate_(packet.data.toObject());
            if (!verdict.accepted) {
                sio::Packet refusal{sio::PacketType::ConnectError};
                refusal.data = QJsonObject{{"message", verdict.message}};
                send(refusal);
                return;
            }
            connectTimer_.stop();
            QString id = newSocketId();
            while (server_->sockets_.contains(id)) id = newSocketId();
            auto* socket = new HubSocket(id, verdict.subject, engine_, this);
            socket->claims_ = verdict.claims;
            main_ = socket;
            // The socket is registered and the sid reply is sent before connected() is emitted, so
            // handlers can already find the socket and send events on it.
            server_->sockets_.insert(id, socket);
            sio::Packet ok{sio::PacketType::Connect};
            ok.data = QJsonObject{{"sid", id}};
            send(ok);
            emit server_->connected(socket);
            return;
        }
        case sio::PacketType::Disconnect:
            if (mainNamespace && main_) {
                server_->sockets_.remove(main_->id());
                HubSocket* socket = main_;
                // main_ is cleared first, so a later transport close does not remove or mark this
                // socket a second time.
                main_ = nullptr;
                socket->markDisconnected("client namespace disconnect");
            }
            return;
        case sio::PacketType::Event:
        case sio::PacketType::BinaryEvent:
            if (mainNamespace && main_) main_->deliver(packet);
            return;
        case sio::PacketType::Ack:
        case sio::PacketType::BinaryAck:
            return;  // the hub asks for no acknowledgements
        case sio::PacketType::ConnectError:
            return protocolError("CONNECT_ERROR sent by a client");
    }
}

// ---- SocketIoServer -------------------------------------------------------------------------

SocketIoServer::SocketIoServer(EngineIoServer& engine, ConnectAuthenticator authenticate,
                               QObject* parent)
    : QObject(parent), engine_(engine), authenticate_(std::move(authenticate)) {
    // Each client is owned by its engine socket, so the pointer is not kept here.
    connect(&engine, &EngineIoServer::connection, this,
            [this](EngineSocket* socket) { new SocketIoClient(this, socket); });
}

}  // namespace sim::hub
