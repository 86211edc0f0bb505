#pragma once

// Socket.IO 5 on top of EngineIoServer: the main namespace "/" with authentication of the
// CONNECT packet, events with acknowledgements and binary attachments, and disconnects.

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>

#include "hub/engine_io_server.h"
#include "hub/socket_io_codec.h"

namespace sim::hub {

// The verdict on a CONNECT packet's auth object.
struct ConnectVerdict {
    bool accepted = false;
    QString message;     // for the CONNECT_ERROR when refused
    QString subject;     // who connected, when accepted
    QJsonObject claims;  // of the access token, when accepted
};
using ConnectAuthenticator = std::function<ConnectVerdict(const QJsonObject& auth)>;

// Replies to an event that asked for an acknowledgement; a no-op when none was asked.
using Ack = std::function<void(const QJsonArray& args)>;

struct IncomingEvent {
    QString name;
    QJsonArray args;  // without the name
    QList<QByteArray> attachments;
    Ack ack;  // empty when the peer wants no acknowledgement
};

class SocketIoServer;

// One client connected to the main namespace.
class HubSocket : public QObject {
    Q_OBJECT
public:
    const QString& id() const { return id_; }
    const QString& subject() const { return subject_; }
    const QJsonObject& claims() const { return claims_; }
    EngineSocket* engine() const { return engine_; }
    bool isConnected() const { return connected_; }

    // Sends an event; attachments are referred to from args by sio::placeholder(n).
    void emitEvent(const QString& name, const QJsonArray& args = {},
                   const QList<QByteArray>& attachments = {});
    // Sends raw Engine.IO text as it stands (fault injection: malformed payloads).
    void sendRawText(const QByteArray& text);
    // Bytes waiting on the transport (see EngineSocket::pendingBytes).
    qint64 pendingBytes() const;

    // Ends the namespace connection with a DISCONNECT packet ("io server disconnect": the
    // client does not reconnect by itself) and closes the transport.
    void disconnectFromServer();

    // The handler of every inbound event.
    void setEventHandler(std::function<void(const IncomingEvent&)> handler) {
        handler_ = std::move(handler);
    }

signals:
    void disconnected(const QString& reason);

private:
    friend class SocketIoServer;
    friend class SocketIoClient;
    HubSocket(QString id, QString subject, EngineSocket* engine, QObject* parent);
    void deliver(const sio::Packet& packet);
    void markDisconnected(const QString& reason);

    QString id_;
    QString subject_;
    QJsonObject claims_;
    QPointer<EngineSocket> engine_;
    bool connected_ = true;
    std::function<void(const IncomingEvent&)> handler_;
};

// The Socket.IO side of one Engine.IO connection.
class SocketIoClient : public QObject {
    Q_OBJECT
public:
    SocketIoClient(SocketIoServer* server, EngineSocket* engine);

private:
    void onText(const QByteArray& text);
    void onBinary(const QByteArray& bytes);
    void handle(const sio::Packet& packet);
    void protocolError(const QString& why);
    void send(const sio::Packet& packet);

    SocketIoServer* server_;
    QPointer<EngineSocket> engine_;
    sio::Decoder decoder_;
    QPointer<HubSocket> main_;  // the "/" namespace socket once connected
    QTimer connectTimer_;
};

class SocketIoServer : public QObject {
    Q_OBJECT
public:
    SocketIoServer(EngineIoServer& engine, ConnectAuthenticator authenticate,
                   QObject* parent = nullptr);

    EngineIoServer& engine() { return engine_; }
    QList<HubSocket*> sockets() const { return sockets_.values(); }
    // A client must send its CONNECT within this time after the transport opened.
    void setConnectTimeoutMs(int ms) { connectTimeoutMs_ = ms; }

signals:
    void connected(sim::hub::HubSocket* socket);

private:
    friend class SocketIoClient;
    EngineIoServer& engine_;
    ConnectAuthenticator authenticate_;
    QHash<QString, HubSocket*> sockets_;
    int connectTimeoutMs_ = 45000;
};

}  // namespace sim::hub
