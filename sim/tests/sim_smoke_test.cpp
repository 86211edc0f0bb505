// Starts the real tavrune-sim on a free loopback port with the built-in demo scenario and goes
// through every HTTP route the console uses, as the console would.

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QProcess>
#include <QTemporaryFile>
#include <QUrlQuery>

#include "sim_test_http.h"
#include "world/service_time.h"

namespace {

using simtest::call;
using simtest::sessionHeaders;

// Runs the simulator executable as a child process and remembers the origin it reports, so tests
// can build request URLs against it.
class SimProcess {
public:
    // Asks for port 0 on loopback, so the system picks a free port. The real address is read from
    // the first line of standard output, and the process is usable only after start returns true.
    bool start(const QStringList& extraArgs, QString* error) {
        process_.setProgram(QStringLiteral(TAVRUNE_SIM_EXECUTABLE));
        process_.setArguments(QStringList{"--listen", "127.0.0.1:0", "--quiet"} + extraArgs);
        process_.setProcessChannelMode(QProcess::SeparateChannels);
        process_.start();
        // Waits up to 10 s for the process to start. On failure, QProcess's own error text is
        // passed back.
        if (!process_.waitForStarted(10'000)) {
            *error = process_.errorString();
            return false;
        }
        QByteArray out;
        // Standard output can arrive in several pieces, so it is collected until a full line
        // exists. Each wait lasts up to 15 s, and on timeout the error carries whatever the
        // process wrote to stderr.
        while (!out.contains('\n')) {
            if (!process_.waitForReadyRead(15'000)) {
                *error = "no ready line; stderr: " + process_.readAllStandardError();
                return false;
            }
            out += process_.readAllStandardOutput();
        }
        // Only the first line is used. Anything printed after it in the same read is ignored.
        const QByteArray line = out.left(out.indexOf('\n'));
        const QByteArray prefix = "tavrune-sim listening on ";
        if (!line.startsWith(prefix)) {
            *error = "unexpected first line: " + line;
            return false;
        }
        // The origin is everything after the prefix. url() joins it to the path as plain text, so
        // every path passed in begins with "/".
        origin_ = QString::fromLatin1(line.mid(prefix.size()));
        return true;
    }
    // Asks the process to end, kills it if it has not ended within 5 s, and then waits briefly so
    // it is reaped before the QProcess is destroyed.
    ~SimProcess() {
        process_.terminate();
        if (!process_.waitForFinished(5000)) process_.kill();
        process_.waitForFinished(2000);
    }
    QUrl url(const QString& pathAndQuery) const { return QUrl(origin_ + pathAndQuery); }
    const QString& origin() const { return origin_; }

private:
    QProcess process_;
    QString origin_;
};

// Runs the program to its end and returns {exit code, stderr}.
std::pair<int, QString> runToEnd(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral(TAVRUNE_SIM_EXECUTABLE), args);
    p.waitForFinished(15'000);
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardError())};
}

// A single simulator process serves every test in the suite. The tests share its state, so a test
// that changes presence, hub profiles or the clock puts them back before it ends.
class SimSmoke : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        sim = new SimProcess;
        QString error;
        // The fault flag answers the first HEAD of health with 503 (GET stays untouched, so the
        // tests may run in any order or one at a time).
        if (!sim->start({"--fault", "HEAD /account/v1/health status=503,times=1"}, &error)) {
            // On a failed start the pointer is reset to null, so SetUp stops each test instead of
            // letting it talk to a process that is not there.
            delete sim;
            sim = nullptr;
            FAIL() << error.toStdString();
        }
    }
    static void TearDownTestSuite() {
        delete sim;
        sim = nullptr;
    }
    // Every test stops at once if the suite-wide process did not start.
    void SetUp() override { ASSERT_NE(sim, nullptr); }

    // Mints a session token for a subject through the control route. If the reply has no token,
    // the result is empty.
    static QByteArray tokenFor(const QString& subject) {
        const auto r = call("POST", sim->url("/_sim/tokens"),
                            QJsonDocument(QJsonObject{{"subject", subject}}).toJson());
        return r.json().value("token").toString().toLatin1();
    }
    // Account replies wrap their payload in a "data" object. This returns that object, or an empty
    // one when it is missing.
    static QJsonObject data(const simtest::Reply& r) { return r.json().value("data").toObject(); }

    static SimProcess* sim;
};
SimProcess* SimSmoke::sim = nullptr;

