#include "hub/socket_io_server.h"

#include <QLoggingCategory>
#include <QRandomGenerator>

Q_LOGGING_CATEGORY(lcSocketIo, "sim.hub.socketio")

namespace sim::hub {

namespace {

QString newSocketId() {
    QByteArray raw(15, Qt::Uninitialized);
    QRandomGenerator::system()->generate(raw.begin(), raw.end());
    return QString::fromLatin1(raw.toBase64(QByteArray::Base64UrlEncoding));
}

}  // namespace

// ---- HubSocket ------------------------------------------------------------------------------

HubSocket::HubSocket(QString id, QString subject, EngineSocket* engine, QObject* parent)
    : QObject(parent), m_id(std::move(id)), m_subject(std::move(subject)), m_engine(engine) {}

void HubSocket::emitEvent(const QString& name, const QJsonArray& args,
                          const QList<QByteArray>& attachments) {
    if (!m_connected || !m_engine) return;
    sio::Packet packet{sio::PacketType::Event};
    QJsonArray data{name};
    for (const QJsonValue& v : args) data.append(v);
    packet.data = data;
    packet.attachments = attachments;
    m_engine->sendMessages(sio::encode(packet));
}

void HubSocket::sendRawText(const QByteArray& text) {
    if (m_connected && m_engine)
        m_engine->sendMessage(eio::Packet::text(eio::PacketType::Message, text));
}

qint64 HubSocket::pendingBytes() const { return m_engine ? m_engine->pendingBytes() : 0; }

void HubSocket::disconnectFromServer() {
    if (!m_connected) return;
    if (m_engine) {
        m_engine->sendMessages(sio::encode(sio::Packet{sio::PacketType::Disconnect}));
        m_engine->close("server namespace disconnect");
    }
    markDisconnected("server namespace disconnect");
}

void HubSocket::deliver(const sio::Packet& packet) {
    if (!m_handler) return;
    IncomingEvent event;
    const QJsonArray data = packet.data.toArray();
    event.name = data.first().isString() ? data.first().toString()
                                         : QString::number(data.first().toDouble());
    for (qsizetype i = 1; i < data.size(); ++i) event.args.append(data[i]);
    event.attachments = packet.attachments;
    if (packet.id) {
        QPointer<EngineSocket> engine = m_engine;
        const qint64 id = *packet.id;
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
    m_handler(event);
}

void HubSocket::markDisconnected(const QString& reason) {
    if (!m_connected) return;
    m_connected = false;
    emit disconnected(reason);
    deleteLater();
}

// ---- SocketIoClient -------------------------------------------------------------------------

SocketIoClient::SocketIoClient(SocketIoServer* server, EngineSocket* engine)
    : QObject(engine), m_server(server), m_engine(engine) {
    connect(engine, &EngineSocket::textMessage, this, &SocketIoClient::onText);
    connect(engine, &EngineSocket::binaryMessage, this, &SocketIoClient::onBinary);
    connect(engine, &EngineSocket::closed, this, [this](const QString& reason) {
        m_connectTimer.stop();
        if (m_main) {
            m_server->m_sockets.remove(m_main->id());
            m_main->markDisconnected(reason);
        }
    });
    m_connectTimer.setSingleShot(true);
    connect(&m_connectTimer, &QTimer::timeout, this, [this] {
        if (!m_main && m_engine) m_engine->close("no namespace connection");
    });
    m_connectTimer.start(server->m_connectTimeoutMs);
}

void SocketIoClient::send(const sio::Packet& packet) {
    if (m_engine) m_engine->sendMessages(sio::encode(packet));
}

void SocketIoClient::protocolError(const QString& why) {
    qCInfo(lcSocketIo).noquote() << "closing connection" << (m_engine ? m_engine->id() : QString())
                                 << "-" << why;
    if (m_engine) m_engine->drop("parse error");
}

void SocketIoClient::onText(const QByteArray& text) {
    auto result = m_decoder.addText(text);
    if (auto* error = std::get_if<sio::DecodeError>(&result)) return protocolError(error->reason);
    if (auto* packet = std::get_if<sio::Packet>(&result)) handle(*packet);
}

void SocketIoClient::onBinary(const QByteArray& bytes) {
    auto result = m_decoder.addBinary(bytes);
    if (auto* error = std::get_if<sio::DecodeError>(&result)) return protocolError(error->reason);
    if (auto* packet = std::get_if<sio::Packet>(&result)) handle(*packet);
}

void SocketIoClient::handle(const sio::Packet& packet) {
    const bool mainNamespace = packet.nsp == QLatin1String("/");
    switch (packet.type) {
        case sio::PacketType::Connect: {
            if (!mainNamespace) {
                sio::Packet refusal{sio::PacketType::ConnectError};
                refusal.nsp = packet.nsp;
                refusal.data = QJsonObject{{"message", "Invalid namespace"}};
                send(refusal);
                return;
            }
            if (m_main) return;  // already connected; a repeated CONNECT changes nothing
            const ConnectVerdict verdict = m_server->m_authenticate(packet.data.toObject());
            if (!verdict.accepted) {
                sio::Packet refusal{sio::PacketType::ConnectError};
                refusal.data = QJsonObject{{"message", verdict.message}};
                send(refusal);
                return;
            }
            m_connectTimer.stop();
            QString id = newSocketId();
            while (m_server->m_sockets.contains(id)) id = newSocketId();
            auto* socket = new HubSocket(id, verdict.subject, m_engine, this);
            socket->m_claims = verdict.claims;
            m_main = socket;
            m_server->m_sockets.insert(id, socket);
            sio::Packet ok{sio::PacketType::Connect};
            ok.data = QJsonObject{{"sid", id}};
            send(ok);
            emit m_server->connected(socket);
            return;
        }
        case sio::PacketType::Disconnect:
            if (mainNamespace && m_main) {
                m_server->m_sockets.remove(m_main->id());
                HubSocket* socket = m_main;
                m_main = nullptr;
                socket->markDisconnected("client namespace disconnect");
            }
            return;
        case sio::PacketType::Event:
        case sio::PacketType::BinaryEvent:
            if (mainNamespace && m_main) m_main->deliver(packet);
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
    : QObject(parent), m_engine(engine), m_authenticate(std::move(authenticate)) {
    connect(&engine, &EngineIoServer::connection, this,
            [this](EngineSocket* socket) { new SocketIoClient(this, socket); });
}

}  // namespace sim::hub
