#pragma once

// The control hub: cockpits connect over Socket.IO, authenticate for a Skerrit with
// auth_cockpit, receive lease_state, status, telemetry, hardware profiles and JPEG frames, and
// send profile_command, cockpit_command and time:sync; the Lanyx requests of the cockpit that
// controls a Skerrit go to the Lanyx service. One cockpit at a time controls a Skerrit; the
// simulated Skerrits stop by themselves when that control ends. P4 Skerrits answer the WebRTC
// media events through the media service (media/media_service.h) instead of JPEG.

#include <QElapsedTimer>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <deque>
#include <map>
#include <memory>
#include <optional>

#include "hub/command_record.h"
#include "hub/engine_io_server.h"
#include "hub/hub_faults.h"
#include "hub/lease_rules.h"
#include "hub/socket_io_server.h"
#include "media/media_service.h"
#include "media/synthetic_camera.h"
#include "skerrit/simulated_skerrit.h"

namespace sim {
class ControlEndpoint;
namespace world {
class World;
}
namespace lanyx {
class LanyxService;
}
}  // namespace sim

namespace sim::hub {

struct HubOptions {
    EngineOptions engine;
    qint64 leaseSliceMs = 3000;  // validUntil - serverTime of a grant (at most 5000)
    int leaseIntervalMs = 1000;  // lease_state to each cockpit this often
    double telemetryHz = 10;
    int physicsHz = 20;
    qint64 frameBacklogBytes = 384 * 1024;  // skip a frame while this much is still unsent
    int recordLimit = 10000;
};

class Hub : public QObject, private media::MediaLink {
    Q_OBJECT
public:
    Hub(http::HttpServer& http, world::World& world, HubOptions options, QObject* parent = nullptr);
    ~Hub() override;

    // Adds the /_sim/hub/... calls.
    void installControl(ControlEndpoint& control);

    HubFaults& faults() { return faults_; }
    media::MediaService& media() { return *media_; }
    const HubOptions& options() const { return options_; }
    // The hub's clock: service time plus the hub's own offset (fault injection).
    qint64 now() const;

    skerrit::SimulatedSkerrit* skerrit(const QString& id);
    // The nearby devices of every Skerrit and what they answer.
    lanyx::LanyxService& lanyx() { return *lanyx_; }
    // What a Skerrit received ({skerrit_id, entries, dropped}), entries after seq `after`.
    std::optional<QJsonObject> record(const QString& id, qint64 after) const;
    bool clearRecord(const QString& id);
    // The dead-man stops of a Skerrit, oldest first.
    std::optional<QJsonArray> stops(const QString& id) const;
    bool clearStops(const QString& id);
    QJsonObject state() const;
    QJsonObject stats() const;

    // Fault injection: loses every connection (transport) or ends every namespace connection.
    void dropAll(bool namespaceDisconnect);
    // Fault injection: sends one malformed message of the given kind to every cockpit (of one
    // Skerrit when skerritId is set). False for an unknown kind.
    bool sendMalformed(const QString& kind, const QString& skerritId);
    // Changes what the hub hands the Skerrit's cockpits in hardware_profiles (the profiles it
    // runs, the board it names; unset parts stay) and sends it again to every cockpit on it. The
    // board the Skerrit streams with stays the one it started with. False for an unknown Skerrit.
    bool setHardwareProfiles(const QString& skerritId, const std::optional<QJsonArray>& rules,
                             const std::optional<QString>& boardPreset);
    static QStringList malformedKinds();

private:
    class LanyxAccess;
    enum class AuthState { None, Refused, Pending, Success };
    struct Cockpit {
        QPointer<HubSocket> socket;
        QString id;
        QString subject;
        QString jti;
        std::optional<qint64> tokenExpiresAtMs;
        QString skerritId;
        AuthState auth = AuthState::None;
        std::optional<qint64> lastLeaseServerTimeMs;
        QList<RecordEntry> preAuth;  // events before auth_cockpit named a Skerrit
        bool authenticated() const {
            return auth == AuthState::Success || auth == AuthState::Pending;
        }
    };
    struct StopEntry {
        qint64 atMs;
        skerrit::StopCause cause;
        QString cockpit;
    };
    struct Runtime {
        std::unique_ptr<skerrit::SimulatedSkerrit> model;
        CommandRecord record;
        std::deque<StopEntry> stops;
        QTimer* cameraTimer = nullptr;
        quint64 frameNumber = 0;
        qint64 framesSent = 0;
        qint64 framesSkippedBacklog = 0;
        qint64 framesSkippedNoViewer = 0;
        qint64 framesLate = 0;  // frame slots missed because the loop was busy
        double nextDueMs = 0;   // on physicsClock_, when the next frame is due
        qint64 telemetrySent = 0;
        std::deque<qint64> recentFrames;  // hub times of frames sent in the last second
    };

