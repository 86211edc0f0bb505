/*
 * Decides at start-up whether this process listens for later launches or hands its launch to an
 * instance already running, over a local socket. claim tries notifyRunning, then listen, then
 * notifyRunning once more. The listening side accepts connections in acceptConnections and gives
 * each its own HandoverParser. It answers with kAck and emits secondaryLaunch.
 */
#include "instance/instance_guard.h"

#include "instance/handover_protocol.h"
#include "logging.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

#include <memory>

namespace helmbay::instance {

namespace {
constexpr int kConnectMs = 1000;
// A running console that is busy (loading a page on a loaded machine) may take a while to answer;
// starting a second window instead would split the operator's console in two.
constexpr int kAckMs = 10000;
// This is the total lifetime of an accepted hand-over connection. Its timer starts once and
// incoming data never restarts it.
constexpr int kIdleMs = 5000;
}  // namespace

InstanceGuard::InstanceGuard(QString socketName, QObject* parent)
    : QObject(parent), socketName_(std::move(socketName)) {}

InstanceGuard::Role InstanceGuard::claim(const QString& cwd, const QStringList& args) {
    if (socketName_.isEmpty()) {
        qCWarning(appLib) << "single-instance guard has no socket name; running on";
        return Role::Standalone;
    }
    bool reached = false;
    if (notifyRunning(cwd, args, &reached)) {
        return Role::HandedOver;
    }
    // Connected but not confirmed, for example when the running side found the hand-over Broken
    // and aborted it. The process then runs on without taking the socket.
    if (reached) {
        qCWarning(appLib) << "a running instance did not confirm the hand-over; running on";
        return Role::Standalone;
    }
    if (listen()) {
        return Role::Primary;
    }
    // Another launch may have won the race to listen between our two attempts.
    if (notifyRunning(cwd, args, &reached)) {
        return Role::HandedOver;
    }
    qCWarning(appLib) << "single-instance guard cannot listen on" << socketName_ << "; running on";
    return Role::Standalone;
}

bool InstanceGuard::notifyRunning(const QString& cwd, const QStringList& args, bool* reached) {
    QLocalSocket socket;
    socket.connectToServer(socketName_);
    if (!socket.waitForConnected(kConnectMs)) {
        *reached = false;
        return false;
    }
    *reached = true;
    socket.write(encodeHandover(cwd, args));
    if (!socket.waitForBytesWritten(kAckMs)) {
        return false;
    }
    QByteArray answer;
    while (!answer.contains('\n') && socket.waitForReadyRead(kAckMs)) {
        answer += socket.readAll();
    }
    socket.disconnectFromServer();
    // Anything but exactly kAck counts as no confirmation, including a timeout or extra bytes.
    return answer == kAck;
}

bool InstanceGuard::listen() {
    server_ = new QLocalServer(this);
    // UserAccessOption limits the socket to the current user, so only that user's launches can
    // connect.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(socketName_)) {
        if (server_->serverError() != QAbstractSocket::AddressInUseError) {
            qCWarning(appLib) << "single-instance guard:" << server_->errorString();
            delete server_;
            server_ = nullptr;
            return false;
        }
        // Nobody answered on the socket, so it is a leftover of a crashed run; but check once
        // more before removing it, another launch may have just started listening.
        QLocalSocket probe;
        probe.connectToServer(socketName_);
        // A listener answered, so the socket is live. listen fails and claim tries once more to
        // hand over to it.
        if (probe.waitForConnected(200)) {
            probe.abort();
            delete server_;
            server_ = nullptr;
            return false;
        }
        QLocalServer::removeServer(socketName_);
        if (!server_->listen(socketName_)) {
            qCWarning(appLib) << "single-instance guard:" << server_->errorString();
            delete server_;
            server_ = nullptr;
            return false;
        }
    }
    // Connected only after a successful listen. Every failing path deletes the server and leaves
    // server_ null.
    connect(server_, &QLocalServer::newConnection, this, &InstanceGuard::acceptConnections);
    return true;
}

void InstanceGuard::acceptConnections() {
    // Drains every pending connection, since one newConnection signal can stand for several.
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        // The guard owns the socket, and the socket is deleted later once it disconnects. The idle
        // timer is the socket's child and goes with it.
        socket->setParent(this);
        // Each connection has its own parser, kept alive by the readyRead lambda that holds the
        // shared pointer.
        auto parser = std::make_shared<HandoverParser>();
        auto* idle = new QTimer(socket);
        idle->setSingleShot(true);
        connect(idle, &QTimer::timeout, socket, [socket] {
            qCWarning(appLib) << "hand-over connection idle; dropped";
            socket->abort();
        });
        idle->start(kIdleMs);
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, parser] {
            const auto state = parser->feed(socket->readAll());
            for (const QString& note : parser->takeNotes()) {
                qCWarning(appLib).noquote() << "hand-over:" << note;
            }
            // A Broken hand-over gets no answer, so the launching side's notifyRunning returns
            // false with reached set.
            if (state == HandoverParser::State::Broken) {
                socket->abort();
            } else if (state == HandoverParser::State::Complete) {
                socket->write(kAck);
                socket->flush();
                socket->disconnectFromServer();
                emit secondaryLaunch(parser->cwd(), parser->arguments());
            }
        });
    }
}

// Deleting the server frees the socket name for a restarted copy. server_ is reset, so a second
// call does nothing.
void InstanceGuard::release() {
    if (server_ != nullptr) {
        server_->close();
        delete server_;
        server_ = nullptr;
    }
}

}  // namespace helmbay::instance
