#pragma once

// One HTTP/1.1 connection of HttpServer. Requests are read one at a time: the next request is
// not parsed before the current one has been answered, so pipelined requests keep their order
// and a held long-poll answer blocks only its own connection. Parsing peeks at the socket until
// a request is complete, so that a WebSocket upgrade can be handed over with its bytes unread.
// The socket takes in at most one request's worth of bytes (the head and body limits): what a
// client sends behind a held answer waits with the sender.

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <memory>

#include "http/http_message.h"

class QTcpSocket;

namespace sim::http {

class HttpServer;
class HttpResponder;

class HttpSession : public QObject {
    Q_OBJECT
public:
    HttpSession(QTcpSocket* socket, HttpServer* server);
    ~HttpSession() override;

private:
    friend class HttpResponder;
    void processInput();
    void send(HttpResponder* responder, HttpResponse response);
    void startStream(HttpResponder* responder, int status,
                     const QList<QPair<QByteArray, QByteArray>>& headers, qint64 contentLength);
    void writeStream(HttpResponder* responder, const QByteArray& chunk);
    void finishStream(HttpResponder* responder);
    void drop(HttpResponder* responder);
    // Answers a request that could not be read and closes the connection afterwards.
    void fail(int status, const QString& message, const HttpRequest& partial);
    void closeConnection();
    void armTimer();

    QTcpSocket* socket_;
    HttpServer* server_;
    std::shared_ptr<HttpResponder> current_;
    QElapsedTimer started_;
    // Runs from the first byte of the request being read until it is complete: the request
    // time limit bounds the whole request, however its bytes trickle in.
    QElapsedTimer requestArriving_;
    QTimer timer_;
    bool closeAfterAnswer_ = false;
    bool closing_ = false;
    bool processScheduled_ = false;
    int streamStatus_ = 0;
};

}  // namespace sim::http
