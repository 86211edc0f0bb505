// The HTTP/1.1 server: keep-alive and pipelining, held answers, limits, CORS, fault injection,
// log redaction and the WebSocket hand-over, over real loopback sockets.

#include "http/http_server.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>

#include "sim_test_http.h"

using namespace sim::http;

namespace {

// Waits (running the event loop) until done() holds or the time is up.
template <typename F>
bool waitFor(F done, int timeoutMs = 5000) {
    // The timer starts before the first check, so a condition that already holds returns true at
    // once without running any events.
    QElapsedTimer t;
    t.start();
    while (!done()) {
        // The limit is checked only between polls, so a failed wait can overrun timeoutMs by up to
        // one 20 ms slice of event processing.
        if (t.elapsed() > timeoutMs) return false;
        // Sockets, timers and the server all live on this thread, so their signals arrive only
        // while this runs; without it done() could never change.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Sends raw bytes on one connection and collects what comes back until `answers` status lines
// arrived with their bodies, or the peer closed.
struct RawClient {
    // One connection per client, driven by hand so tests can write pipelined, partial or malformed
    // bytes that a normal HTTP client would not send.
    QTcpSocket socket;
    QByteArray received;
    // Blocks up to 3 s for the connection before returning, so the first send() normally goes out
    // on an open socket.
    explicit RawClient(quint16 port) {
        socket.connectToHost(QHostAddress::LocalHost, port);
        socket.waitForConnected(3000);
        // Every readyRead appends all pending bytes, so received holds every answer on this
        // connection in arrival order and is never trimmed.
        QObject::connect(&socket, &QTcpSocket::readyRead, [this] { received += socket.readAll(); });
    }
    void send(const QByteArray& bytes) { socket.write(bytes); }
    // Counts status lines by the text "HTTP/1.1 ", so it is right only while no body in a test
    // carries that text.
    int answers() const { return received.count("HTTP/1.1 "); }
    bool waitAnswers(int n, int timeoutMs = 5000) {
        // An answer counts as whole when the buffer ends with "!" or with a blank line. Example:
        // "...Content-Length: 10\r\n\r\nhello one!" ends with "!", so one answer is complete.
        return waitFor([&] { return answers() >= n && received.endsWith(lastBodyTail()); },
                       timeoutMs);
    }
    // UnconnectedState is reached when the server closes the connection after a refusal or
    // "Connection: close", or when the client aborts.
    bool waitClosed(int timeoutMs = 5000) {
        return waitFor([&] { return socket.state() == QAbstractSocket::UnconnectedState; },
                       timeoutMs);
    }
    // Bodies in these tests end with "!" or are empty; good enough to know an answer is whole.
    QByteArray lastBodyTail() const { return received.endsWith("\r\n\r\n") ? "\r\n\r\n" : "!"; }
};

// Each test gets a fresh server with four routes on an OS-chosen loopback port.
class HttpServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Request logging is off; LogLinesHideSecrets follows completed requests through the
        // requestCompleted signal.
        server_.setRequestLogging(false);
        // The test at 393 expects "a%20b" to come out as "a b", so params hold the percent-decoded
        // segment.
        server_.route("GET", "/echo/{name}", [](const HttpRequest& req, const ResponderPtr& r) {
            r->respond(HttpResponse::text(200, "hello " + req.params.value("name").toUtf8() + "!"));
        });
        server_.route("POST", "/body", [](const HttpRequest& req, const ResponderPtr& r) {
            r->respond(HttpResponse::text(200, req.body + "!"));
        });
        // Keeps the responder without answering, which holds the answer open; onClosed records
        // when the connection goes away first.
        server_.route("GET", "/held", [this](const HttpRequest&, const ResponderPtr& r) {
            held_ = r;
            r->onClosed([this] { heldClosed_ = true; });
        });
        // The test at 395 expects "/filesystem" to give 404, so the prefix matches whole path
        // segments only.
        server_.routePrefix("/files", [](const HttpRequest& req, const ResponderPtr& r) {
            r->respond(HttpResponse::text(200, req.path.toUtf8() + "!"));
        });
        QString error;
        // Port 0 lets the system pick a free port; url() and RawClient read it back through
        // port().
        ASSERT_TRUE(server_.listen(QHostAddress::LocalHost, 0, &error)) << error.toStdString();
    }
    QUrl url(const QString& path) const {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(server_.port()).arg(path));
    }
    HttpServer server_;
    ResponderPtr held_;
    bool heldClosed_ = false;
};