// Runs the program once for each bad command line and checks its exit status and stderr. The
// scenario file is valid JSON with a single bad presence value.
TEST(SimCommandLine, RefusesBadFlagsAndScenariosWithAMessage) {
    QTemporaryFile bad;
    ASSERT_TRUE(bad.open());
    bad.write(R"({"operators": [{"subject": "a"}], "skerrits": [{"id": "S", "presence": "x"}]})");
    bad.close();

    // Bad flag values end the program with status 2, a failed start with status 1; the message
    // names what was wrong.
    const struct {
        QStringList args;
        int code;
        QString mentions;
    } cases[] = {
        {{"--listen", "0.0.0.0:0"}, 2, "loopback"},
        {{"--scenario", bad.fileName()}, 1, "$.skerrits[0].presence"},
        {{"--fault", "GET /x boom"}, 1, "--fault"},
        {{"--hub-ping-interval", "10"}, 1, "control hub: --hub-ping-interval must be"},
        {{"--hub-telemetry-hz", "fast"}, 1, "--hub-telemetry-hz must be"},
        {{"--hub-fault", "lease=sometimes"}, 1, "control hub: --hub-fault"},
    };
    // Every run gets a loopback listen address with a system-chosen port, except the case whose
    // point is the listen flag itself.
    for (const auto& c : cases) {
        const QString what = c.args.join(' ');
        QStringList args = c.args;
        if (!args.contains("--listen"))
            args << "--listen"
                 << "127.0.0.1:0";
        const auto [code, err] = runToEnd(args);
        EXPECT_EQ(code, c.code) << what.toStdString();
        // Only a substring is required, so the rest of the message may change.
        EXPECT_TRUE(err.contains(c.mentions)) << what.toStdString() << ": " << err.toStdString();
    }
}

// The fault is set to fire once on HEAD, so the first HEAD gets 503 and the second gets 200. GET
// is never affected. serverTime must parse as an ISO instant.
TEST_F(SimSmoke, HealthCarriesServerTimeAndObeysTheFaultFlag) {
    EXPECT_EQ(call("HEAD", sim->url("/account/v1/health")).status, 503);
    EXPECT_EQ(call("HEAD", sim->url("/account/v1/health")).status, 200);
    const auto health = call("GET", sim->url("/account/v1/health"));
    ASSERT_EQ(health.status, 200);
    EXPECT_TRUE(health.json().value("success").toBool());
    EXPECT_TRUE(sim::world::parseIsoInstant(data(health).value("serverTime").toString()));
}

// A 64-character state value is sent to the sign-in page inside a redirect to the cockpit's own
// scheme. The page must list the demo operators and serve a restrictive Content-Security-Policy.
TEST_F(SimSmoke, SignInRedirectsWithTokenAndStateToAcceptedAddressesOnly) {
    const QString state(64, 'a');
    const QString redirect = "tavrune-cockpit://auth?state=" + state;
    QUrlQuery q;
    q.addQueryItem("auth_redirect", QUrl::toPercentEncoding(redirect));
    const auto pageReply = call("GET", sim->url("/signin?" + q.toString(QUrl::FullyEncoded)));
    ASSERT_EQ(pageReply.status, 200);
    EXPECT_TRUE(pageReply.body.contains("Vessa Trane"));
    EXPECT_TRUE(pageReply.body.contains("Orrin Kade"));
    EXPECT_TRUE(pageReply.header("Content-Security-Policy").startsWith("default-src 'none'"));

    // The refused redirects are: a foreign https site, a javascript: URL, an empty value, and a
    // host that only begins with 127.0.0.1. The last case means the check must compare whole
    // hosts, not prefixes.
    for (const char* refused :
         {"https://evil.example/cb", "javascript:alert(1)", "", "http://127.0.0.1.evil.example/"}) {
        QUrlQuery bad;
        bad.addQueryItem("auth_redirect", QUrl::toPercentEncoding(refused));
        EXPECT_EQ(call("GET", sim->url("/signin?" + bad.toString(QUrl::FullyEncoded))).status, 400)
            << refused;
    }

    // Choosing a subject posts a form and expects 303 See Other. The Location header goes back to
    // the cockpit scheme with the same state and a new token.
    QUrlQuery form;
    form.addQueryItem("subject", "op-orrin-kade");
    form.addQueryItem("auth_redirect", QUrl::toPercentEncoding(redirect));
    const auto chosen =
        call("POST", sim->url("/signin/choose"), form.toString(QUrl::FullyEncoded).toLatin1(),
             {{"Content-Type", "application/x-www-form-urlencoded"}});
    ASSERT_EQ(chosen.status, 303);
    const QUrl back(QString::fromLatin1(chosen.header("Location")));
    EXPECT_EQ(back.scheme(), "tavrune-cockpit");
    EXPECT_EQ(back.host(), "auth");
    const QUrlQuery backQuery(back);
    EXPECT_EQ(backQuery.queryItemValue("state"), state);
    const QByteArray token = backQuery.queryItemValue("token").toLatin1();
    ASSERT_FALSE(token.isEmpty());
    // Orrin's tokens carry the subject as supertokens_id; the profile is in snake spelling.
    const QJsonObject claims =
        QJsonDocument::fromJson(
            QByteArray::fromBase64(token.split('.')[1], QByteArray::Base64UrlEncoding))
            .object();
    EXPECT_EQ(claims.value("supertokens_id").toString(), "op-orrin-kade");
    // Expiry must lie after the issue time. The token is then used to read the chosen operator's
    // profile, which carries the active_torquel_id member.
    EXPECT_GT(claims.value("exp").toDouble(), claims.value("iat").toDouble());
    const auto profile =
        call("GET", sim->url("/account/v1/auth/profile"), {}, sessionHeaders(token));
    ASSERT_EQ(profile.status, 200);
    EXPECT_EQ(data(profile).value("name").toString(), "Orrin Kade");
    EXPECT_TRUE(data(profile).contains("active_torquel_id"));
}

