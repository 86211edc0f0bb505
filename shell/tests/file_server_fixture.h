/*
 * FileServer listens on a free loopback port and collects each connection's bytes until the
 * request head is complete. It then takes the path from the request line, counts a hit for it,
 * picks the stored Answer or a 404, and writes the reply in the way its Body mode asks. spinUntil
 * lets a test wait for this asynchronous work by turning the Qt event loop until a condition holds
 * or a deadline passes.
 */
#pragma once

// A loopback HTTP/1.1 file server for the update tests: fixed answers per path, with the faults a
// release server can have (no length, a cut body, a slow body). One answer per
// connection; it counts the requests per path.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHash>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <functional>
#include <stdexcept>

namespace test_http {

// Whole sends Content-Length and the full body; NoLength leaves out Content-Length, so only the
// close marks the end; Truncated announces the full length but sends half; Slow sends 1024-byte
// pieces every 5 ms.
enum class Body { Whole, NoLength, Truncated, Slow };

struct Answer {
    int status = 200;
    QByteArray body;
    Body mode = Body::Whole;
};

class FileServer : public QObject {
public:
    FileServer() {
        // Port 0 lets the system choose a free port, which origin() reads back.
        if (!server_.listen(QHostAddress::LocalHost, 0)) {
            throw std::runtime_error("cannot listen on loopback");
        }
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                // The socket is the context of these connections, so they end when deleteLater
                // frees the socket after it disconnects.
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { onData(socket); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    QString origin() const {
        return QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort());
    }
    // The key must equal the request target exactly, query included; setting a path again replaces
    // its earlier answer.
    void set(const QByteArray& path, Answer answer) { answers_[path] = std::move(answer); }
    // A path that was never requested counts 0.
    int hits(const QByteArray& path) const { return hits_.value(path); }

private:
    void onData(QTcpSocket* socket) {
        // A request head may arrive over several readyRead signals, so the bytes are kept per
        // socket until the blank line shows up; a request body is never read.
        QByteArray& buffer = buffers_[socket];
        buffer += socket->readAll();
        if (!buffer.contains("\r\n\r\n")) {
            return;
        }
        // A request line has the form "GET /path HTTP/1.1", so the second space-separated word is
        // the path, or empty if it is missing.
        const QByteArray path = buffer.left(buffer.indexOf('\r')).split(' ').value(1);
        // The buffer is dropped once the head is handled, so any further bytes on this socket
        // start a new head.
        buffers_.remove(socket);
        ++hits_[path];
        const auto found = answers_.find(path);
        const Answer answer = found == answers_.end() ? Answer{404, "not here"} : *found;
        QByteArray head = "HTTP/1.1 " + QByteArray::number(answer.status) + " " +
                          (answer.status == 200 ? "OK" : "Status") + "\r\nConnection: close\r\n";
        if (answer.mode != Body::NoLength) {
            head += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n";
        }
        head += "\r\n";
        switch (answer.mode) {
            case Body::Whole:
            case Body::NoLength:
                socket->write(head + answer.body);
                socket->disconnectFromHost();
                break;
            case Body::Truncated:
                // With a 5000-byte body, Content-Length says 5000 but only 2500 bytes are sent
                // before the close.
                socket->write(head + answer.body.left(answer.body.size() / 2));
                socket->disconnectFromHost();
                break;
            case Body::Slow: {
                socket->write(head);
                auto* timer = new QTimer(socket);
                // The shared counter lets every timeout share one offset, while the captured
                // Answer is a copy. With a 2500-byte body the writes cover bytes 0–1023, 1024–2047
                // and 2048–2499; the offset then reaches 3072, which stops the timer and closes
                // the socket.
                auto offset = std::make_shared<qsizetype>(0);
                connect(timer, &QTimer::timeout, socket, [socket, timer, offset, answer] {
                    socket->write(answer.body.mid(*offset, 1024));
                    *offset += 1024;
                    if (*offset >= answer.body.size()) {
                        timer->stop();
                        socket->disconnectFromHost();
                    }
                });
                timer->start(5);
                break;
            }
        }
    }

    QTcpServer server_;
    QHash<QTcpSocket*, QByteArray> buffers_;
    QHash<QByteArray, Answer> answers_;
    QHash<QByteArray, int> hits_;
};

// Runs until done() or the limit passes, with the event loop turning.
inline bool spinUntil(const std::function<bool()>& done, int limitMs = 20000) {
    const QDeadlineTimer deadline(limitMs);
    while (!done()) {
        if (deadline.hasExpired()) {
            return false;
        }
        // Each round handles pending events for at most 20 ms and then checks done() again; the
        // function returns false once the deadline has passed.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

}  // namespace test_http
