#pragma once

// Puts tavrune-sim together: the world from a scenario, the HTTP server, the control endpoint,
// every service (account API, sign-in site, setup service, object storage, control hub; the list
// is in sim_app.cpp), and the listening socket.

#include <QCommandLineParser>
#include <QObject>
#include <QStringList>
#include <memory>

namespace sim {

namespace http {
class HttpServer;
}
namespace world {
class World;
}
class ControlEndpoint;

struct SimOptions {
    QString listenAddress = QStringLiteral("127.0.0.1");
    quint16 port = 47800;
    QString scenarioFile;   // empty: the built-in demo scenario
    QByteArray signingKey;  // empty: a random key for this run
    QStringList faults;     // --fault specs
    qint64 clockShiftMs = 0;
    QString imageOrigin;  // empty: http://img.localhost:PORT
    bool logRequests = true;
};

// Adds the program's options (and every service's own flags) to the parser.
void addSimOptions(QCommandLineParser& parser);
// Reads the parsed options; false with *error for a bad value. Reads the signing key from
// --signing-key-file or the file named by TAVRUNE_SIM_SIGNING_KEY_FILE.
bool readSimOptions(const QCommandLineParser& parser, SimOptions* options, QString* error);

class SimApp : public QObject {
    Q_OBJECT
public:
    SimApp(SimOptions options, const QCommandLineParser& parser, QObject* parent = nullptr);
    ~SimApp() override;

    // Loads the scenario, installs every service, listens. False with *error on failure.
    bool start(QString* error);

    http::HttpServer& server() { return *server_; }
    world::World& world() { return *world_; }
    ControlEndpoint& control() { return *control_; }
    QString origin() const;  // http://127.0.0.1:PORT

private:
    SimOptions options_;
    const QCommandLineParser& parser_;
    world::World* world_ = nullptr;
    http::HttpServer* server_ = nullptr;
    ControlEndpoint* control_ = nullptr;
};

}  // namespace sim