TEST_F(SimSmoke, RequestsWithoutTheConsolesHeadersAreRefusedNamingTheHeader) {
    // What the console sends is checked, so that a header lost on its way through the page or
    // the Shell shows as a 400 that names it.
    using Headers = std::vector<std::pair<QByteArray, QByteArray>>;
    // All cases use a valid token, so each refusal can come only from the header that is missing
    // or wrong.
    const QByteArray token = tokenFor("op-vessa-trane");
    const QByteArray bearerOnly = "Bearer " + token;
    const QByteArray deck = "/setup/api/device/SKR-6002/control-deck";
    const QByteArray putBody = R"({"base_revision": 0, "config": {}})";
    // The session headers with a text/plain body type added, for the write routes that need JSON.
    Headers plainText = sessionHeaders(token);
    plainText.push_back({"Content-Type", "text/plain"});
    // Drops the last of the session headers, which the deck case below expects to be Accept.
    Headers noAccept = sessionHeaders(token);
    noAccept.pop_back();
    struct Case {
        QByteArray method;
        QByteArray path;
        Headers headers;
        QByteArray body;
        const char* named;  // the header the refusal names
    };
    // Session routes refuse requests when rid, st-auth-mode or Accept is missing or wrong (rid
    // "cookie" is refused). Public routes, such as status, health, torquel and schedule, refuse
    // requests that carry session headers at all. Write routes refuse a non-JSON Content-Type.
    const std::vector<Case> cases{
        {"GET", "/account/v1/auth/profile", {{"Authorization", bearerOnly}}, {}, "rid"},
        {"GET",
         "/account/v1/me/devices",
         {{"Authorization", bearerOnly}, {"rid", "session"}},
         {},
         "st-auth-mode"},
        {"GET",
         "/account/v1/me/leasing",
         {{"Authorization", bearerOnly}, {"rid", "cookie"}, {"st-auth-mode", "header"}},
         {},
         "rid"},
        {"GET", "/account/v1/device/SKR-2041/status", sessionHeaders(token), {}, "Authorization"},
        {"GET", "/account/v1/device/SKR-2041/status", {{"rid", "session"}}, {}, "rid"},
        {"GET",
         "/account/v1/torquel/5f0c6a52-3c0e-4a4e-9d55-6c2f0f4b8a11",
         {{"Authorization", bearerOnly}},
         {},
         "Authorization"},
        {"GET", "/account/v1/health", {{"st-auth-mode", "header"}}, {}, "st-auth-mode"},
        {"GET",
         "/account/v1/device/SKR-9651/schedule?week=2030-01-07",
         {{"rid", "session"}},
         {},
         "rid"},
        {"POST", "/account/v1/device/SKR-9651/schedule/book", plainText, "{}", "Content-Type"},
        {"GET", deck, noAccept, {}, "Accept"},
        {"GET", deck, {{"Authorization", bearerOnly}, {"Accept", "application/json"}}, {}, "rid"},
        {"PUT", deck, plainText, putBody, "Content-Type"},
    };
    // Every case must be answered with 400, and its error message must contain the name of the
    // header.
    for (const Case& c : cases) {
        const auto reply = call(c.method, sim->url(QString::fromLatin1(c.path)), c.body, c.headers);
        EXPECT_EQ(reply.status, 400) << c.method.constData() << ' ' << c.path.constData();
        EXPECT_TRUE(reply.json().value("error").toObject().value("message").toString().contains(
            QLatin1String(c.named)))
            << c.path.constData() << ": " << reply.body.toStdString();
    }

    // The same requests with the console's headers pass.
    EXPECT_EQ(call("GET", sim->url("/account/v1/device/SKR-2041/status")).status, 200);
    // Health answers 200 when no session headers are sent.
    EXPECT_EQ(call("GET", sim->url("/account/v1/health")).status, 200);
    EXPECT_EQ(call("GET", sim->url(QString::fromLatin1(deck)), {}, sessionHeaders(token)).status,
              200);
    EXPECT_EQ(call("GET", sim->url("/account/v1/me/devices"), {}, sessionHeaders(token)).status,
              200);
}