// A listen address beyond loopback is refused, and the error text names the reason.
TEST_F(HttpServerTest, RefusesToListenBeyondLoopback) {
    HttpServer other;
    QString error;
    EXPECT_FALSE(other.listen(QHostAddress::AnyIPv4, 0, &error));
    EXPECT_TRUE(error.contains("loopback")) << error.toStdString();
}

// A known path with an unknown method answers 405 and lists the allowed methods in Allow. "/echo"
// alone is 404 because the pattern needs its {name} segment.
TEST_F(HttpServerTest, RoutesPatternsPrefixesAndWrongMethods) {
    EXPECT_EQ(simtest::call("GET", url("/echo/ratlab")).body, "hello ratlab!");
    EXPECT_EQ(simtest::call("GET", url("/echo/a%20b")).body, "hello a b!");
    EXPECT_EQ(simtest::call("GET", url("/files/a/b.png")).body, "/files/a/b.png!");
    EXPECT_EQ(simtest::call("GET", url("/filesystem")).status, 404);
    const auto wrong = simtest::call("DELETE", url("/echo/x"));
    EXPECT_EQ(wrong.status, 405);
    EXPECT_EQ(wrong.header("Allow"), "GET");
    EXPECT_EQ(simtest::call("GET", url("/echo")).status, 404);
}

