#include "facilities/http_facility.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrlQuery>

#include <memory>

namespace {

using helmbay::bridge::Answer;
using helmbay::bridge::CommandRouter;
using helmbay::facilities::HttpFacility;
using helmbay::facilities::UrlScope;

// A small HTTP/1.1 server on a loopback address and a free port. It answers a few fixed paths,
// closes every connection after one answer and counts the connections it accepted.
class LoopbackServer : public QObject {
public:
    explicit LoopbackServer(const QHostAddress& address) {
        // A failed listen only marks the test as failed, so the fixture is still built.
        EXPECT_TRUE(server_.listen(address, 0)) << server_.errorString().toStdString();
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                ++connections;
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { onData(socket); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    QString origin() const {
        return QStringLiteral("http://%1:%2")
            .arg(server_.serverAddress().toString())
            .arg(server_.serverPort());
    }

    // The count is taken when a connection is accepted, so a request refused before it connects
    // leaves it at 0; tests reset it as needed.
    int connections = 0;
    // This holds the raw head and body of the latest complete request.
    QByteArray lastRequest;
    QString redirectOutTarget;

private:
    void onData(QTcpSocket* socket) {
        QByteArray& buffer = buffers_[socket];
        buffer += socket->readAll();
        const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
        if (headEnd < 0) {
            return;
        }
        const QByteArray head = buffer.left(headEnd);
        qsizetype length = 0;
        // "content-length:" is 15 characters, so mid(15) is the value; the match ignores case, and
        // a request without the header counts as having no body.
        for (const QByteArray& line : head.split('\n')) {
            if (line.toLower().startsWith("content-length:")) {
                length = line.mid(15).trimmed().toLongLong();
            }
        }
        // The blank line takes 4 bytes, so a head ending at offset 100 with a 7-byte body needs
        // 100 + 4 + 7 = 111 bytes before it is handled.
        if (buffer.size() < headEnd + 4 + length) {
            return;
        }
        lastRequest = buffer;
        const QByteArray body = buffer.mid(headEnd + 4, length);
        buffers_.remove(socket);
        // The path is the full request target, so its query comes along.
        const QList<QByteArray> requestLine = head.left(head.indexOf('\r')).split(' ');
        const QByteArray method = requestLine.value(0);
        const QByteArray path = requestLine.value(1);
        if (path == "/hello") {
            reply(socket, "200 OK", "hello body", "X-Test: 1\r\n");
        } else if (path == "/big") {
            reply(socket, "200 OK", QByteArray(200 * 1024, 'b'));
        } else if (path == "/echo") {
            // /echo answers with the method, a space and the request body, for example "POST
            // payload", and copies three request headers into X-Seen-* headers, which stay empty
            // when the header was missing.
            reply(socket, "201 Created", method + " " + body,
                  "X-Seen-Header: " + headerOf(head, "x-probe") +
                      "\r\nX-Seen-Auth: " + headerOf(head, "authorization") +
                      "\r\nX-Seen-Type: " + headerOf(head, "content-type") + "\r\n");
        } else if (path == "/redirect-in") {
            reply(socket, "302 Found", {}, "Location: /hello\r\n");
        } else if (path.startsWith("/loop/")) {
            // /loop/N sends on to /loop/N+1, without end.
            const int hop = path.mid(6).toInt();
            // Each /loop/N redirects to /loop/N+1, and the body on the redirect checks that the
            // client drops it.
            reply(socket, "302 Found", "around again",
                  "Location: /loop/" + QByteArray::number(hop + 1) + "\r\n");
        } else if (path.startsWith("/hops/")) {
            // /hops/N takes N more redirects (each with a body) before it answers.
            const int left = path.mid(6).toInt();
            // /hops/3 goes to /hops/2, /hops/1 and /hops/0, so four requests in all reach the
            // server before "arrived".
            if (left == 0) {
                reply(socket, "200 OK", "arrived");
            } else {
                reply(socket, "301 Moved Permanently", "moved",
                      "Location: /hops/" + QByteArray::number(left - 1) + "\r\n");
            }
        } else if (path.startsWith("/redirect/")) {
            // /redirect/STATUS?to=URL
            const QUrl url(QString::fromLatin1(path));
            // "/redirect/" is 10 characters, so for "/redirect/307?to=…" the status is "307"; the
            // to value is fully decoded into an absolute Location.
            const QByteArray status = url.path().mid(10).toLatin1();
            const QByteArray to =
                QUrlQuery(url).queryItemValue(QStringLiteral("to"), QUrl::FullyDecoded).toUtf8();
            reply(socket, status + " Redirect", {}, "Location: " + to + "\r\n");
        } else if (path == "/redirect-out") {
            // The target is trap_'s /trap, which lies outside the scope.
            reply(socket, "302 Found", {}, "Location: " + redirectOutTarget.toUtf8() + "\r\n");
        } else if (path == "/slow") {
            // never answers
        } else {
            reply(socket, "404 Not Found", "nope");
        }
    }

    // The name is given in lower case and each line is lowered to match it, while the value keeps
    // its case; splitting on '\n' leaves the '\r', which trimmed() removes.
    static QByteArray headerOf(const QByteArray& head, const QByteArray& name) {
        for (const QByteArray& line : head.split('\n')) {
            if (line.toLower().startsWith(name + ":")) {
                return line.mid(name.size() + 1).trimmed();
            }
        }
        return {};
    }

    // Every reply carries Content-Length and Connection: close, and the socket is closed right
    // after writing.
    static void reply(QTcpSocket* socket, const QByteArray& status, const QByteArray& body,
                      const QByteArray& headers = {}) {
        socket->write("HTTP/1.1 " + status +
                      "\r\nContent-Length: " + QByteArray::number(body.size()) +
                      "\r\nConnection: close\r\n" + headers + "\r\n" + body);
        socket->disconnectFromHost();
    }

    QTcpServer server_;
    QHash<QTcpSocket*, QByteArray> buffers_;
};

class HttpFacilityTest : public ::testing::Test {
protected:
    HttpFacilityTest()
        : facility_(UrlScope(), nullptr),
          server_(QHostAddress::LocalHost),
          trap_(QHostAddress(QStringLiteral("127.0.0.2"))) {
        // Registration adds the http.* operations to router_, and every test reaches them through
        // that router.
        facility_.registerOperations(router_);
        server_.redirectOutTarget = trap_.origin() + QStringLiteral("/trap");
    }

    // The answer sits behind a shared pointer so the callback still has somewhere to write if it
    // fires after the 10 s wait has given up; in that case the "timed out" error is returned.
    Answer call(const QString& name, const QJsonObject& args) {
        auto answer = std::make_shared<std::optional<Answer>>();
        router_.dispatch(name, QString::fromUtf8(QJsonDocument(args).toJson()),
                         [answer](const Answer& a) { *answer = a; });
        const QDeadlineTimer deadline(10000);
        while (!answer->has_value() && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        EXPECT_TRUE(answer->has_value()) << name.toStdString() << " never answered";
        return answer->value_or(Answer::error(QStringLiteral("timed out")));
    }

    qint64 open(const QJsonObject& args) {
        const Answer answer = call(QStringLiteral("http.fetch"), args);
        EXPECT_TRUE(answer.ok) << answer.errorMessage().toStdString();
        return answer.value.toObject().value(QStringLiteral("rid")).toInteger();
    }

    // A plain GET with no headers and a null body.
    QJsonObject get(const QString& url) {
        return {
            {"method", "GET"}, {"url", url}, {"headers", QJsonArray{}}, {"body", QJsonValue::Null}};
    }

    // Each read answers either a base64 chunk or done. The loop stops at done, on an error, or
    // after 1000 reads, and it checks that no chunk is larger than kChunkSize.
    QByteArray readAll(qint64 rid, int* chunks = nullptr) {
        QByteArray body;
        for (int i = 0; i < 1000; ++i) {
            const Answer answer = call(QStringLiteral("http.fetch_read_body"), {{"rid", rid}});
            if (!answer.ok) {
                ADD_FAILURE() << answer.errorMessage().toStdString();
                break;
            }
            const QJsonObject part = answer.value.toObject();
            if (part.value(QStringLiteral("done")).toBool()) {
                break;
            }
            const QByteArray chunk =
                QByteArray::fromBase64(part.value(QStringLiteral("chunk")).toString().toLatin1());
            EXPECT_LE(chunk.size(), HttpFacility::kChunkSize);
            body += chunk;
            if (chunks != nullptr) {
                ++*chunks;
            }
        }
        return body;
    }

    CommandRouter router_;
    HttpFacility facility_;
    LoopbackServer server_;
    LoopbackServer trap_;
};

TEST_F(HttpFacilityTest, InScopeFetchAnswersHeadThenBody) {
    const qint64 rid = open(get(server_.origin() + QStringLiteral("/hello")));
    const Answer head = call(QStringLiteral("http.fetch_send"), {{"rid", rid}});
    ASSERT_TRUE(head.ok) << head.errorMessage().toStdString();
    const QJsonObject response = head.value.toObject();
    EXPECT_EQ(response.value(QStringLiteral("status")).toInt(), 200);
    EXPECT_EQ(response.value(QStringLiteral("statusText")).toString(), QStringLiteral("OK"));
    EXPECT_EQ(response.value(QStringLiteral("url")).toString(),
              server_.origin() + QStringLiteral("/hello"));
    EXPECT_TRUE(
        response.value(QStringLiteral("headers")).toArray().contains(QJsonArray{"X-Test", "1"}));
    // The final read answers done, which also removes the request.
    EXPECT_EQ(readAll(rid), QByteArray("hello body"));
    // The request is gone once its body was read to the end.
    EXPECT_FALSE(call(QStringLiteral("http.fetch_read_body"), {{"rid", rid}}).ok);
}

TEST_F(HttpFacilityTest, LargeBodiesArriveInChunks) {
    const qint64 rid = open(get(server_.origin() + QStringLiteral("/big")));
    ASSERT_TRUE(call(QStringLiteral("http.fetch_send"), {{"rid", rid}}).ok);
    int chunks = 0;
    // A 200 KiB body must take at least four reads.
    EXPECT_EQ(readAll(rid, &chunks), QByteArray(200 * 1024, 'b'));
    EXPECT_GE(chunks, 4);
}

TEST_F(HttpFacilityTest, SendsMethodHeadersAndBody) {
    // The method is sent in lower case, but the server sees POST, and the base64 body arrives
    // decoded.
    QJsonObject args{{"method", "post"},
                     {"url", server_.origin() + QStringLiteral("/echo")},
                     {"headers", QJsonArray{QJsonArray{"X-Probe", "seen"}}},
                     {"body", QString::fromLatin1(QByteArray("payload").toBase64())}};
    const qint64 rid = open(args);
    const Answer head = call(QStringLiteral("http.fetch_send"), {{"rid", rid}});
    EXPECT_EQ(head.value.toObject().value(QStringLiteral("status")).toInt(), 201);
    EXPECT_TRUE(head.value.toObject()
                    .value(QStringLiteral("headers"))
                    .toArray()
                    .contains(QJsonArray{"X-Seen-Header", "seen"}));
    EXPECT_EQ(readAll(rid), QByteArray("POST payload"));
    // The forwarded request must carry no cookie header.
    EXPECT_FALSE(server_.lastRequest.toLower().contains("cookie"));
}

TEST_F(HttpFacilityTest, ErrorStatusesKeepTheirBody) {
    const qint64 rid = open(get(server_.origin() + QStringLiteral("/missing")));
    const Answer head = call(QStringLiteral("http.fetch_send"), {{"rid", rid}});
    ASSERT_TRUE(head.ok);
    // A 404 still gives an ok head; the status is only data, and its body can be read.
    EXPECT_EQ(head.value.toObject().value(QStringLiteral("status")).toInt(), 404);
    EXPECT_EQ(readAll(rid), QByteArray("nope"));
}

TEST_F(HttpFacilityTest, OutOfScopeIsRefusedBeforeAnyConnection) {
    // Another address, an outside https host, and user info on the scoped address are all refused
    // by http.fetch itself, before any request id exists.
    for (const QString& url :
         {trap_.origin() + QStringLiteral("/x"), QStringLiteral("https://evil.example/"),
          QStringLiteral("http://user@127.0.0.1:1/")}) {
        const Answer answer = call(QStringLiteral("http.fetch"), get(url));
        EXPECT_FALSE(answer.ok) << url.toStdString();
        EXPECT_TRUE(answer.errorMessage().contains(QStringLiteral("outside the allowed URL scope")))
            << answer.errorMessage().toStdString();
    }
    // This lets any connection attempt reach trap_'s newConnection handler before its count is
    // checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(trap_.connections, 0);
}

TEST_F(HttpFacilityTest, RedirectsAreFollowedOnlyWithinScope) {
    const qint64 inside = open(get(server_.origin() + QStringLiteral("/redirect-in")));
    const Answer followed = call(QStringLiteral("http.fetch_send"), {{"rid", inside}});
    ASSERT_TRUE(followed.ok) << followed.errorMessage().toStdString();
    EXPECT_EQ(followed.value.toObject().value(QStringLiteral("status")).toInt(), 200);
    EXPECT_EQ(followed.value.toObject().value(QStringLiteral("url")).toString(),
              server_.origin() + QStringLiteral("/hello"));

    const qint64 outside = open(get(server_.origin() + QStringLiteral("/redirect-out")));
    // The redirect to trap_ fails at fetch_send with the scope error, and trap_ sees no
    // connection, so the target of a redirect is checked before it is followed.
    const Answer refused = call(QStringLiteral("http.fetch_send"), {{"rid", outside}});
    EXPECT_FALSE(refused.ok);
    EXPECT_TRUE(refused.errorMessage().contains(QStringLiteral("outside the allowed URL scope")))
        << refused.errorMessage().toStdString();
    EXPECT_EQ(trap_.connections, 0);
}

TEST_F(HttpFacilityTest, RedirectChainsEndInTheirAnswerOrInTooManyRedirects) {
    struct Case {
        const char* path;
        std::optional<int> maxRedirections;
        const char* error;  // null: the chain ends in its answer
        int requests;       // requests that reached the server
    };
    // Requests = 1 + redirects followed. With a limit of 3, /hops/3 needs exactly 3; /hops/4 fails
    // after 4 requests because its fourth redirect is not followed. The default case gives 21
    // requests for an endless loop, so the default follows 20 redirects.
    const Case cases[] = {
        {"/hops/5", std::nullopt, nullptr, 6},
        {"/hops/3", 3, nullptr, 4},
        {"/hops/4", 3, "Too many redirects", 4},
        {"/loop/0", 3, "Too many redirects", 4},
        {"/loop/0", std::nullopt, "Too many redirects", 21},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Every request uses its own connection, since the server closes each one, so connections
        // counts requests.
        server_.connections = 0;
        QJsonObject args = get(server_.origin() + QString::fromLatin1(c.path));
        if (c.maxRedirections) {
            args.insert(QStringLiteral("maxRedirections"), *c.maxRedirections);
        }
        const qint64 rid = open(args);
        const Answer head = call(QStringLiteral("http.fetch_send"), {{"rid", rid}});
        if (c.error == nullptr) {
            ASSERT_TRUE(head.ok) << head.errorMessage().toStdString();
            EXPECT_EQ(head.value.toObject().value(QStringLiteral("status")).toInt(), 200);
            EXPECT_EQ(head.value.toObject().value(QStringLiteral("url")).toString(),
                      server_.origin() + QStringLiteral("/hops/0"));
            EXPECT_EQ(readAll(rid), QByteArray("arrived"));
        } else {
            EXPECT_FALSE(head.ok) << "answered a head with status "
                                  << head.value.toObject().value(QStringLiteral("status")).toInt();
            EXPECT_EQ(head.errorMessage().toStdString(), c.error);
            // The failure was reported, so the request is gone.
            EXPECT_FALSE(call(QStringLiteral("http.fetch_read_body"), {{"rid", rid}}).ok);
        }
        EXPECT_EQ(server_.connections, c.requests);
    }
}

TEST_F(HttpFacilityTest, RedirectsChangeMethodAndCredentialsAsTheWebPlatformDoes) {
    // A second port on the same address is a different origin that the tests still expect inside
    // the scope.
    LoopbackServer other(QHostAddress::LocalHost);  // a second origin inside the scope
    static constexpr const char* kAbsent = "(absent)";
    struct Case {
        int status;
        bool crossOrigin;
        const char* method;  // the method the target saw, and the body it got
        const char* auth;    // the Authorization header the target saw
        const char* type;    // the Content-Type header the target saw
    };
    // 302 and 303 turn the POST into a GET and drop the body and Content-Type; 307 and 308 keep
    // all three; a redirect to another origin drops Authorization.
    const Case cases[] = {
        {303, false, "GET ", "Bearer t", kAbsent},
        {302, false, "GET ", "Bearer t", kAbsent},
        {307, false, "POST payload", "Bearer t", "text/plain"},
        {308, false, "POST payload", "Bearer t", "text/plain"},
        {307, true, "POST payload", kAbsent, "text/plain"},
        {303, true, "GET ", kAbsent, kAbsent},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.status << (c.crossOrigin ? " cross-origin" : ""));
        const QString target =
            (c.crossOrigin ? other.origin() : server_.origin()) + QStringLiteral("/echo");
        // The target is percent-encoded into the query, and /redirect/STATUS decodes it into
        // Location.
        const QString url =
            server_.origin() + QStringLiteral("/redirect/%1?to=%2")
                                   .arg(c.status)
                                   .arg(QString::fromLatin1(QUrl::toPercentEncoding(target)));
        const qint64 rid = open({{"method", "POST"},
                                 {"url", url},
                                 {"headers", QJsonArray{QJsonArray{"Authorization", "Bearer t"},
                                                        QJsonArray{"Content-Type", "text/plain"}}},
                                 {"body", QString::fromLatin1(QByteArray("payload").toBase64())}});
        const Answer head = call(QStringLiteral("http.fetch_send"), {{"rid", rid}});
        ASSERT_TRUE(head.ok) << head.errorMessage().toStdString();
        const QJsonArray headers = head.value.toObject().value(QStringLiteral("headers")).toArray();
        // seen looks a name up in the response headers and gives kAbsent when it is missing.
        const auto seen = [&headers](const QString& name) -> std::string {
            for (const QJsonValue& pair : headers) {
                if (pair.toArray().at(0).toString() == name) {
                    return pair.toArray().at(1).toString().toStdString();
                }
            }
            return std::string(kAbsent);
        };
        EXPECT_EQ(seen(QStringLiteral("X-Seen-Auth")), c.auth);
        EXPECT_EQ(seen(QStringLiteral("X-Seen-Type")), c.type);
        // /echo's body is the method, a space and the body it received, so "GET " means a GET with
        // no body.
        EXPECT_EQ(readAll(rid), QByteArray(c.method));
    }
}

TEST_F(HttpFacilityTest, ZeroRedirectionsAnswersTheRedirectItself) {
    QJsonObject args = get(server_.origin() + QStringLiteral("/redirect-out"));
    args.insert(QStringLiteral("maxRedirections"), 0);
    const qint64 rid = open(args);
    const Answer head = call(QStringLiteral("http.fetch_send"), {{"rid", rid}});
    ASSERT_TRUE(head.ok) << head.errorMessage().toStdString();
    // With a limit of 0, the 302 itself is answered as the head, and its out-of-scope Location is
    // never contacted.
    EXPECT_EQ(head.value.toObject().value(QStringLiteral("status")).toInt(), 302);
    EXPECT_EQ(trap_.connections, 0);
}

TEST_F(HttpFacilityTest, CancelEndsAWaitingRequestAndSlowAnswersAreWaitedFor) {
    const qint64 rid = open(get(server_.origin() + QStringLiteral("/slow")));
    auto pending = std::make_shared<std::optional<Answer>>();
    // /slow never answers, so this fetch_send stays waiting.
    router_.dispatch(QStringLiteral("http.fetch_send"), QStringLiteral(R"({"rid":%1})").arg(rid),
                     [pending](const Answer& a) { *pending = a; });
    EXPECT_TRUE(call(QStringLiteral("http.fetch_cancel"), {{"rid", rid}}).ok);
    // Cancelling answers the waiting call at once with an error, and afterwards the id is unknown
    // to fetch_send.
    ASSERT_TRUE(pending->has_value());
    EXPECT_EQ((*pending)->errorMessage(), QStringLiteral("Request cancelled"));
    EXPECT_FALSE(call(QStringLiteral("http.fetch_send"), {{"rid", rid}}).ok);
    EXPECT_TRUE(call(QStringLiteral("http.fetch_cancel"), {{"rid", rid}}).ok);  // twice is fine

    // A slow answer is not a connection problem: the connect time-out does not cut it short.
    QJsonObject patient = get(server_.origin() + QStringLiteral("/slow"));
    // The connection is made at once; 400 ms is four times the 100 ms connect time-out, and the
    // head must still be waiting.
    patient.insert(QStringLiteral("connectTimeout"), 100);
    const qint64 slow = open(patient);
    auto head = std::make_shared<std::optional<Answer>>();
    router_.dispatch(QStringLiteral("http.fetch_send"), QStringLiteral(R"({"rid":%1})").arg(slow),
                     [head](const Answer& a) { *head = a; });
    const QDeadlineTimer wait(400);
    while (!wait.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    EXPECT_FALSE(head->has_value());
    // Cancelling here also ends the request that would otherwise never finish.
    EXPECT_TRUE(call(QStringLiteral("http.fetch_cancel"), {{"rid", slow}}).ok);
}

// Answers whose bodies the page never reads must not hold the facility's slots: with a fake
// clock, the facility is driven past its idle limit and past its slot count.
class UnreadAnswersTest : public HttpFacilityTest {
protected:
    // now_ is declared before clocked_, so the clock already has its starting value when clocked_
    // is built; the facility reads time only through this lambda.
    UnreadAnswersTest() : clocked_(UrlScope(), nullptr, [this] { return now_; }) {
        clocked_.registerOperations(clockedRouter_);
    }

    Answer callClocked(const QString& name, const QJsonObject& args) {
        auto answer = std::make_shared<std::optional<Answer>>();
        clockedRouter_.dispatch(name, QString::fromUtf8(QJsonDocument(args).toJson()),
                                [answer](const Answer& a) { *answer = a; });
        const QDeadlineTimer deadline(10000);
        while (!answer->has_value() && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        EXPECT_TRUE(answer->has_value()) << name.toStdString() << " never answered";
        return answer->value_or(Answer::error(QStringLiteral("timed out")));
    }

    // Opens a request and waits for its head; its body is left unread.
    qint64 openUnread(const QString& path) {
        const Answer opened =
            callClocked(QStringLiteral("http.fetch"), get(server_.origin() + path));
        EXPECT_TRUE(opened.ok) << opened.errorMessage().toStdString();
        const qint64 rid = opened.value.toObject().value(QStringLiteral("rid")).toInteger();
        EXPECT_TRUE(callClocked(QStringLiteral("http.fetch_send"), {{"rid", rid}}).ok);
        return rid;
    }

    // Each call reads one chunk, so it counts as use and moves the request forward.
    bool readable(qint64 rid) {
        return callClocked(QStringLiteral("http.fetch_read_body"), {{"rid", rid}}).ok;
    }

    qint64 now_ = 1'000'000;
    CommandRouter clockedRouter_;
    HttpFacility clocked_;
};

TEST_F(UnreadAnswersTest, AFullTableMakesRoomByEndingTheOldestUnreadAnswer) {
    QList<qint64> rids;
    // Forty requests more than the table holds, each 10 clock units after the one before, so their
    // age order is clear; the forty oldest, rids[0] to rids[39], are the ones ended.
    for (int i = 0; i < HttpFacility::kMaxOpenRequests + 40; ++i) {
        now_ += 10;
        rids << openUnread(QStringLiteral("/missing"));
    }
    EXPECT_EQ(clocked_.openRequests(), HttpFacility::kMaxOpenRequests);
    // The oldest answers made room; the newest are still there to be read.
    EXPECT_FALSE(readable(rids.first()));
    EXPECT_TRUE(readable(rids.last()));
    // A request the page uses again is kept over older ones it left alone.
    const qint64 kept = rids[60];
    EXPECT_TRUE(readable(kept));
    now_ += 10;
    const qint64 fresh = openUnread(QStringLiteral("/hello"));
    EXPECT_TRUE(readable(kept));
    EXPECT_FALSE(readable(rids[40]));
    QByteArray body;
    for (;;) {
        const Answer part = callClocked(QStringLiteral("http.fetch_read_body"), {{"rid", fresh}});
        ASSERT_TRUE(part.ok) << part.errorMessage().toStdString();
        if (part.value.toObject().value(QStringLiteral("done")).toBool()) {
            break;
        }
        body += QByteArray::fromBase64(
            part.value.toObject().value(QStringLiteral("chunk")).toString().toLatin1());
    }
    EXPECT_EQ(body, QByteArray("hello body"));
}

TEST_F(UnreadAnswersTest, AnswersLeftAloneAreEndedAfterTheIdleLimit) {
    // The idle time counts from a request's last use, and a request ends once it reaches
    // kIdleLimitMs.
    const qint64 early = openUnread(QStringLiteral("/missing"));
    now_ += HttpFacility::kIdleLimitMs / 2;
    const qint64 later = openUnread(QStringLiteral("/hello"));
    now_ += HttpFacility::kIdleLimitMs / 2 - 1;
    // dropIdleRequests is called directly, so the test does not depend on any timer.
    clocked_.dropIdleRequests();
    EXPECT_EQ(clocked_.openRequests(), 2);
    now_ += 1;
    clocked_.dropIdleRequests();
    EXPECT_EQ(clocked_.openRequests(), 1);
    EXPECT_FALSE(readable(early));
    // later was used at some time T: it is still open at T + kIdleLimitMs − 1 and gone at T +
    // kIdleLimitMs.
    EXPECT_TRUE(readable(later));  // reading counts as use: the limit starts again
    now_ += HttpFacility::kIdleLimitMs - 1;
    clocked_.dropIdleRequests();
    EXPECT_EQ(clocked_.openRequests(), 1);
    now_ += 1;
    clocked_.dropIdleRequests();
    EXPECT_EQ(clocked_.openRequests(), 0);
}

TEST_F(UnreadAnswersTest, RequestsThePageWaitsOnAreNeverEnded) {
    // Heads that never come: every slot has a page call waiting on it.
    QList<qint64> rids;
    QList<std::shared_ptr<std::optional<Answer>>> heads;
    // Every slot gets a fetch_send on /slow, and none of these will be answered.
    for (int i = 0; i < HttpFacility::kMaxOpenRequests; ++i) {
        const Answer opened = callClocked(QStringLiteral("http.fetch"),
                                          get(server_.origin() + QStringLiteral("/slow")));
        ASSERT_TRUE(opened.ok) << opened.errorMessage().toStdString();
        const qint64 rid = opened.value.toObject().value(QStringLiteral("rid")).toInteger();
        auto head = std::make_shared<std::optional<Answer>>();
        clockedRouter_.dispatch(QStringLiteral("http.fetch_send"),
                                QStringLiteral(R"({"rid":%1})").arg(rid),
                                [head](const Answer& a) { *head = a; });
        rids << rid;
        heads << head;
    }
    // Ten idle limits pass, yet nothing is dropped, because every request has a call waiting on
    // it.
    now_ += 10 * HttpFacility::kIdleLimitMs;
    clocked_.dropIdleRequests();
    EXPECT_EQ(clocked_.openRequests(), HttpFacility::kMaxOpenRequests);
    const Answer refused =
        callClocked(QStringLiteral("http.fetch"), get(server_.origin() + QStringLiteral("/hello")));
    // With every slot taken by a waiting request, a new fetch is refused instead of ending one of
    // them.
    EXPECT_EQ(refused.errorMessage(), QStringLiteral("Too many open requests"));
    for (const auto& head : heads) {
        EXPECT_FALSE(head->has_value());
    }
    // Once their calls were answered (here: cancelled), they are ordinary requests again.
    for (const qint64 rid : rids) {
        EXPECT_TRUE(callClocked(QStringLiteral("http.fetch_cancel"), {{"rid", rid}}).ok);
    }
    EXPECT_EQ(clocked_.openRequests(), 0);
}

TEST(HttpConnectTimeout, EndsAConnectionThatNeverGetsThrough) {
    // A server that accepts TCP but never answers the TLS greeting: the connection is never
    // established, so the connect time-out ends the request.
    QTcpServer mute;
    // The server accepts TCP connections but never writes, so a TLS handshake over https cannot
    // finish.
    ASSERT_TRUE(mute.listen(QHostAddress::LocalHost, 0));
    QList<QTcpSocket*> held;
    QObject::connect(&mute, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* s = mute.nextPendingConnection()) {
            // The accepted sockets are kept in held until the end so the connections stay open.
            held << s;
        }
    });
    UrlScope scope;
    const QString origin = QStringLiteral("https://127.0.0.1:%1").arg(mute.serverPort());
    // The scope gets this https origin so that only the connect time-out can end the request.
    scope.addOrigin(QUrl(origin));
    HttpFacility facility(scope, nullptr);
    CommandRouter router;
    facility.registerOperations(router);
    auto answer = std::make_shared<std::optional<Answer>>();
    const auto dispatch = [&](const QString& name, const QJsonObject& args) {
        // The answer is reset first, so an earlier call's result is never read as this call's.
        answer->reset();
        router.dispatch(name, QString::fromUtf8(QJsonDocument(args).toJson()),
                        [answer](const Answer& a) { *answer = a; });
        const QDeadlineTimer deadline(10000);
        while (!answer->has_value() && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        return answer->value_or(Answer::error(QStringLiteral("no answer")));
    };
    const Answer opened =
        dispatch(QStringLiteral("http.fetch"), {{"method", "GET"},
                                                {"url", origin + QStringLiteral("/")},
                                                {"headers", QJsonArray{}},
                                                {"connectTimeout", 200}});
    ASSERT_TRUE(opened.ok) << opened.errorMessage().toStdString();
    const Answer late = dispatch(QStringLiteral("http.fetch_send"),
                                 {{"rid", opened.value.toObject().value("rid")}});
    EXPECT_FALSE(late.ok);
    EXPECT_TRUE(late.errorMessage().contains(QStringLiteral("connect time-out of 200 ms")))
        << late.errorMessage().toStdString();
    qDeleteAll(held);
}

TEST_F(HttpFacilityTest, ConnectionFailureRejectsTheHead) {
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 port = closed.serverPort();
    // Closing the listener frees the port, so the connection attempt should find nothing there;
    // only a non-empty error is required.
    closed.close();
    const qint64 rid = open(get(QStringLiteral("http://127.0.0.1:%1/").arg(port)));
    const Answer head = call(QStringLiteral("http.fetch_send"), {{"rid", rid}});
    EXPECT_FALSE(head.ok);
    EXPECT_FALSE(head.errorMessage().isEmpty());
}

TEST_F(HttpFacilityTest, RefusesMalformedArguments) {
    const QString url = server_.origin() + QStringLiteral("/hello");
    const struct {
        QJsonObject args;
        const char* error;
    } cases[] = {
        {{{"url", url}}, "Invalid argument method: expected string"},
        {{{"method", "GET X"}, {"url", url}},
         "Invalid argument method: expected an HTTP method name"},
        {{{"method", "GET"}, {"url", 5}}, "Invalid argument url: expected string"},
        {{{"method", "GET"}, {"url", "/relative"}},
         "Invalid argument url: expected an absolute URL"},
        {{{"method", "GET"}, {"url", url}, {"headers", "X: y"}},
         "Invalid argument headers: expected array"},
        {{{"method", "GET"}, {"url", url}, {"headers", QJsonArray{QJsonArray{"X-A"}}}},
         "Invalid argument headers: expected [name, value] string pairs"},
        {{{"method", "GET"},
          {"url", url},
          {"headers", QJsonArray{QJsonArray{"X-A", "b\r\nInjected: 1"}}}},
         "Invalid argument headers: expected header names and values without line breaks"},
        {{{"method", "GET"}, {"url", url}, {"body", "not base64!"}},
         "Invalid argument body: expected base64 text or null"},
        {{{"method", "GET"}, {"url", url}, {"maxRedirections", -1}},
         "Invalid argument maxRedirections: expected integer from 0 to 100 or null"},
        {{{"method", "GET"}, {"url", url}, {"connectTimeout", "1s"}},
         "Invalid argument connectTimeout: expected integer from 0 to 3600000 or null"},
        {{{"method", "GET"}, {"url", url}, {"proxy", QJsonObject{{"all", "ftp://p:1"}}}},
         "Invalid argument proxy.all: expected an http:// or socks5:// URL"},
    };
    for (const auto& c : cases) {
        const Answer answer = call(QStringLiteral("http.fetch"), c.args);
        EXPECT_FALSE(answer.ok) << c.error;
        EXPECT_EQ(answer.errorMessage().toStdString(), c.error);
    }
    // Argument checks come before any connection, so the server never saw one.
    EXPECT_EQ(server_.connections, 0);
    // fetch_send without a rid fails on the rid's type.
    EXPECT_EQ(call(QStringLiteral("http.fetch_send"), {}).errorMessage().toStdString(),
              "Invalid argument rid: expected integer");
}

}  // namespace