// Each session route answers 401 with no headers and 401 with a malformed three-part token. It
// answers 200 only with the real session headers.
TEST_F(SimSmoke, AccountRoutesCheckTheBearerAndAnswerTheirShapes) {
    const QByteArray token = tokenFor("op-vessa-trane");
    const auto auth = sessionHeaders(token);
    for (const char* path :
         {"/account/v1/auth/profile", "/account/v1/me/devices", "/account/v1/me/leasing"}) {
        EXPECT_EQ(call("GET", sim->url(path)).status, 401) << path;
        EXPECT_EQ(call("GET", sim->url(path), {}, sessionHeaders("x.y.z")).status, 401) << path;
        EXPECT_EQ(call("GET", sim->url(path), {}, auth).status, 200) << path;
    }

    const auto devices = call("GET", sim->url("/account/v1/me/devices"), {}, auth);
    const QJsonArray list = data(devices).value("devices").toArray();
    QStringList ids;
    for (const QJsonValue& v : list) {
        const QJsonObject e = v.toObject();
        // The device id is accepted under any of three keys, so the test does not fix which
        // spelling the list uses.
        ids << (e.contains("skerrit_id")  ? e.value("skerrit_id").toString()
                : e.contains("skerritId") ? e.value("skerritId").toString()
                                          : e.value("id").toString());
        EXPECT_EQ(e.value("kind").toString().toLower(), "skerrit");
        EXPECT_FALSE(e.value("roles").toArray().isEmpty());
        const QJsonObject image = e.value("image").toObject();
        // QJsonObject lists keys in sorted order, so this requires exactly the url and expiresAt
        // members and nothing more.
        EXPECT_EQ(image.keys(), (QStringList{"expiresAt", "url"}));
    }
    EXPECT_TRUE(ids.contains("SKR-2041"));
    // The rented Skerrit must appear through its current lease, while a test-drive unit with no
    // lease must not appear.
    EXPECT_TRUE(ids.contains("SKR-5120")) << "the rented Skerrit with its current lease";
    EXPECT_FALSE(ids.contains("SKR-9651")) << "a test-drive unit without lease is not listed";

    // The status route is public and answers 404 for an unknown id.
    const auto status = call("GET", sim->url("/account/v1/device/SKR-2041/status"));
    EXPECT_EQ(data(status).value("id").toString(), "SKR-2041");
    EXPECT_EQ(data(status).value("connectionStatus").toString(), "online");
    EXPECT_EQ(call("GET", sim->url("/account/v1/device/SKR-NONE/status")).status, 404);

    // The badge id comes from the profile. Looking it up in upper case must still find it and
    // return the id in the profile's own spelling, with a full 4096-pixel image.
    const QString badge = data(call("GET", sim->url("/account/v1/auth/profile"), {}, auth))
                              .value("activeTorquelId")
                              .toString();
    const auto torquel = call("GET", sim->url("/account/v1/torquel/" + badge.toUpper()));
    ASSERT_EQ(torquel.status, 200);
    const QJsonObject t = data(torquel).value("torquel").toObject();
    EXPECT_EQ(t.value("id").toString(), badge);
    EXPECT_EQ(t.value("pixels").toArray().size(), 4096);
    // A well-formed UUID that is not known and a malformed id both get 404.
    EXPECT_EQ(
        call("GET", sim->url("/account/v1/torquel/00000000-0000-4000-8000-000000000000")).status,
        404);
    EXPECT_EQ(call("GET", sim->url("/account/v1/torquel/not-a-uuid")).status, 404);

    // The signed picture link works as given and fails once touched.
    const QUrl imageUrl(list.first().toObject().value("image").toObject().value("url").toString());
    EXPECT_EQ(imageUrl.host(), "img.localhost");
    const QString pathAndQuery = imageUrl.path() + '?' + imageUrl.query(QUrl::FullyEncoded);
    const auto png = call("GET", sim->url(pathAndQuery));
    ASSERT_EQ(png.status, 200);
    EXPECT_EQ(png.header("Content-Type"), "image/png");
    EXPECT_TRUE(png.body.startsWith("\x89PNG"));
    QString tampered = pathAndQuery;
    // Changing the device id inside the signed link breaks the signature, and dropping the query
    // leaves no signature. Both get 403.
    tampered.replace("SKR-", "SKR-X");
    EXPECT_EQ(call("GET", sim->url(tampered)).status, 403);
    EXPECT_EQ(call("GET", sim->url(imageUrl.path())).status, 403);
}