// All three requests go out in one write. The answers must come back in request order, on one
// session, each with keep-alive.
TEST_F(HttpServerTest, KeepsConnectionsAliveAndAnswersPipelinedRequestsInOrder) {
    RawClient client(server_.port());
    client.send(
        "GET /echo/one HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
        "POST /body HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 5\r\n\r\nabcde"
        "GET /echo/three HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    ASSERT_TRUE(client.waitAnswers(3)) << client.received.toStdString();
    const int one = client.received.indexOf("hello one!");
    const int two = client.received.indexOf("abcde!");
    const int three = client.received.indexOf("hello three!");
    // The check one > 0 holds because a status line always precedes the first body.
    EXPECT_TRUE(one > 0 && two > one && three > two) << client.received.toStdString();
    EXPECT_EQ(client.received.count("Connection: keep-alive"), 3);
    EXPECT_EQ(client.socket.state(), QAbstractSocket::ConnectedState);
    EXPECT_EQ(server_.sessionCount(), 1);

    // This request has no Host header and is still answered. Connection: close makes the server
    // close after this answer.
    client.send("GET /echo/last HTTP/1.1\r\nConnection: close\r\n\r\n");
    ASSERT_TRUE(client.waitClosed());
    EXPECT_TRUE(client.received.contains("hello last!"));
}

// While the first answer is held, the pipelined request behind it must not be answered.
TEST_F(HttpServerTest, AHeldAnswerIsSentLaterAndItsCloseIsNoticed) {
    RawClient client(server_.port());
    client.send("GET /held HTTP/1.1\r\n\r\nGET /echo/after HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(waitFor([&] { return held_ != nullptr; }));
    // Gives the server another 50 ms of events, so an out-of-order answer to "/echo/after" would
    // have had time to show up.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(client.answers(), 0) << "the pipelined request waits for the held one";
    ASSERT_TRUE(held_->isOpen());
    held_->respond(HttpResponse::text(200, "late!"));
    // respond() closes the responder at once, so a second answer on it cannot be sent.
    EXPECT_FALSE(held_->isOpen());
    ASSERT_TRUE(client.waitAnswers(2));
    EXPECT_LT(client.received.indexOf("late!"), client.received.indexOf("hello after!"));

    // Cleared so the wait below sees the second connection's responder and not the first one's.
    held_.reset();
    RawClient leaving(server_.port());
    leaving.send("GET /held HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(waitFor([&] { return held_ != nullptr; }));
    // An abrupt close with no answer sent; the server must notice it and run the onClosed
    // callback.
    leaving.socket.abort();
    ASSERT_TRUE(waitFor([&] { return heldClosed_; }));
    EXPECT_FALSE(held_->isOpen());
    held_->respond(HttpResponse::text(200, "nobody listens"));  // harmless
}

// Each case uses its own connection, because the server answers a refusal and then closes.
TEST_F(HttpServerTest, OversizedOrUnreadableRequestsAreRefused) {
    // Content-Length 17 is one byte over this limit and is refused with 413 before any body is
    // sent. The 16-byte call at 468 shows that the limit itself is allowed.
    server_.limits().maxBodyBytes = 16;
    // The 600-byte header has no ending blank line, so 431 shows that the head limit applies while
    // the head is still arriving.
    server_.limits().maxHeaderBytes = 512;
    struct Case {
        const char* what;
        QByteArray request;
        const char* status;
    };
    const Case cases[] = {
        {"body over the limit", "POST /body HTTP/1.1\r\nContent-Length: 17\r\n\r\n", "413"},
        {"head over the limit", "GET /echo/x HTTP/1.1\r\nX-Big: " + QByteArray(600, 'a'), "431"},
        {"not HTTP", "HELLO THERE\r\n\r\n", "400"},
        {"absolute URL target", "GET http://x/echo/a HTTP/1.1\r\n\r\n", "400"},
        {"bad content length", "POST /body HTTP/1.1\r\nContent-Length: ten\r\n\r\n", "400"},
        {"chunked body", "POST /body HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", "411"},
        {"folded header", "GET /echo/x HTTP/1.1\r\nX-A: 1\r\n  folded\r\n\r\n", "400"},
    };
    // A chunked body is refused with 411 Length Required, since only Content-Length bodies are
    // read.
    for (const Case& c : cases) {
        RawClient client(server_.port());
        client.send(c.request);
        ASSERT_TRUE(client.waitClosed()) << c.what;
        EXPECT_TRUE(client.received.startsWith("HTTP/1.1 " + QByteArray(c.status)))
            << c.what << ": " << client.received.left(40).toStdString();
    }
    EXPECT_EQ(simtest::call("POST", url("/body"), "0123456789abcdef").body, "0123456789abcdef!");
}

// The head never ends with its blank line, so after 200 ms the server answers 408 and closes.
TEST_F(HttpServerTest, AnIncompleteRequestTimesOut) {
    server_.limits().requestTimeoutMs = 200;
    RawClient client(server_.port());
    client.send("GET /echo/x HTTP/1.1\r\nHost: 127.0.0.1\r\n");
    ASSERT_TRUE(client.waitClosed(3000));
    EXPECT_TRUE(client.received.startsWith("HTTP/1.1 408"));
}

TEST_F(HttpServerTest, TheRequestTimeBoundsTheWholeRequestNotEachPiece) {
    // A client that keeps sending a byte now and then never finishes its request: the time
    // limit counts from the request's first byte, so trickling does not keep it alive.
    server_.limits().requestTimeoutMs = 300;
    RawClient client(server_.port());
    // A byte every 60 ms against a 300 ms limit: if each byte reset the timer, the request would
    // never time out.
    client.send("GET /echo/x HTTP/1.1\r\nX-Slow: ");
    QTimer trickle;
    QObject::connect(&trickle, &QTimer::timeout, [&client] { client.send("a"); });
    trickle.start(60);
    QElapsedTimer clock;
    clock.start();
    // The 10 s bound only catches a server that keeps the connection open; the expected close
    // comes after about 300 ms.
    ASSERT_TRUE(client.waitClosed(10'000)) << "still open after 10 s of trickling";
    EXPECT_TRUE(client.received.startsWith("HTTP/1.1 408")) << client.received.toStdString();

    // The limit is per request: a connection that answered one may take its time for the next.
    RawClient keepAlive(server_.port());
    keepAlive.send("GET /echo/one HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(keepAlive.waitAnswers(1));
    // The second request is split over two writes with an idle gap between the first answer and
    // this request; the timer must start anew for it.
    keepAlive.send("GET /echo/two HTTP/1.1\r\n");
    keepAlive.send("\r\n");
    ASSERT_TRUE(keepAlive.waitAnswers(2)) << keepAlive.received.toStdString();
    EXPECT_TRUE(keepAlive.received.contains("hello two!"));
}

TEST_F(HttpServerTest, BytesPipelinedBehindAHeldAnswerAreNotAllTakenIn) {
    // While an answer is held (a long poll), what the client sends behind it waits. The server
    // takes in no more than one request can hold; the rest stays with the sender.
    RawClient client(server_.port());
    client.send("GET /held HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(waitFor([&] { return held_ != nullptr; }));
    // Content-Length announces 64 MiB behind the held request.
    const qint64 flood = 64 * 1024 * 1024;
    client.send("POST /body HTTP/1.1\r\nContent-Length: " + QByteArray::number(flood) + "\r\n\r\n");
    client.send(QByteArray(flood, 'x'));
    // If the server stopped reading, the client's socket keeps most of the flood unsent, so its
    // write buffer never drains within 3 s.
    EXPECT_FALSE(waitFor([&] { return client.socket.bytesToWrite() == 0; }, 3000))
        << "the server took in all " << flood << " bytes behind a held answer";
    // More than half of the 64 MiB still waiting on the client shows the server took in only a
    // bounded part.
    EXPECT_GT(client.socket.bytesToWrite(), flood / 2);
    // Once the held answer leaves, the oversized request behind it is refused.
    held_->respond(HttpResponse::text(200, "late!"));
    // After the held answer leaves, the queued POST is read and refused with 413, and the
    // connection closes.
    ASSERT_TRUE(client.waitClosed());
    EXPECT_TRUE(client.received.contains("late!"));
    EXPECT_TRUE(client.received.contains("HTTP/1.1 413"))
        << client.received.left(300).toStdString();
}

// Each host is checked through isLoopbackHost and on the wire; a refused Host gets 421.
TEST_F(HttpServerTest, AnswersLoopbackHostNamesOnly) {
    struct Case {
        const char* host;
        bool served;
    };
    // Names must equal or end in ".localhost": "localhost.evil.example" and ".localhost" are
    // refused, and "[::1]x" is refused for the text after the bracket.
    const Case cases[] = {
        {"127.0.0.1:47800", true},     {"localhost", true},
        {"img.localhost:9", true},     {"[::1]:47800", true},
        {"127.0.0.2", true},           {"evil.example", false},
        {"evil.example:47800", false}, {"localhost.evil.example", false},
        {".localhost", false},         {"[::1]x", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HttpServer::isLoopbackHost(c.host), c.served) << c.host;
        RawClient client(server_.port());
        client.send("GET /echo/x HTTP/1.1\r\nHost: " + QByteArray(c.host) +
                    "\r\nConnection: close\r\n\r\n");
        ASSERT_TRUE(client.waitClosed()) << c.host;
        EXPECT_TRUE(client.received.startsWith(c.served ? "HTTP/1.1 200" : "HTTP/1.1 421"))
            << c.host << ": " << client.received.left(30).toStdString();
    }
}

// An allowed origin is echoed back with credentials allowed; a refused one gets neither header,
// and its preflight answers 403 instead of 204.
TEST_F(HttpServerTest, CorsAnswersNameTheConsoleAndLoopbackOriginsOnly) {
    struct Case {
        const char* origin;
        bool allowed;
    };
    // An origin with a path, the literal "null", or a loopback-looking name under another domain
    // is refused.
    const Case cases[] = {
        {"http://127.0.0.1:1420", true},
        {"http://localhost:5173", true},
        {"http://[::1]:8080", true},
        {"http://img.localhost:47800", true},
        {"https://tavrune.example", false},
        {"http://127.0.0.1.evil.example", false},
        {"null", false},
        {"http://localhost:1420/path", false},
        // The Shell serves the console's page as helmbay://app; no other document of the scheme.
        {"helmbay://app", true},
        {"helmbay://other", false},
        {"helmbay://app.example", false},
        {"https://app", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HttpServer::isConsoleOrigin(c.origin), c.allowed) << c.origin;
        const auto reply = simtest::call("GET", url("/echo/x"), {}, {{"Origin", c.origin}});
        EXPECT_EQ(reply.header("Access-Control-Allow-Origin"), c.allowed ? c.origin : "")
            << c.origin;
        EXPECT_EQ(reply.header("Access-Control-Allow-Credentials"), c.allowed ? "true" : "")
            << c.origin;
        const auto preflight =
            simtest::call("OPTIONS", url("/echo/x"), {},
                          {{"Origin", c.origin},
                           {"Access-Control-Request-Method", "GET"},
                           {"Access-Control-Request-Headers", "authorization,rid,st-auth-mode"}});
        EXPECT_EQ(preflight.status, c.allowed ? 204 : 403) << c.origin;
        if (c.allowed) {
            // The preflight echoes back the request headers the client asked for, unchanged.
            EXPECT_EQ(preflight.header("Access-Control-Allow-Headers"),
                      "authorization,rid,st-auth-mode");
        }
    }
}

TEST_F(HttpServerTest, InjectedFaultsReplaceDelayOrDropAnswers) {
    QString error;
    // The spec form is "METHOD path key=value,..."; times=1 makes the rule apply to one answer
    // only.
    server_.faults().add(*FaultRule::fromSpec("GET /echo/a status=503,times=1", &error));
    EXPECT_EQ(simtest::call("GET", url("/echo/a")).status, 503);
    EXPECT_EQ(simtest::call("GET", url("/echo/a")).status, 200) << "times=1 is used up";

    server_.faults().add(
        *FaultRule::fromJson(QJsonObject{{"path", "/echo/m*"}, {"malformed", true}}, &error));
    // A malformed answer keeps status 200 but carries a body that does not parse as JSON.
    const auto malformed = simtest::call("GET", url("/echo/mx"));
    EXPECT_EQ(malformed.status, 200);
    QJsonParseError parse{};
    QJsonDocument::fromJson(malformed.body, &parse);
    EXPECT_NE(parse.error, QJsonParseError::NoError);

    server_.faults().add(
        *FaultRule::fromJson(QJsonObject{{"path", "/echo/d"}, {"drop", true}}, &error));
    const auto dropped = simtest::call("GET", url("/echo/d"));
    // A dropped answer reaches the client as status 0 with a network error.
    EXPECT_EQ(dropped.status, 0);
    EXPECT_NE(dropped.error, QNetworkReply::NoError);

    // The method is given in lower case and still matches GET; add() returns the id that remove()
    // takes.
    const int id = server_.faults().add(*FaultRule::fromJson(
        QJsonObject{{"method", "get"}, {"path", "/echo/slow"}, {"delay_ms", 300}}, &error));
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(simtest::call("GET", url("/echo/slow")).body, "hello slow!");
    EXPECT_GE(t.elapsed(), 300);
    EXPECT_TRUE(server_.faults().remove(id));

    struct Bad {
        QJsonObject rule;
        const char* error;
    };
    // Each bad rule is refused; only the start of each error text is checked.
    const Bad bad[] = {
        {{{"path", "echo"}, {"status", 500}}, "$.path must be a path"},
        {{{"path", "/x"}}, "a fault needs at least one of"},
        {{{"path", "/x"}, {"status", 99}}, "$.status must be an integer from 100 to 599"},
        {{{"path", "/x"}, {"drop", "yes"}}, "$.drop must be true or false"},
        {{{"path", "/x"}, {"status", 500}, {"times", 0}}, "$.times must be -1"},
    };
    for (const Bad& b : bad) {
        EXPECT_FALSE(FaultRule::fromJson(b.rule, &error));
        EXPECT_TRUE(error.startsWith(QLatin1String(b.error))) << error.toStdString();
    }
    // A spec with an unknown word such as "explode" is refused.
    EXPECT_FALSE(FaultRule::fromSpec("GET /x explode", &error));
}

TEST_F(HttpServerTest, LogLinesHideSecrets) {
    HttpRequest req;
    req.path = "/storage/skerrits/a.png";
    req.query = QUrlQuery("exp=123&sig=SECRET1&token=SECRET2&state=abc");
    // Values of sig and token are masked as "***", while exp stays readable.
    const QString line = HttpServer::redactedTarget(req);
    EXPECT_FALSE(line.contains("SECRET")) << line.toStdString();
    EXPECT_TRUE(line.contains("exp=123"));
    EXPECT_TRUE(line.contains("sig=***"));

    QList<int> statuses;
    QObject::connect(
        &server_, &HttpServer::requestCompleted,
        [&statuses](const QByteArray&, const QString&, int status, qint64) { statuses << status; });
    simtest::call("GET", url("/echo/x"));
    simtest::call("GET", url("/nothing"));
    // requestCompleted fires once per request with its final status, including the 404 for a path
    // no route serves.
    EXPECT_EQ(statuses, (QList<int>{200, 404}));
}

TEST_F(HttpServerTest, HandsWebSocketUpgradesOverOnTheSamePort) {
    QWebSocket* accepted = nullptr;
    QString acceptedPath;
    // Upgrades whose path starts with "/socket.io/" go to this handler with the request's path and
    // query.
    server_.setWebSocketHandler("/socket.io/", [&](QWebSocket* ws, const HttpRequest& req) {
        accepted = ws;
        acceptedPath = req.path + '?' + req.query.toString();
        // The echo connection uses ws as its context, so it ends when the accepted socket is
        // destroyed.
        QObject::connect(ws, &QWebSocket::textMessageReceived, ws,
                         [ws](const QString& m) { ws->sendTextMessage("echo:" + m); });
    });
    QWebSocket client;
    QString received;
    QObject::connect(&client, &QWebSocket::textMessageReceived,
                     [&received](const QString& m) { received = m; });
    client.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/socket.io/?EIO=4&transport=websocket")
                         .arg(server_.port())));
    ASSERT_TRUE(waitFor([&] { return client.state() == QAbstractSocket::ConnectedState; }));
    ASSERT_TRUE(waitFor([&] { return accepted != nullptr; }));
    EXPECT_EQ(acceptedPath, "/socket.io/?EIO=4&transport=websocket");
    client.sendTextMessage("ping");
    ASSERT_TRUE(waitFor([&] { return !received.isEmpty(); }));
    EXPECT_EQ(received, "echo:ping");
    // Plain HTTP keeps working beside it.
    EXPECT_EQ(simtest::call("GET", url("/echo/x")).status, 200);
    client.close();
    delete accepted;
}

}  // namespace
