#pragma once

// The Engine.IO 4 server of the control hub on the simulator's HTTP port (/socket.io/):
// WebSocket and HTTP long-polling transports, the upgrade from polling to WebSocket, the open
// handshake and the heartbeat. Everything above the framing (Socket.IO) lives in
// SocketIoServer; this layer hands it whole Engine.IO messages.
//
// Broken input (a bad frame, a malformed polling body, an overlapping poll) closes only the
// connection that sent it.

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <memory>

#include "http/http_server.h"
#include "hub/engine_io_codec.h"

class QWebSocket;

namespace sim::hub {

struct EngineOptions {
    int pingIntervalMs = 25000;
    int pingTimeoutMs = 20000;
    qint64 maxPayload = 1000000;
    int upgradeTimeoutMs = 10000;
};

class EngineIoServer;

// One Engine.IO connection, whichever transport it currently rides on.
class EngineSocket : public QObject {
    Q_OBJECT
public:
    enum class Transport { Polling, WebSocket };

    const QString& id() const { return id_; }
    Transport transport() const { return transport_; }
    bool isOpen() const { return open_; }
    // Remote address of the HTTP request that opened the connection.
    QString peer() const { return peer_; }

    // Queues a Message packet (text or binary) for the peer.
    void sendMessage(const eio::Packet& packet);
    void sendMessages(const QList<eio::Packet>& packets);

    // Bytes written to this connection but not yet taken by the peer's transport; senders of
    // bulky data (video) skip a frame rather than let this grow.
    qint64 pendingBytes() const;

    // Orderly close: a close packet (polling) or a WebSocket close, reason given to listeners.
    void close(const QString& reason);
    // Abrupt loss: the transport goes away with no close packet, as when a network link dies.
    void drop(const QString& reason);

signals:
    void textMessage(const QByteArray& text);
    void binaryMessage(const QByteArray& bytes);
    // Emitted once; the object is deleted later.
    void closed(const QString& reason);

private:
    friend class EngineIoServer;
    EngineSocket(EngineIoServer* server, QString id, QString peer, const EngineOptions& options);

    void attachWebSocket(QWebSocket* ws);
    void handlePoll(const http::HttpRequest& request, const http::ResponderPtr& responder);
    void handlePollData(const http::HttpRequest& request, const http::ResponderPtr& responder);
    void beginUpgrade(QWebSocket* ws);
    void receive(const eio::Packet& packet);
    void sendPacket(const eio::Packet& packet);
    void scheduleFlush();
    void flushPoll();
    void answerPoll(const QList<eio::Packet>& packets);
    void writeWebSocket(const eio::Packet& packet);
    void schedulePing();
    void finish(const QString& reason, bool graceful);
    void release();
    void fail(const QString& reason);

    EngineIoServer* server_;
    QString id_;
    QString peer_;
    EngineOptions options_;
    Transport transport_ = Transport::Polling;
    bool open_ = true;
    bool lingering_ = false;  // closed, holding the last answers for the next polls
    QList<QList<eio::Packet>> closingBatches_;
    QPointer<QWebSocket> ws_;
    QPointer<QWebSocket> probe_;  // WebSocket being probed during an upgrade
    QTimer upgradeTimer_;
    http::ResponderPtr poll_;    // the held long-poll GET
    QList<eio::Packet> buffer_;  // packets waiting for the next poll (polling transport)
    qint64 bufferBytes_ = 0;
    bool flushScheduled_ = false;
    QTimer pingTimer_;
    QTimer pongTimer_;
};

class EngineIoServer : public QObject {
    Q_OBJECT
public:
    // Installs the polling route and the WebSocket hand-over for `path` ("/socket.io").
    EngineIoServer(http::HttpServer& http, EngineOptions options, QObject* parent = nullptr,
                   const QString& path = QStringLiteral("/socket.io"));

    const EngineOptions& options() const { return options_; }
    void setOptions(const EngineOptions& options) { options_ = options; }
    QList<EngineSocket*> sockets() const { return sockets_.values(); }
    // Drops every connection abruptly (fault injection: a network outage).
    void dropAll(const QString& reason);

signals:
    void connection(sim::hub::EngineSocket* socket);

private:
    friend class EngineSocket;
    void handleHttp(const http::HttpRequest& request, const http::ResponderPtr& responder);
    void handleWebSocket(QWebSocket* ws, const http::HttpRequest& request);
    EngineSocket* createSocket(const QString& peer);
    QByteArray openPacket(const EngineSocket& socket, bool offerUpgrade) const;
    void forget(const QString& id);

    EngineOptions options_;
    QString path_;
    QHash<QString, EngineSocket*> sockets_;
};

// The JSON error body of a refused Engine.IO request ({"code":1,"message":"Session ID unknown"}).
http::HttpResponse engineError(int code);

}  // namespace sim::hub