TEST_F(SimSmoke, BookingLeasesAFreeSlotOnce) {
    const QByteArray token = tokenFor("op-mabli-quist");
    const auto auth = sessionHeaders(token);
    // The service date comes from the real clock. The Monday of the service week after it is used,
    // so the chosen slot lies in the future.
    const QDate today = sim::world::serviceDate(QDateTime::currentMSecsSinceEpoch());
    const QDate monday = sim::world::serviceWeekMonday(today.addDays(7));
    const auto schedule = call("GET", sim->url("/account/v1/device/SKR-9651/schedule?week=" +
                                               monday.toString(Qt::ISODate)));
    ASSERT_EQ(schedule.status, 200);
    EXPECT_EQ(data(schedule).value("deviceId").toString(), "SKR-9651");
    EXPECT_TRUE(data(schedule).value("allowLeasing").toBool());
    QJsonObject chosen;
    for (const QJsonValue& v : data(schedule).value("slots").toArray()) {
        const QJsonObject s = v.toObject();
        // Picks the first slot that is available and costs exactly "0".
        if (s.value("isAvailable").toBool() && s.value("priceEuroToken").toString() == "0") {
            chosen = s;
            break;
        }
    }
    ASSERT_FALSE(chosen.isEmpty());
    // A slot's startedAt must equal its date and start time read at +07:00.
    const auto start = sim::world::parseIsoInstant(chosen.value("startedAt").toString());
    EXPECT_EQ(start,
              sim::world::parseIsoInstant(chosen.value("date").toString() + "T" +
                                          chosen.value("startTime").toString() + ":00+07:00"));
    // A week parameter that is not a Monday is refused with 400.
    EXPECT_EQ(call("GET", sim->url("/account/v1/device/SKR-9651/schedule?week=" +
                                   monday.addDays(1).toString(Qt::ISODate)))
                  .status,
              400);

    const QByteArray body = QJsonDocument(QJsonObject{{"slotId", chosen.value("id")},
                                                      {"slotDate", chosen.value("date")},
                                                      {"startTime", chosen.value("startTime")},
                                                      {"endTime", chosen.value("endTime")},
                                                      {"priceEur", "0"}})
                                .toJson();
    const QUrl book = sim->url("/account/v1/device/SKR-9651/schedule/book");
    // Booking without a session gets 401.
    EXPECT_EQ(call("POST", book, body).status, 401);
    const auto booked = call("POST", book, body, auth);
    ASSERT_EQ(booked.status, 200) << booked.body.toStdString();
    const QJsonObject intent = data(booked).value("intent").toObject();
    // The first booking succeeds with an active, free intent starting at the slot's start.
    // Repeating it, by the same operator or by another one, gets 409, and a slotId of the wrong
    // type gets 400.
    EXPECT_EQ(intent.value("status").toString(), "active");
    EXPECT_TRUE(intent.value("isFree").toBool());
    EXPECT_EQ(sim::world::parseIsoInstant(intent.value("startedAt").toString()), start);
    EXPECT_EQ(call("POST", book, body, auth).status, 409);
    EXPECT_EQ(call("POST", book, body, sessionHeaders(tokenFor("op-guest"))).status, 409);
    EXPECT_EQ(call("POST", book, "{\"slotId\": 3}", auth).status, 400);

    // The new lease must appear in the booker's own leasing list under the same lease id.
    const auto leasing = call("GET", sim->url("/account/v1/me/leasing"), {}, auth);
    bool found = false;
    for (const QJsonValue& v : data(leasing).value("leases").toArray())
        found |= v.toObject().value("leaseId") == intent.value("leaseId");
    EXPECT_TRUE(found);
    const auto after = call("GET", sim->url("/account/v1/device/SKR-9651/schedule?week=" +
                                            monday.toString(Qt::ISODate)));
    // The slot is found again by id and date. It must no longer be available and must show the
    // renter's name.
    for (const QJsonValue& v : data(after).value("slots").toArray()) {
        const QJsonObject s = v.toObject();
        if (s.value("id") == chosen.value("id") && s.value("date") == chosen.value("date")) {
            EXPECT_FALSE(s.value("isAvailable").toBool());
            EXPECT_EQ(s.value("renterName").toString(), "Mabli Quist");
        }
    }
}