    void onConnected(HubSocket* socket);
    void onDisconnected(const QString& cockpitId, const QString& reason);
    void onEvent(const QString& cockpitId, const IncomingEvent& event);
    void handleAuth(Cockpit& c, const QJsonValue& payload, RecordEntry authEntry);
    void handleTimeSync(Cockpit& c, const IncomingEvent& event);
    QString handleProfileCommand(Cockpit& c, const QJsonValue& payload);
    QString handleCockpitCommand(Cockpit& c, const QJsonValue& payload);
    // A Lanyx request before auth_cockpit: answered with an error, never acted on.
    QString refuseLanyx(Cockpit& c, const QString& event);
    void leaveSkerrit(Cockpit& c, skerrit::StopCause cause);
    void updateControl(Cockpit& c, qint64 now);
    void reassignControl(const QString& skerritId);
    void sendLease(Cockpit& c, const LeaseDecision& decision, qint64 now);
    Entitlement entitlementOf(const QString& subject, const QString& skerritId, qint64 now) const;
    bool isOnline(const QString& skerritId) const;
    void sendStatus(Cockpit& c);
    void sendProfiles(Cockpit& c);
    QList<Cockpit*> watchers(const QString& skerritId);
    void recordEvent(Cockpit& c, const QString& event, const QJsonValue& payload, qint64 at,
                     qint64* seq);
    void logStop(Runtime& r, skerrit::StopCause cause, const QString& cockpit);
    void physicsTick();
    void leaseTick();
    void telemetryTick();
    void updateCamera(Runtime& r);
    void captureFrame(Runtime& r);
    Runtime* runtime(const QString& skerritId);
    void installRuntimes();
    void onPresenceChanged(const QString& skerritId, const QString& presence);

    // media::MediaLink
    void sendToCockpit(const QString& cockpitId, const QString& event,
                       const QJsonObject& payload) override;
    bool holdsControl(const QString& cockpitId, const QString& skerritId) const override;
    void recordOnSkerrit(const QString& skerritId, const QString& cockpitId, const QString& event,
                         const QJsonObject& payload) override;

    world::World& world_;
    HubOptions options_;
    HubFaults faults_;
    EngineIoServer engine_;
    SocketIoServer sockets_;
    ControlArbiter arbiter_;
    std::map<QString, std::unique_ptr<Cockpit>> cockpits_;  // by Socket.IO id
    std::map<QString, std::unique_ptr<Runtime>> runtimes_;  // by Skerrit id
    skerrit::Yard yard_;
    media::SyntheticCamera camera_;
    std::unique_ptr<media::MediaService> media_;  // ends before the yard it draws
    qint64 recordSeq_ = 0;
    QTimer physicsTimer_;
    QTimer leaseTimer_;
    QTimer telemetryTimer_;
    QElapsedTimer physicsClock_;
    qint64 lastPhysicsNs_ = 0;
    qint64 maxTickLagMs_ = 0;
    std::unique_ptr<LanyxAccess> lanyxAccess_;
    std::unique_ptr<lanyx::LanyxService> lanyx_;
};

}  // namespace sim::hub
