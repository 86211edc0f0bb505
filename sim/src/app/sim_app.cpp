/*
 * Builds the simulator from the command line. addSimOptions() declares the flags, and
 * readSimOptions() validates them into SimOptions. SimApp::start() then creates a World loaded
 * from a scenario, an HttpServer with its startup fault rules, a ControlEndpoint and the services
 * in kServices, and opens the listening socket last. The World, server and endpoint take the
 * SimApp as Qt parent, so they live as long as it does. The accessors need start() to have created
 * them first.
 */
#include "app/sim_app.h"

#include <QFile>
#include <QHostAddress>
#include <QRegularExpression>

#include "api/account_api.h"
#include "api/object_storage.h"
#include "api/setup_service.h"
#include "api/signin_site.h"
#include "app/control_endpoint.h"
#include "app/sim_context.h"
#include "http/http_server.h"
#include "hub/hub_service.h"
#include "release/release_service.h"
#include "scenario/scenario.h"
#include "world/world.h"

namespace sim {

namespace {

// Every service tavrune-sim serves, in the order SimApp::start() installs them. A new service
// (or endpoint group) gets a header in its folder that declares its install call, and one line
// here; nothing registers itself.
struct Service {
    const char* name;
    void (*addOptions)(QCommandLineParser& parser);  // nullptr: no flags of its own
    // Returning false with *error stops start(), and the services after it in the list are not
    // installed.
    bool (*install)(SimContext& ctx, QString* error);
};

// Order here is install order, and each service's optional flags are added to the parser in the
// same order.
constexpr Service kServices[] = {
    {"account API", nullptr, api::installAccountApi},
    {"sign-in site", nullptr, api::installSigninSite},
    {"setup service", nullptr, api::installSetupService},
    {"object storage", nullptr, api::installObjectStorage},
    {"control hub", hub::addHubOptions, hub::installHub},
    {"release server", release::addReleaseOptions, release::installReleaseServer},
};

}  // namespace

void addSimOptions(QCommandLineParser& parser) {
    parser.addOptions({
        {"listen", "Loopback address and port to serve on (port 0 picks a free one).",
         "ADDRESS:PORT", "127.0.0.1:47800"},
        {"scenario", "Scenario file (JSON); the built-in demo scenario without it.", "FILE"},
        {"signing-key-file",
         "File whose contents sign tokens and image links (also "
         "TAVRUNE_SIM_SIGNING_KEY_FILE); a random key per run without it.",
         "FILE"},
        {"fault",
         "Inject a fault: \"METHOD PATH ACTIONS\", actions status=N, malformed, drop, delay=MS, "
         "times=N joined by commas. May be repeated.",
         "SPEC"},
        {"clock-shift", "Shift the service clock, e.g. 90m, -2h, 1d, 5000 (ms).", "SHIFT"},
        {"image-origin", "Origin of signed image links (default http://img.localhost:PORT).",
         "ORIGIN"},
        {"quiet", "Do not log one line per request."},
    });
    for (const Service& service : kServices)
        if (service.addOptions) service.addOptions(parser);
}

bool readSimOptions(const QCommandLineParser& parser, SimOptions* o, QString* error) {
    const QString listen = parser.value("listen");
    // Splitting at the last colon lets IPv6 hosts keep their colons: "[::1]:47800" gives host
    // "[::1]" and port 47800. Having no colon, or a colon at index 0, leaves portOk false and
    // fails.
    const int colon = listen.lastIndexOf(':');
    bool portOk = false;
    const uint port = colon > 0 ? listen.mid(colon + 1).toUInt(&portOk) : 0;
    QString host = colon > 0 ? listen.left(colon) : QString();
    // Brackets are removed so that QHostAddress can parse the IPv6 literal.
    if (host.startsWith('[') && host.endsWith(']')) host = host.mid(1, host.size() - 2);
    if (!portOk || port > 65535 || host.isEmpty()) {
        *error =
            QStringLiteral("--listen %1: expected ADDRESS:PORT, e.g. 127.0.0.1:47800").arg(listen);
        return false;
    }
    // QHostAddress parses only literal addresses, so the one host name accepted is mapped to IPv4
    // loopback here.
    if (host == "localhost") host = QStringLiteral("127.0.0.1");
    const QHostAddress address(host);
    // Any unparsable or non-loopback address is refused. Port 0 passes the range check and lets
    // the server pick a port.
    if (address.isNull() || !address.isLoopback()) {
        *error = QStringLiteral(
                     "--listen %1: tavrune-sim serves loopback addresses only "
                     "(127.0.0.1 or ::1)")
                     .arg(listen);
        return false;
    }
    o->listenAddress = host;
    o->port = quint16(port);
    o->scenarioFile = parser.value("scenario");

    QString keyFile = parser.value("signing-key-file");
    // The flag takes precedence over the environment variable. With neither, signingKey stays
    // empty and start() uses a random key.
    if (keyFile.isEmpty()) keyFile = qEnvironmentVariable("TAVRUNE_SIM_SIGNING_KEY_FILE");
    if (!keyFile.isEmpty()) {
        QFile f(keyFile);
        if (!f.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("cannot read the signing key file %1: %2")
                         .arg(keyFile, f.errorString());
            return false;
        }
        // The key is trimmed first, so a trailing newline in the key file is not part of the key
        // and does not count toward the 16 bytes.
        o->signingKey = f.readAll().trimmed();
        if (o->signingKey.size() < 16) {
            *error = QStringLiteral("the signing key in %1 is shorter than 16 bytes").arg(keyFile);
            return false;
        }
    }
    o->faults = parser.values("fault");
    if (parser.isSet("clock-shift")) {
        static const QRegularExpression re(QStringLiteral("^([+-]?\\d+)([smhd]?)$"));
        const auto m = re.match(parser.value("clock-shift").trimmed());
        if (!m.hasMatch()) {
            *error = QStringLiteral("--clock-shift %1: expected a number with s, m, h or d, or ms")
                         .arg(parser.value("clock-shift"));
            return false;
        }
        const QString unit = m.captured(2);
        // No unit means milliseconds. "90m" gives 90 × 60,000 = 5,400,000 and "-2h" gives
        // -7,200,000; only these lower-case suffixes match the pattern.
        const qint64 factor = unit == "s"   ? 1000
                              : unit == "m" ? 60'000
                              : unit == "h" ? 3'600'000
                              : unit == "d" ? 86'400'000
                                            : 1;
        o->clockShiftMs = m.captured(1).toLongLong() * factor;
    }
    o->imageOrigin = parser.value("image-origin");
    o->logRequests = !parser.isSet("quiet");
    return true;
}

SimApp::SimApp(SimOptions options, const QCommandLineParser& parser, QObject* parent)
    : QObject(parent), options_(std::move(options)), parser_(parser) {}

SimApp::~SimApp() = default;

QString SimApp::origin() const {
    const QHostAddress a = server_->address();
    const QString host = a.protocol() == QAbstractSocket::IPv6Protocol
                             ? QStringLiteral("[%1]").arg(a.toString())
                             : a.toString();
    return QStringLiteral("http://%1:%2").arg(host).arg(server_->port());
}

bool SimApp::start(QString* error) {
    // The scenario is loaded into the World only after the startup clock shift has been applied.
    world_ = new world::World(
        options_.signingKey.isEmpty() ? world::JwtSigner::randomKey() : options_.signingKey, this);
    world_->shiftClock(options_.clockShiftMs);

    QByteArray json;
    if (options_.scenarioFile.isEmpty()) {
        json = scenario::demoScenario();
    } else {
        QFile f(options_.scenarioFile);
        if (!f.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("cannot read the scenario %1: %2")
                         .arg(options_.scenarioFile, f.errorString());
            return false;
        }
        json = f.readAll();
    }
    QString why;
    if (!scenario::loadScenario(json, *world_, &why)) {
        *error = QStringLiteral("scenario %1: %2")
                     .arg(options_.scenarioFile.isEmpty() ? QStringLiteral("(built-in demo)")
                                                          : options_.scenarioFile,
                          why);
        return false;
    }

    server_ = new http::HttpServer(this);
    server_->setRequestLogging(options_.logRequests);
    // Startup faults go through fromSpec, and so through the same checks as POST /_sim/faults; the
    // first bad spec stops start().
    for (const QString& spec : options_.faults) {
        const auto rule = http::FaultRule::fromSpec(spec, &why);
        if (!rule) {
            *error = QStringLiteral("--fault: %1").arg(why);
            return false;
        }
        server_->faults().add(*rule);
    }
    // Created before the services because each one gets the endpoint in its context to add its
    // /_sim calls.
    control_ = new ControlEndpoint(*server_, *world_, this);

    // A single context of references is shared by every install call; parser_ lets services read
    // their own flags.
    SimContext context{this, *server_, *world_, *control_, parser_};
    for (const Service& service : kServices) {
        QString why;
        if (!service.install(context, &why)) {
            *error = QStringLiteral("%1: %2").arg(QLatin1String(service.name), why);
            return false;
        }
    }

    // Listening comes after every service is installed, so no request arrives before its routes
    // exist.
    if (!server_->listen(QHostAddress(options_.listenAddress), options_.port, error)) return false;
    // Set after listen so that server_->port() is the bound port, which matters when --listen
    // asked for port 0.
    world_->setImageOrigin(options_.imageOrigin.isEmpty()
                               ? QStringLiteral("http://img.localhost:%1").arg(server_->port())
                               : options_.imageOrigin);
    return true;
}

}  // namespace sim