TEST_F(SimSmoke, SetupServiceKeepsRevisionsAndRights) {
    const QUrl fern = sim->url("/setup/api/device/SKR-6002/control-deck");
    const auto vessa = sessionHeaders(tokenFor("op-vessa-trane"));
    // The deck of SKR-6002 starts out unsaved (null), and it is editable for this operator.
    const auto first = call("GET", fern, {}, vessa);
    ASSERT_EQ(first.status, 200);
    EXPECT_TRUE(first.json().value("control_deck").isNull());
    EXPECT_TRUE(first.json().value("can_edit").toBool());
    EXPECT_EQ(first.json().value("board_preset").toString(), "skerrit_s3_cam");
    EXPECT_FALSE(first.json().value("profiles").toArray().isEmpty());

    // Saves a config against a base revision with the given headers.
    const auto save = [&](int base, const QJsonObject& config, const auto& who) {
        return call(
            "PUT", fern,
            QJsonDocument(QJsonObject{{"base_revision", base}, {"config", config}}).toJson(), who);
    };
    const QJsonObject config{{"widgets", QJsonObject{{"servo", "native"}}},
                             {"bindings", QJsonObject{{"motion.forward", "motion.forward"}}},
                             {"control_keys", QJsonObject{}},
                             {"shortcuts", QJsonArray{}}};
    // Saving on base 0 gives revision 1. Saving on base 0 again conflicts with 409 and returns the
    // current deck at revision 1. Saving on base 1 gives revision 2.
    const auto saved = save(0, config, vessa);
    ASSERT_EQ(saved.status, 200) << saved.body.toStdString();
    EXPECT_EQ(saved.json().value("control_deck").toObject().value("revision").toInt(), 1);
    const auto conflict = save(0, config, vessa);
    EXPECT_EQ(conflict.status, 409);
    EXPECT_EQ(conflict.json().value("control_deck").toObject().value("revision").toInt(), 1);
    EXPECT_EQ(save(1, config, vessa).json().value("control_deck").toObject().value("revision"), 2);

    // A widgets member that is not an object gets 400, as does a body that is not JSON.
    EXPECT_EQ(save(2, QJsonObject{{"widgets", "servo"}}, vessa).status, 400);
    EXPECT_EQ(call("PUT", fern, "not json", vessa).status, 400);
    QJsonObject huge = config;
    huge.insert("padding", QString(70 * 1024, 'x'));
    // The oversized body also carries an unknown member, yet it gets 413. So size is checked
    // before the content.
    EXPECT_EQ(save(2, huge, vessa).status, 413);

    // Orrin registers SKR-2041: he may open its setup but not change it; Mabli has no right.
    const QUrl ironwake = sim->url("/setup/api/device/SKR-2041/control-deck");
    const auto orrin = sessionHeaders(tokenFor("op-orrin-kade"));
    const auto asRegistrar = call("GET", ironwake, {}, orrin);
    EXPECT_EQ(asRegistrar.status, 200);
    EXPECT_FALSE(asRegistrar.json().value("can_edit").toBool());
    // The registrar may read the deck, but writing gets 403. Another operator with no rights gets
    // 403 even for reading, no session gets 401, and an unknown device gets 404.
    EXPECT_EQ(
        call("PUT", ironwake,
             QJsonDocument(QJsonObject{{"base_revision", 3}, {"config", config}}).toJson(), orrin)
            .status,
        403);
    EXPECT_EQ(call("GET", ironwake, {}, sessionHeaders(tokenFor("op-mabli-quist"))).status, 403);
    EXPECT_EQ(call("GET", ironwake).status, 401);
    EXPECT_EQ(call("GET", sim->url("/setup/api/device/SKR-NONE/control-deck"), {}, vessa).status,
              404);
}

TEST_F(SimSmoke, HubProfileCallChecksItsBodyAndLeavesTheSetupServiceAlone) {
    const QUrl profilesUrl = sim->url("/_sim/hub/skerrits/SKR-6002/profiles");
    // Posts to the hub's profile control route with a JSON body type.
    const auto post = [&](const QByteArray& body) {
        return call("POST", profilesUrl, body, {{"Content-Type", "application/json"}});
    };
    struct Case {
        QByteArray body;
        int status;
        const char* error;
    };
    // Errors here come back as a plain "error" string and are compared in full. The body needs
    // rules, board_preset, or both. Each rule needs a unique id of 1 to 128 characters, text-only
    // label, mode and servo_mode, and a whole duration_ms from 0 to a day.
    const Case cases[] = {
        {"{}", 400, "send $.rules, $.board_preset or both"},
        {R"({"rules": {"id": "x"}})", 400, "$.rules must be an array of profiles"},
        {R"({"rules": [{"id": ""}]})", 400, "$.rules[0]: needs an id of 1 to 128 characters"},
        {R"({"rules": ["lamp"]})", 400, "$.rules[0]: needs an id of 1 to 128 characters"},
        {R"({"rules": [{"id": "a"}, {"id": "a"}]})", 400, "$.rules[1]: repeats an id"},
        {R"({"rules": [{"id": "a", "label": 3}]})", 400,
         "$.rules[0]: label, mode and servo_mode must be texts"},
        {R"({"rules": [{"id": "a", "duration_ms": 1e300}]})", 400,
         "$.rules[0]: duration_ms must be whole milliseconds from 0 to a day"},
        {R"({"board_preset": null})", 400, "$.board_preset must be a text"},
    };
    for (const Case& c : cases) {
        const auto r = post(c.body);
        EXPECT_EQ(r.status, c.status) << c.body.toStdString();
        EXPECT_EQ(r.json().value("error").toString().toStdString(), c.error)
            << c.body.toStdString();
    }
    // An unknown Skerrit gets 404 even when the body is valid.
    EXPECT_EQ(call("POST", sim->url("/_sim/hub/skerrits/SKR-NONE/profiles"),
                   R"({"board_preset": "skerrit_p4_av"})", {{"Content-Type", "application/json"}})
                  .status,
              404);

    // The hub's list and board change; the setup service keeps its catalogue and preset.
    const QUrl setup = sim->url("/setup/api/device/SKR-6002/control-deck");
    const auto vessa = sessionHeaders(tokenFor("op-vessa-trane"));
    const auto before = call("GET", setup, {}, vessa);
    ASSERT_EQ(before.status, 200);
    // Replaces the hub's rules and board for SKR-6002.
    ASSERT_EQ(
        post(
            R"({"rules": [{"id": "lamp.hub", "mode": "toggle"}], "board_preset": "skerrit_p4_av"})")
            .status,
        200);
    const auto after = call("GET", setup, {}, vessa);
    ASSERT_EQ(after.status, 200);
    // The setup service must report the same preset and catalogue before and after the hub change.
    EXPECT_EQ(after.json().value("board_preset"), before.json().value("board_preset"));
    EXPECT_EQ(after.json().value("profiles"), before.json().value("profiles"));
    // Puts the setup catalogue back as the hub's rules, with the S3 preset, so later tests see the
    // hub as it was.
    ASSERT_EQ(post(QJsonDocument(QJsonObject{{"rules", before.json().value("profiles")},
                                             {"board_preset", "skerrit_s3_cam"}})
                       .toJson())
                  .status,
              200);
}

TEST_F(SimSmoke, ControlCallsChangePresenceTokensAndTheClock) {
    const auto post = [](const QString& path, const QJsonObject& body) {
        return call("POST", sim->url(path), QJsonDocument(body).toJson());
    };
    // Setting presence to offline must show in the public status. Presence is then set back to
    // online, and an unknown presence value gets 400.
    ASSERT_EQ(post("/_sim/presence", {{"skerrit_id", "SKR-2041"}, {"presence", "offline"}}).status,
              200);
    EXPECT_EQ(data(call("GET", sim->url("/account/v1/device/SKR-2041/status")))
                  .value("connectionStatus")
                  .toString(),
              "offline");
    post("/_sim/presence", {{"skerrit_id", "SKR-2041"}, {"presence", "online"}});
    EXPECT_EQ(post("/_sim/presence", {{"skerrit_id", "SKR-2041"}, {"presence", "gone"}}).status,
              400);

    const QByteArray token = tokenFor("op-vessa-trane");
    const auto auth = sessionHeaders(token);
    ASSERT_EQ(call("GET", sim->url("/account/v1/auth/profile"), {}, auth).status, 200);
    // Expiring a token that worked a moment ago turns the next profile read into a 401 with a
    // fixed message.
    ASSERT_EQ(post("/_sim/tokens/expire", {{"token", QString::fromLatin1(token)}}).status, 200);
    const auto expired = call("GET", sim->url("/account/v1/auth/profile"), {}, auth);
    EXPECT_EQ(expired.status, 401);
    EXPECT_EQ(expired.json().value("error").toObject().value("message").toString(),
              "The session has expired.");

    // Reads the server's time from health. It gives 0 if the value does not parse, which makes the
    // comparisons below fail.
    const auto serverTime = [] {
        const auto health = call("GET", sim->url("/account/v1/health"));
        EXPECT_EQ(health.status, 200);
        return sim::world::parseIsoInstant(data(health).value("serverTime").toString()).value_or(0);
    };
    const qint64 before = serverTime();
    // Advancing by an hour must move the server time at least that far. Real time passing only
    // adds to the difference.
    ASSERT_EQ(post("/_sim/clock", {{"advance_ms", 3'600'000}}).status, 200);
    const qint64 after = serverTime();
    EXPECT_GE(after - before, 3'600'000);
    // Shifting by zero must undo the advance. The later check, that the time is within a minute of
    // before, depends on it.
    post("/_sim/clock", {{"shift_ms", 0}});

    // Numbers no integer holds are refused before they are converted, wherever they come in.
    for (const auto& [path, body] : std::vector<std::pair<const char*, const char*>>{
             {"/_sim/clock", R"({"advance_ms": 1e300})"},
             {"/_sim/clock", R"({"shift_ms": -1e300})"},
             {"/_sim/tokens", R"({"subject": "op-vessa-trane", "lifetime_s": 1e300})"},
             {"/_sim/faults", R"({"path": "/account/v1/health", "status": 1e300})"},
             {"/_sim/faults", R"({"path": "/account/v1/health", "delay_ms": 2.5})"},
         })
        EXPECT_EQ(call("POST", sim->url(path), body, {{"Content-Type", "application/json"}}).status,
                  400)
            << path << " " << body;
    // The same refusal of out-of-range numbers applies to base_revision on the setup service.
    EXPECT_EQ(call("PUT", sim->url("/setup/api/device/SKR-6002/control-deck"),
                   R"({"base_revision": 1e300, "config": {}})",
                   sessionHeaders(tokenFor("op-vessa-trane")))
                  .status,
              400);
    EXPECT_LT(qAbs(serverTime() - before), 60'000) << "a refused clock call moved the clock";

    // A one-time fault makes the next devices request answer 500.
    ASSERT_EQ(
        post("/_sim/faults", {{"path", "/account/v1/me/devices"}, {"status", 500}, {"times", 1}})
            .status,
        200);
    EXPECT_EQ(call("GET", sim->url("/account/v1/me/devices"), {},
                   sessionHeaders(tokenFor("op-vessa-trane")))
                  .status,
              500);
    // Control routes answer a non-JSON body type with 415.
    EXPECT_EQ(
        call("POST", sim->url("/_sim/presence"), "{}", {{"Content-Type", "text/plain"}}).status,
        415);

    // Any web page can make a browser send a POST here: a call that changes the service is
    // refused when it carries the Origin of a page that is not on this machine.
    const QByteArray offline =
        QJsonDocument(QJsonObject{{"skerrit_id", "SKR-2041"}, {"presence", "offline"}}).toJson();
    // The refused origins are a foreign site, "null", and a host that only begins with 127.0.0.1.
    // Both the presence route and the hub drop route must refuse them.
    for (const char* origin : {"https://evil.example", "null", "http://127.0.0.1.evil.example"}) {
        EXPECT_EQ(call("POST", sim->url("/_sim/presence"), offline, {{"Origin", origin}}).status,
                  403)
            << origin;
        EXPECT_EQ(call("POST", sim->url("/_sim/hub/drop"), {}, {{"Origin", origin}}).status, 403)
            << origin;
    }
    // Presence must still be online, which shows the refused calls changed nothing.
    EXPECT_EQ(data(call("GET", sim->url("/account/v1/device/SKR-2041/status")))
                  .value("connectionStatus")
                  .toString(),
              "online");
    // Reading state is allowed from any origin. A local page origin with a port may change
    // presence, which is then set back to online.
    EXPECT_EQ(call("GET", sim->url("/_sim/state"), {}, {{"Origin", "https://evil.example"}}).status,
              200);
    ASSERT_EQ(
        call("POST", sim->url("/_sim/presence"), offline, {{"Origin", "http://localhost:5173"}})
            .status,
        200);
    post("/_sim/presence", {{"skerrit_id", "SKR-2041"}, {"presence", "online"}});
    // The state route must list the Skerrits.
    const auto state = call("GET", sim->url("/_sim/state"));
    EXPECT_EQ(state.status, 200);
    EXPECT_FALSE(state.json().value("skerrits").toArray().isEmpty());
}

}  // namespace
