/*
 * Runs the control hub that cockpits reach over Socket.IO: it authenticates each connection's
 * token, keeps one Runtime per Skerrit (simulated model, command record, stop log, camera timer
 * and frame counters) and one Cockpit per connection, and routes every incoming event to a handler
 * whose outcome is written into the Skerrit's record. Control passes through the arbiter, which
 * names at most one holder per Skerrit, and through each model's dead man, which only lets the
 * holder drive while a delivered lease has not run out. Three timers drive the hub: physics steps
 * every model, the lease tick re-evaluates every cockpit's entitlement and expires tokens, and
 * telemetry pushes readings to watchers. A per-Skerrit camera timer renders JPEG frames for boards
 * without the media service. World signals about presence, leases and revoked tokens re-enter the
 * same control path.
 */
#include "hub/hub.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <algorithm>
#include <cmath>

#include "app/control_endpoint.h"
#include "lanyx/lanyx_service.h"
#include "world/world.h"

Q_LOGGING_CATEGORY(lcHub, "sim.hub")

namespace sim::hub {

using skerrit::StopCause;

namespace {

// Token expiries beyond this (about a million years) never come within a run.
constexpr double kNeverExpiresSeconds = 3.2e13;

// Gives the status text of auth_state; the same text is written as the result of the auth record
// entry, so the record and what the cockpit saw always agree.
const char* authStatusText(bool pending) { return pending ? "pending" : "success"; }

// Case-insensitive substring test: "Skerrit_V05_Mini" lowercases to a string containing
// "skerrit_v05" and counts. A match selects the Nested telemetry style and registers the board
// with the media service instead of the JPEG camera.
bool namesP4Board(const QString& preset) {
    const QString p = preset.toLower();
    return p.contains(QLatin1String("p4")) || p.contains(QLatin1String("skerrit_v05"));
}

}  // namespace

// What the Lanyx service asks of the hub: its clock, who holds a Skerrit with a live lease,
// where the Skerrit stands, and a way to answer a cockpit.
class Hub::LanyxAccess : public lanyx::HubAccess {
public:
    // Gives the Lanyx service read access to the hub's private maps and arbiter, plus a way to
    // emit events to a cockpit.
    explicit LanyxAccess(Hub& hub) : hub_(hub) {}

    // The hub clock, so a fault clock offset shifts Lanyx time exactly as it shifts leases.
    qint64 now() const override { return hub_.now(); }

    // All three must hold: the cockpit is authenticated, the arbiter names it holder, and the dead
    // man still lets it drive at now(). An unknown cockpit or Skerrit gives false. This matches
    // Hub::holdsControl, but starts from the cockpit id.
    bool holdsLiveLease(const QString& cockpitId) const override {
        auto it = hub_.cockpits_.find(cockpitId);
        if (it == hub_.cockpits_.end() || !it->second->authenticated()) return false;
        const QString& skerritId = it->second->skerritId;
        auto r = hub_.runtimes_.find(skerritId);
        return r != hub_.runtimes_.end() && hub_.arbiter_.holder(skerritId) == cockpitId &&
               r->second->model->deadMan().mayDrive(cockpitId, hub_.now());
    }

    // Only the arbiter's holder; unlike holdsLiveLease it ignores whether the dead man's lease has
    // lapsed.
    std::optional<QString> controller(const QString& skerritId) const override {
        return hub_.arbiter_.holder(skerritId);
    }

    bool isOnline(const QString& skerritId) const override { return hub_.isOnline(skerritId); }

    // Empty for a Skerrit without a runtime; otherwise the model's live position, as updated by
    // physicsTick.
    std::optional<QPointF> position(const QString& skerritId) const override {
        auto r = hub_.runtimes_.find(skerritId);
        if (r == hub_.runtimes_.end()) return std::nullopt;
        return r->second->model->state().position;
    }

    // Silently drops the event if the cockpit is gone or its socket is no longer set.
    void send(const QString& cockpitId, const QString& event, const QJsonValue& payload) override {
        auto it = hub_.cockpits_.find(cockpitId);
        if (it != hub_.cockpits_.end() && it->second->socket)
            it->second->socket->emitEvent(event, {payload});
    }

private:
    Hub& hub_;
};

// Builds the transport stack (Engine.IO under Socket.IO), the media and Lanyx services, then the
// runtimes and timers. The lambda below decides each Socket.IO connect before any Cockpit exists.
Hub::Hub(http::HttpServer& http, world::World& world, HubOptions options, QObject* parent)
    : QObject(parent),
      world_(world),
      options_(options),
      engine_(http, options.engine, this),
      sockets_(
          engine_,
          [this](const QJsonObject& auth) {
              // A missing, non-string or empty accessToken is refused before the world is asked.
              const QJsonValue token = auth.value("accessToken");
              if (!token.isString() || token.toString().isEmpty())
                  return ConnectVerdict{
                      false, QStringLiteral("An access token is required."), {}, {}};
              // A non-zero status refuses with the world's message. On success the subject and
              // claims go to the socket, where onConnected reads jti and exp.
              const world::AuthResult r = world_.authenticate(token.toString().toUtf8());
              if (r.status != 0) return ConnectVerdict{false, r.message, {}, {}};
              return ConnectVerdict{true, {}, r.subject, r.claims};
          },
          this),
      yard_(skerrit::Yard::standard()),
      media_(std::make_unique<media::MediaService>(static_cast<media::MediaLink&>(*this), yard_)),
      lanyxAccess_(std::make_unique<LanyxAccess>(*this)),
      lanyx_(std::make_unique<lanyx::LanyxService>(*lanyxAccess_, this)) {
    // Needs media_ and lanyx_, which the initializer list has already built; every Skerrit gets
    // its runtime before any connection can arrive.
    installRuntimes();
    connect(&sockets_, &SocketIoServer::connected, this, &Hub::onConnected);
    connect(&world_, &world::World::presenceChanged, this, &Hub::onPresenceChanged);
    // Sockets are gathered first and disconnected afterwards, so cockpits_ is not walked while a
    // disconnect handler erases from it. The QPointer skips any socket already gone. An empty jti
    // never matches, so a token without one cannot be revoked here.
    connect(&world_, &world::World::tokenRevoked, this, [this](const QString& jti) {
        QList<QPointer<HubSocket>> victims;
        for (auto& [id, c] : cockpits_)
            if (!jti.isEmpty() && c->jti == jti) victims.append(c->socket);
        for (auto& s : victims)
            if (s) s->disconnectFromServer();
    });
    // All cockpits are re-evaluated against the new leases with one shared timestamp, so each sees
    // the same instant.
    connect(&world_, &world::World::leasesChanged, this, [this] {
        const qint64 t = now();
        std::vector<Cockpit*> all;
        for (auto& [id, c] : cockpits_) all.push_back(c.get());
        for (Cockpit* c : all) updateControl(*c, t);
    });

    physicsClock_.start();
    physicsTimer_.setTimerType(Qt::PreciseTimer);
    connect(&physicsTimer_, &QTimer::timeout, this, &Hub::physicsTick);
    // The interval uses integer division: 60 Hz gives 16 ms, about 62.5 ticks a second.
    // physicsTick therefore steps by measured time rather than trusting the interval.
    physicsTimer_.start(1000 / std::max(1, options_.physicsHz));
    connect(&leaseTimer_, &QTimer::timeout, this, &Hub::leaseTick);
    // The lease tick never runs faster than every 50 ms, whatever the options ask.
    leaseTimer_.start(std::max(50, options_.leaseIntervalMs));
    telemetryTimer_.setTimerType(Qt::PreciseTimer);
    connect(&telemetryTimer_, &QTimer::timeout, this, &Hub::telemetryTick);
    // Telemetry is off when telemetryHz is 0 or below. Otherwise the period is floored at 10 ms: 4
    // Hz gives 250 ms, and 500 Hz is held to 10 ms.
    if (options_.telemetryHz > 0)
        telemetryTimer_.start(std::max(10, static_cast<int>(1000.0 / options_.telemetryHz)));
}

Hub::~Hub() = default;

// Every hub decision uses this shifted clock. Token expiry in leaseTick compares against the
// unshifted world clock instead.
qint64 Hub::now() const { return world_.nowMs() + faults_.clockOffsetMs; }

// Walks the world's Skerrits in order; the index picks the start position, the charge and, for
// non-P4 boards, the telemetry style.
void Hub::installRuntimes() {
    int index = 0;
    for (const world::Skerrit& s : world_.skerrits()) {
        auto r = std::make_unique<Runtime>();
        r->record = CommandRecord(options_.recordLimit);
        skerrit::SkerritState start;
        const auto& docks = yard_.docks;
        // Skerrits beyond the yard's docks stand in rows of eight below them.
        const int row = index / 8;
        const int column = index % 8;
        start.position =
            index < docks.size() ? docks[index].position : QPointF(-7.0 + 2.0 * column, -6.0 - row);
        start.heading = M_PI / 2;
        skerrit::SkerritSpec spec;
        // The charge fraction cycles through nine steps, 0.55 to 0.95: index 8 starts at 95%,
        // index 9 is back at 55%.
        start.chargeAh = spec.capacityAh * (0.55 + 0.05 * (index % 9));
        start.temperatureC = yard_.ambientC;
        // The start voltage is derived from the start charge, so the first telemetry reading
        // agrees with the state of charge.
        start.voltageV = skerrit::openCircuitVoltage(start.stateOfCharge(spec));
        const skerrit::TelemetryStyle styles[] = {skerrit::TelemetryStyle::FlatSnake,
                                                  skerrit::TelemetryStyle::Strings,
                                                  skerrit::TelemetryStyle::Camel};
        // P4 boards always report Nested. The others rotate FlatSnake, Strings, Camel by index, so
        // index 4 gets Strings.
        const auto style =
            namesP4Board(s.namedBoard()) ? skerrit::TelemetryStyle::Nested : styles[index % 3];
        // The random seed comes from the id's hash, so each Skerrit's simulation takes its own
        // seed.
        r->model = std::make_unique<skerrit::SimulatedSkerrit>(
            s.id, style, start, static_cast<quint32>(qHash(s.id)), spec);
        r->model->setProfiles(s.activeProfiles());
        // Lanyx learns each Skerrit and its start position before any cockpit can ask about it.
        lanyx_->addSkerrit(s.id, s.lanyx, start.position);
        runtimes_[s.id] = std::move(r);
        // Only P4 boards join the media service. media_->hasSkerrit later chooses between WebRTC
        // handling and the JPEG camera path.
        if (namesP4Board(s.namedBoard()))
            media_->addSkerrit(s.id, media::WebRtcBoard::fromJson(s.webrtc));
        ++index;
    }
    // Runs once, after every board has been added.
    media_->prepare();
}

// Null for an unknown id; callers check before use.
Hub::Runtime* Hub::runtime(const QString& skerritId) {
    auto it = runtimes_.find(skerritId);
    return it == runtimes_.end() ? nullptr : it->second.get();
}

skerrit::SimulatedSkerrit* Hub::skerrit(const QString& id) {
    Runtime* r = runtime(id);
    return r ? r->model.get() : nullptr;
}

// Online only when the world knows the Skerrit and its presence is exactly "online"; an unknown id
// counts as offline.
bool Hub::isOnline(const QString& skerritId) const {
    const world::Skerrit* s = world_.findSkerrit(skerritId);
    return s && s->presence == QLatin1String("online");
}

// Cockpits that pass authenticated(), are bound to this Skerrit and still have a socket.
// Telemetry, presence updates and control hand-over all use this list.
QList<Hub::Cockpit*> Hub::watchers(const QString& skerritId) {
    QList<Cockpit*> list;
    for (auto& [id, c] : cockpits_)
        if (c->authenticated() && c->skerritId == skerritId && c->socket) list.append(c.get());
    return list;
}

// ---- connections ----------------------------------------------------------------------------

void Hub::onConnected(HubSocket* socket) {
    // The Cockpit is keyed by the socket's id; the token's jti and expiry are taken from the
    // claims the connect verdict attached.
    auto c = std::make_unique<Cockpit>();
    c->socket = socket;
    c->id = socket->id();
    c->subject = socket->subject();
    c->jti = socket->claims().value("jti").toString();
    // A token's exp may lie as far in the future as its signer likes; beyond a million years it
    // simply does not run out while the hub runs.
    const double exp = socket->claims().value("exp").toDouble(-1);
    // exp is in seconds; a missing or non-numeric claim reads as -1 and leaves no expiry. The
    // upper bound also keeps exp * 1000 inside qint64: 3.2e13 s is 3.2e16 ms. For example exp 120
    // gives 120000 ms.
    if (std::isfinite(exp) && exp >= 0 && exp < kNeverExpiresSeconds)
        c->tokenExpiresAtMs = static_cast<qint64>(exp * 1000);
    const QString id = c->id;
    // The handlers capture the id rather than the Cockpit, and look it up again, so they do
    // nothing once the cockpit has been erased.
    connect(socket, &HubSocket::disconnected, this,
            [this, id](const QString& reason) { onDisconnected(id, reason); });
    socket->setEventHandler([this, id](const IncomingEvent& e) { onEvent(id, e); });
    qCInfo(lcHub).noquote() << "cockpit" << id << "connected for" << c->subject << "over"
                            << (socket->engine() && socket->engine()->transport() ==
                                                        EngineSocket::Transport::WebSocket
                                    ? "websocket"
                                    : "polling");
    cockpits_[id] = std::move(c);
}

// Order matters here. The cockpit leaves its Skerrit while still present, Lanyx is told, the entry
// is erased, and only then is control offered to others, so the departed cockpit can no longer
// appear among the watchers.
void Hub::onDisconnected(const QString& cockpitId, const QString& reason) {
    auto it = cockpits_.find(cockpitId);
    if (it == cockpits_.end()) return;
    Cockpit& c = *it->second;
    qCInfo(lcHub).noquote() << "cockpit" << cockpitId << "disconnected:" << reason;
    const QString skerritId = c.skerritId;
    // LinkDropped, not ControlWithdrawn, tells the dead man the link was lost.
    if (!skerritId.isEmpty()) leaveSkerrit(c, StopCause::LinkDropped);
    lanyx_->cockpitLeft(cockpitId);
    cockpits_.erase(it);
    if (!skerritId.isEmpty()) reassignControl(skerritId);
}

// Media sessions always end. The stop and the camera switch-off happen only if this cockpit was
// the arbiter's holder. c.skerritId is left set; every caller clears it.
void Hub::leaveSkerrit(Cockpit& c, StopCause cause) {
    media_->endSessionsOf(c.id);
    Runtime* r = runtime(c.skerritId);
    if (!r) return;
    if (arbiter_.release(c.skerritId, c.id)) {
        auto& dm = r->model->deadMan();
        // The dead man decides whether losing the holder stops the Skerrit; an empty result leaves
        // it moving.
        const auto stop =
            cause == StopCause::LinkDropped ? dm.linkDropped(c.id) : dm.withdraw(c.id);
        if (stop) {
            r->model->emergencyStop();
            logStop(*r, *stop, c.id);
        }
        // Nobody watches the pictures any more.
        r->model->camera().streaming = false;
        // Camera streaming is turned off and updateCamera stops the JPEG timer, since only the
        // holder ever receives frames.
        updateCamera(*r);
    }
}

// Does nothing while someone holds control. Otherwise watchers are offered control in list order
// through updateControl, stopping at the first that claims; a cockpit outside its window or on an
// offline Skerrit does not claim.
void Hub::reassignControl(const QString& skerritId) {
    if (arbiter_.holder(skerritId)) return;
    const qint64 t = now();
    for (Cockpit* c : watchers(skerritId)) {
        updateControl(*c, t);
        if (arbiter_.holder(skerritId)) return;
    }
}

// Each dead-man stop is logged and kept, capped at the newest 1000 entries; older ones are dropped
// from the front.
void Hub::logStop(Runtime& r, StopCause cause, const QString& cockpit) {
    const qint64 at = now();
    qCInfo(lcHub).noquote() << QStringLiteral("skerrit %1 stopped by its dead man: %2 (cockpit %3)")
                                   .arg(r.model->id(), skerrit::stopCauseName(cause), cockpit);
    r.stops.push_back({at, cause, cockpit});
    while (r.stops.size() > 1000) r.stops.pop_front();
}

// ---- events ---------------------------------------------------------------------------------

void Hub::recordEvent(Cockpit& c, const QString& event, const QJsonValue& payload, qint64 at,
                      qint64* seq) {
    // recordSeq_ is one counter across all Skerrits, so sequence numbers order events hub-wide.
    // The seq is handed back through the pointer so the caller can attach a result afterwards.
    RecordEntry e;
    e.seq = ++recordSeq_;
    e.receivedAtMs = at;
    e.cockpit = c.id;
    e.subject = c.subject;
    e.event = event;
    e.payload = payload;
    *seq = e.seq;
    Runtime* r = c.authenticated() ? runtime(c.skerritId) : nullptr;
    // Authenticated cockpits record straight onto their Skerrit. Earlier events wait in preAuth,
    // capped at the newest 64, until handleAuth moves them across.
    if (r) {
        r->record.append(std::move(e));
        return;
    }
    c.preAuth.append(std::move(e));
    if (c.preAuth.size() > 64) c.preAuth.removeFirst();
}

// Every event except auth_cockpit is recorded before it is handled. Unknown event names are
// recorded and get no answer.
void Hub::onEvent(const QString& cockpitId, const IncomingEvent& event) {
    auto it = cockpits_.find(cockpitId);
    if (it == cockpits_.end()) return;
    Cockpit& c = *it->second;
    const qint64 at = now();
    // Only the first argument counts as the payload; with no arguments it is null.
    const QJsonValue payload = event.args.isEmpty() ? QJsonValue() : event.args.first();
    if (event.name == QLatin1String("auth_cockpit")) {
        // Recorded on the Skerrit it names, after what the connection sent before.
        RecordEntry entry{++recordSeq_, at, c.id, c.subject, event.name, payload, {}};
        handleAuth(c, payload, std::move(entry));
        return;
    }
    qint64 seq = 0;
    recordEvent(c, event.name, payload, at, &seq);
    // Finds the entry by seq, on the Skerrit record when authenticated, else in preAuth.
    const auto setResult = [&](const QString& result) {
        if (Runtime* r = c.authenticated() ? runtime(c.skerritId) : nullptr) {
            r->record.setResult(seq, result);
            return;
        }
        for (RecordEntry& e : c.preAuth)
            if (e.seq == seq) e.result = result;
    };

    // Media events from unauthenticated cockpits or for JPEG boards get neither a reply nor a
    // result.
    if (media::MediaService::isMediaEvent(event.name)) {
        // Only a P4 board has the media service; a JPEG board answers nothing.
        if (c.authenticated() && media_->hasSkerrit(c.skerritId))
            setResult(
                media_->handle(c.id, c.skerritId, isOnline(c.skerritId), event.name, payload));
    } else if (event.name == QLatin1String("time:sync")) {
        // Time sync answers through the ack only and sets no record result.
        handleTimeSync(c, event);
    } else if (event.name == QLatin1String("profile_command")) {
        setResult(handleProfileCommand(c, payload));
    } else if (event.name == QLatin1String("cockpit_command")) {
        setResult(handleCockpitCommand(c, payload));
    } else if (lanyx::LanyxService::handles(event.name)) {
        // An unauthenticated Lanyx event is refused with an event the console can read; its code
        // becomes the record result.
        setResult(c.authenticated() ? lanyx_->handle(c.id, c.skerritId, event.name, payload)
                                    : refuseLanyx(c, event.name));
    }
}

// control_command gets the ble_action_result shape; other Lanyx events get lanyx:error. The code
// is still returned for the record when the socket is gone.
QString Hub::refuseLanyx(Cockpit& c, const QString& event) {
    QString code = QStringLiteral("NOT AUTHENTICATED");
    if (!c.socket) return code;
    if (event == QLatin1String("control_command"))
        c.socket->emitEvent("ble_action_result",
                            {QJsonObject{{"success", false}, {"message", code}}});
    else
        c.socket->emitEvent("lanyx:error", {QJsonObject{{"code", code}}});
    return code;
}

// Roles decide first: operator wins over registrar, and both ignore leases. Renters need a window.
Entitlement Hub::entitlementOf(const QString& subject, const QString& skerritId, qint64 now) const {
    Entitlement e;
    const world::Skerrit* s = world_.findSkerrit(skerritId);
    if (!s) return e;
    const auto access = s->access.constFind(subject);
    const QStringList roles = access != s->access.constEnd() ? access->roles : QStringList();
    if (roles.contains("operator")) {
        e.basis = AccessBasis::Operator;
        return e;
    }
    if (roles.contains("registrar")) {
        e.basis = AccessBasis::Registrar;
        return e;
    }
    // Renters drive inside their lease: the current one, else the next one booked.
    std::optional<RentalWindow> best;
    for (const world::Lease& l : world_.leasesOf(subject)) {
        if (l.deviceId != skerritId || l.status != QLatin1String("active")) continue;
        // A lease is skipped when it lacks a start or expiry, when its start is not before its
        // expiry, or when it has already expired (expiresAt <= now).
        if (!l.startedAt || !l.expiresAt || *l.startedAt >= *l.expiresAt || *l.expiresAt <= now)
            continue;
        const RentalWindow w{l.leaseId, *l.startedAt, *l.expiresAt};
        // A lease that contains now replaces any earlier pick; otherwise the earliest future start
        // wins. Take leases [10,20] and [30,40] with now = 32: the second is chosen. With now = 5
        // the first is chosen, and the Renter is eligible later.
        if (!best || w.contains(now) || (!best->contains(now) && w.startedAtMs < best->startedAtMs))
            best = w;
    }
    // Falls back to the renter's access window itself, under the name access-<skerritId>, only
    // when no lease qualified.
    if (!best && roles.contains("renter") && access->startsAt && access->expiresAt &&
        *access->startsAt<*access->expiresAt&& * access->expiresAt> now)
        best = RentalWindow{QStringLiteral("access-%1").arg(skerritId), *access->startsAt,
                            *access->expiresAt};
    // The renter role alone still yields Renter basis, with an empty rental; a lease without the
    // role does too.
    if (best || roles.contains("renter")) {
        e.basis = AccessBasis::Renter;
        e.rental = best;
    }
    return e;
}

// Binds the cockpit to the Skerrit named in the payload, or refuses it. Both paths answer
// auth_state.
void Hub::handleAuth(Cockpit& c, const QJsonValue& payload, RecordEntry authEntry) {
    const QString skerritId = payload.toObject().value("skerrit_id").toString().trimmed();
    const qint64 at = authEntry.receivedAtMs;

    // A refusal also drops any Skerrit the cockpit was on and offers that one to others. The
    // refused entry is recorded only on a Skerrit that exists. preAuth entries stay where they
    // are.
    const auto refuse = [&](const QString& reason) {
        if (!c.skerritId.isEmpty()) {
            const QString old = c.skerritId;
            leaveSkerrit(c, StopCause::ControlWithdrawn);
            c.skerritId.clear();
            reassignControl(old);
        }
        c.auth = AuthState::Refused;
        if (Runtime* r = runtime(skerritId)) {
            authEntry.result = QStringLiteral("refused: ") + reason;
            r->record.append(authEntry);
        }
        qCInfo(lcHub).noquote() << "cockpit" << c.id << "refused for" << skerritId << "-" << reason;
        if (c.socket)
            c.socket->emitEvent("auth_state",
                                {QJsonObject{{"status", "refused"}, {"reason", reason}}});
    };
    // Checks run in this order: invalid payload, unknown Skerrit, injected refusal, no access.
    // skerrit_id is trimmed, so " S1 " names S1.
    if (!payload.isObject() || skerritId.isEmpty())
        return refuse(QStringLiteral("INVALID REQUEST"));
    if (!runtime(skerritId)) return refuse(QStringLiteral("UNKNOWN SKERRIT"));
    if (faults_.refuseAuth) return refuse(QStringLiteral("REFUSED"));
    const Entitlement e = entitlementOf(c.subject, skerritId, at);
    if (e.basis == AccessBasis::None) return refuse(QStringLiteral("NO ACCESS"));

    // Switching Skerrits releases the old one first. Re-authenticating on the same Skerrit keeps
    // any control already held.
    if (!c.skerritId.isEmpty() && c.skerritId != skerritId) {
        const QString old = c.skerritId;
        leaveSkerrit(c, StopCause::ControlWithdrawn);
        c.skerritId.clear();
        reassignControl(old);
    }
    // Only renters can be pending. Operators and registrars are Success whatever eligibleAt says.
    const bool pending = !e.eligibleAt(at) && e.basis == AccessBasis::Renter;
    c.skerritId = skerritId;
    c.auth = pending ? AuthState::Pending : AuthState::Success;
    Runtime* r = runtime(skerritId);
    // The waiting entries are moved onto the record ahead of the auth entry itself.
    for (RecordEntry& earlierEntry : c.preAuth) r->record.append(std::move(earlierEntry));
    c.preAuth.clear();
    authEntry.result = QString::fromLatin1(authStatusText(pending));
    r->record.append(authEntry);
    qCInfo(lcHub).noquote() << "cockpit" << c.id << "(" << c.subject << ") on" << skerritId << "as"
                            << accessBasisName(e.basis) << authStatusText(pending);
    c.socket->emitEvent("auth_state", {QJsonObject{{"status", authStatusText(pending)}}});
    // The cockpit receives auth_state, profiles and status in that order; updateControl then
    // claims control and sends the first lease_state.
    sendProfiles(c);
    sendStatus(c);
    updateControl(c, at);
}

void Hub::sendProfiles(Cockpit& c) {
    const world::Skerrit* s = world_.findSkerrit(c.skerritId);
    Runtime* r = runtime(c.skerritId);
    if (!s || !r || !c.socket) return;
    c.socket->emitEvent("hardware_profiles", {QJsonObject{{"skerrit_id", s->id},
                                                          {"board_preset", s->namedBoard()},
                                                          {"rules", r->model->profiles()}}});
}

// Either part may be empty. Empty rules leave the model's profiles as they are, and an empty
// preset leaves the board preset alone. Every authenticated cockpit on the Skerrit is resent its
// profiles either way. False only for an unknown Skerrit.
bool Hub::setHardwareProfiles(const QString& skerritId, const std::optional<QJsonArray>& rules,
                              const std::optional<QString>& boardPreset) {
    world::Skerrit* s = world_.findSkerrit(skerritId);
    Runtime* r = runtime(skerritId);
    if (!s || !r) return false;
    if (rules) {
        s->hubProfiles = *rules;
        r->model->setProfiles(*rules);
    }
    if (boardPreset) s->hubBoardPreset = *boardPreset;
    for (auto& [id, c] : cockpits_)
        if (c->authenticated() && c->skerritId == skerritId) sendProfiles(*c);
    return true;
}

void Hub::sendStatus(Cockpit& c) {
    const world::Skerrit* s = world_.findSkerrit(c.skerritId);
    if (!s || !c.socket) return;
    c.socket->emitEvent("skerrit_status",
                        {QJsonObject{{"skerrit_id", s->id}, {"status", s->presence}}});
}

// Without an ack there is nothing to answer. received is taken on arrival and sent when the answer
// is built, so a Delay fault shows its gap between the two times.
void Hub::handleTimeSync(Cockpit& c, const IncomingEvent& event) {
    Q_UNUSED(c);
    if (!event.ack) return;
    const qint64 received = now();
    const auto answer = [this, ack = event.ack, received] {
        const qint64 sent = now();
        QJsonObject o{{"protocolVersion", 1},
                      {"serverReceivedAt", isoUtc(received)},
                      {"serverSentAt", isoUtc(sent)}};
        switch (faults_.timeSync) {
            case HubFaults::TimeSync::Backwards:
                // Backwards reports a send time 1500 ms before the receive time.
                o["serverSentAt"] = isoUtc(received - 1500);
                break;
            case HubFaults::TimeSync::Version:
                o["protocolVersion"] = 2;
                break;
            case HubFaults::TimeSync::Numbers:
                // Numbers sends raw milliseconds where ISO strings are expected.
                o["serverReceivedAt"] = static_cast<double>(received);
                o["serverSentAt"] = static_cast<double>(sent);
                break;
            default:
                break;
        }
        ack({o});
    };
    switch (faults_.timeSync) {
        // Silent never calls the ack, so the cockpit's request goes unanswered.
        case HubFaults::TimeSync::Silent:
            return;
        case HubFaults::TimeSync::Delay:
            QTimer::singleShot(faults_.timeSyncDelayMs, this, answer);
            return;
        default:
            answer();
    }
}

// Every refusal and every outcome both replies hardware_profile_result and returns the text that
// becomes the record result.
QString Hub::handleProfileCommand(Cockpit& c, const QJsonValue& payload) {
    const QJsonObject o = payload.toObject();
    const QJsonValue idValue = o.value("profile_id");
    const auto reply = [&](bool success, const QString& error) {
        if (!c.socket) return;
        c.socket->emitEvent(
            "hardware_profile_result",
            {QJsonObject{{"profile_id", idValue.isString() ? idValue : QJsonValue()},
                         {"success", success},
                         {"error", success ? QJsonValue() : QJsonValue(error)}}});
    };
    const auto refuse = [&](const QString& error) {
        reply(false, error);
        return error;
    };
    if (!c.authenticated()) return refuse(QStringLiteral("NOT AUTHENTICATED"));
    skerrit::ProfileCommand cmd;
    cmd.profileId = idValue.toString();
    const QJsonValue enabled = o.value("enabled");
    const QJsonValue value = o.value("value");
    // enabled and value are optional, but when present they must be a bool and a number. A
    // zero-length or non-string profile_id is invalid.
    if (!payload.isObject() || !idValue.isString() || cmd.profileId.isEmpty() ||
        !(enabled.isUndefined() || enabled.isBool()) || !(value.isUndefined() || value.isDouble()))
        return refuse(QStringLiteral("INVALID COMMAND"));
    if (enabled.isBool()) cmd.enabled = enabled.toBool();
    if (value.isDouble()) cmd.value = value.toDouble();
    // Online is checked after validation, so a malformed command reports INVALID COMMAND even on
    // an offline Skerrit.
    if (!isOnline(c.skerritId)) return refuse(QStringLiteral("SKERRIT OFFLINE"));
    Runtime* r = runtime(c.skerritId);
    const skerrit::CommandOutcome outcome = r->model->apply(c.id, cmd, now());
    // A stop raised by the command is logged under the commanding cockpit.
    if (auto stop = r->model->takePendingStop()) logStop(*r, *stop, c.id);
    reply(outcome.success, outcome.error);
    return outcome.success ? QStringLiteral("ok") : outcome.error;
}

// Sends no reply event; the returned text only becomes the record result. Checks run: auth, shape,
// matching skerrit_id, online, JPEG board.
QString Hub::handleCockpitCommand(Cockpit& c, const QJsonValue& payload) {
    if (!c.authenticated()) return QStringLiteral("NOT AUTHENTICATED");
    const QJsonObject o = payload.toObject();
    if (!payload.isObject() || !o.value("event").isString() || !o.value("payload").isString())
        return QStringLiteral("INVALID COMMAND");
    if (o.value("skerrit_id").toString() != c.skerritId) return QStringLiteral("WRONG SKERRIT");
    if (!isOnline(c.skerritId)) return QStringLiteral("SKERRIT OFFLINE");
    // A P4 board's camera streams over WebRTC only; it has no JPEG stream to switch on.
    if (media_->hasSkerrit(c.skerritId)) return QStringLiteral("NO JPEG CAMERA");
    Runtime* r = runtime(c.skerritId);
    const auto outcome = r->model->applyCamera(c.id, o.value("event").toString(),
                                               o.value("payload").toString(), now());
    // Only a successful camera command restarts or stops the frame timer.
    if (outcome.success) updateCamera(*r);
    return outcome.success ? QStringLiteral("ok") : outcome.error;
}

// ---- control --------------------------------------------------------------------------------

void Hub::updateControl(Cockpit& c, qint64 at) {
    if (!c.authenticated() || !c.socket) return;
    Runtime* r = runtime(c.skerritId);
    if (!r) return;
    const Entitlement e = entitlementOf(c.subject, c.skerritId, at);
    // Access revoked entirely: the cockpit is unbound and told NO ACCESS, and the Skerrit is
    // offered to the remaining watchers.
    if (e.basis == AccessBasis::None) {
        const QString old = c.skerritId;
        leaveSkerrit(c, StopCause::ControlWithdrawn);
        c.auth = AuthState::Refused;
        c.skerritId.clear();
        c.socket->emitEvent("auth_state",
                            {QJsonObject{{"status", "refused"}, {"reason", "NO ACCESS"}}});
        reassignControl(old);
        return;
    }
    const bool inWindow = e.eligibleAt(at);
    if (e.basis == AccessBasis::Renter) {
        const AuthState next = inWindow ? AuthState::Success : AuthState::Pending;
        // auth_state is sent only when a renter crosses between pending and success, not on every
        // tick.
        if (next != c.auth) {
            c.auth = next;
            c.socket->emitEvent("auth_state", {QJsonObject{{"status", authStatusText(!inWindow)}}});
        }
    }
    bool holds = false;
    // Control is claimed only inside the window on an online Skerrit. A non-holder outside that
    // falls through with holds false and still receives a lease saying it may not drive.
    if (inWindow && isOnline(c.skerritId)) {
        holds = arbiter_.claim(c.skerritId, c.id);
    } else if (arbiter_.release(c.skerritId, c.id)) {
        // A cockpit without control sees no more pictures: its media session ends quietly.
        media_->endSessionsOf(c.id);
        // Losing control mid-drive may stop the Skerrit, exactly as in leaveSkerrit.
        if (auto stop = r->model->deadMan().withdraw(c.id)) {
            r->model->emergencyStop();
            logStop(*r, *stop, c.id);
        }
        r->model->camera().streaming = false;
        updateCamera(*r);
        // The cockpit that lost control is told so before control is offered to the next watcher.
        sendLease(c, decideLease(e, false, at, options_.leaseSliceMs), at);
        reassignControl(c.skerritId);
        return;
    }
    sendLease(c, decideLease(e, holds, at, options_.leaseSliceMs), at);
}

// The dead man is granted only when a lease_state actually reaches the cockpit, and only if that
// cockpit still holds control then. Withheld, stale or invalid leases grant nothing, so the dead
// man's lease runs out.
void Hub::sendLease(Cockpit& c, const LeaseDecision& d, qint64 at) {
    if (!c.socket) return;
    QJsonObject msg = leaseStateMessage(c.skerritId, d, at);
    const QString cockpitId = c.id;
    const QString skerritId = c.skerritId;
    const auto grant = [this, cockpitId, skerritId, d] {
        Runtime* r = runtime(skerritId);
        if (r && d.canControl && d.validUntilMs && arbiter_.holder(skerritId) == cockpitId)
            r->model->deadMan().grant(cockpitId, *d.validUntilMs);
    };
    // Skerrits untouched by lease faults get the lease at once, with the grant.
    if (!faults_.leaseAffects(c.skerritId)) {
        c.socket->emitEvent("lease_state", {msg});
        c.lastLeaseServerTimeMs = at;
        grant();
        return;
    }
    switch (faults_.lease) {
        case HubFaults::Lease::Normal:
        // No event is sent, so the cockpit's last lease simply runs out.
        case HubFaults::Lease::Withhold:
            return;
        case HubFaults::Lease::Delay:
            // The cockpit is looked up again by id when the timer fires, since it may have gone.
            // lastLeaseServerTimeMs takes the original at, not the delivery time.
            QTimer::singleShot(faults_.leaseDelayMs, this, [this, cockpitId, msg, at, grant] {
                auto it = cockpits_.find(cockpitId);
                if (it == cockpits_.end() || !it->second->socket) return;
                it->second->socket->emitEvent("lease_state", {msg});
                it->second->lastLeaseServerTimeMs = at;
                grant();
            });
            return;
        case HubFaults::Lease::Stale: {
            // Older than the last one this cockpit saw: the console must not trust it.
            const qint64 stale = c.lastLeaseServerTimeMs.value_or(at) - 2000;
            msg["serverTime"] = isoUtc(stale);
            if (d.validUntilMs) msg["validUntil"] = isoUtc(stale + (*d.validUntilMs - at));
            c.socket->emitEvent("lease_state", {msg});
            return;
        }
        case HubFaults::Lease::Invalid: {
            const QString kind = faults_.invalidKind;
            if (kind == QLatin1String("shape")) {
                c.socket->emitEvent("lease_state", {QStringLiteral("lease granted")});
                return;
            }
            if (kind == QLatin1String("version")) {
                msg["protocolVersion"] = 2;
            } else if (kind == QLatin1String("device")) {
                msg["deviceId"] = c.skerritId + QStringLiteral("-OTHER");
            } else if (kind == QLatin1String("basis")) {
                msg["canControl"] = true;
                msg["accessBasis"] = QJsonValue();
                msg["validUntil"] = isoUtc(at + 1000);
            } else {  // window: longer than the console accepts
                msg["canControl"] = true;
                if (msg["accessBasis"].isNull()) msg["accessBasis"] = "operator";
                // Window: validity reaches 5000 ms past the longest slice, kMaxLeaseSliceMs.
                msg["validUntil"] = isoUtc(at + kMaxLeaseSliceMs + 5000);
            }
            c.socket->emitEvent("lease_state", {msg});
            return;
        }
    }
}

// Watchers get the new status and their control re-evaluated first, which releases control when
// offline. The model is then stopped and its WebRTC sessions ended, and the camera timer follows
// the new presence.
void Hub::onPresenceChanged(const QString& skerritId, const QString& presence) {
    Runtime* r = runtime(skerritId);
    if (!r) return;
    qCInfo(lcHub).noquote() << "skerrit" << skerritId << "is now" << presence;
    const qint64 t = now();
    for (Cockpit* c : watchers(skerritId)) {
        sendStatus(*c);
        updateControl(*c, t);
    }
    if (presence != QLatin1String("online")) {
        r->model->emergencyStop();
        r->model->camera().streaming = false;
        media_->endSessionsFor(skerritId);
    }
    updateCamera(*r);
}

// ---- periodic work --------------------------------------------------------------------------

void Hub::leaseTick() {
    const qint64 t = now();
    const qint64 serviceNow = world_.nowMs();
    std::vector<QString> ids;
    for (auto& [id, c] : cockpits_) ids.push_back(id);
    for (const QString& id : ids) {
        auto it = cockpits_.find(id);
        if (it == cockpits_.end()) continue;
        Cockpit& c = *it->second;
        if (c.tokenExpiresAtMs && *c.tokenExpiresAtMs <= serviceNow && c.socket) {
            qCInfo(lcHub).noquote() << "cockpit" << id << "token expired; disconnecting";
            c.socket->disconnectFromServer();
            continue;
        }
        updateControl(c, t);
    }
}

// Steps every model by the measured time since the last tick; the first tick steps by 0.
void Hub::physicsTick() {
    const qint64 ns = physicsClock_.nsecsElapsed();
    const double dt = lastPhysicsNs_ ? (ns - lastPhysicsNs_) / 1e9 : 0.0;
    const int interval = physicsTimer_.interval();
    // Lag is the gap beyond the nominal interval: interval 16 ms and a 40 ms gap give 24 ms. Only
    // the largest lag is kept, for stats().
    if (lastPhysicsNs_)
        maxTickLagMs_ = std::max(maxTickLagMs_, (ns - lastPhysicsNs_) / 1'000'000 - interval);
    lastPhysicsNs_ = ns;
    const qint64 t = now();
    // Gives the media service the world clock's offset from wall time, so media timestamps follow
    // the simulated clock.
    media_->setClockShift(world_.nowMs() - QDateTime::currentMSecsSinceEpoch());
    for (auto& [id, r] : runtimes_) {
        // The controller is read before the step, so a stop raised in it is logged against whoever
        // held control then.
        const auto controller = r->model->deadMan().controller();
        if (auto stop = r->model->step(dt, t, yard_))
            logStop(*r, *stop, controller.value_or(QString()));
        // Only P4 boards feed the WebRTC scene each tick; JPEG boards render on their own camera
        // timer.
        if (media_->hasSkerrit(id)) {
            media::CameraView view;
            view.skerritId = id;
            view.state = r->model->state();
            view.accessories = r->model->accessories();
            media_->updateScene(id, view, r->model->state().currentA);
        }
    }
}

// Sends one message per online, watched Skerrit to all its watchers and counts it. A Stop fault
// skips silently and counts nothing.
void Hub::telemetryTick() {
    for (auto& [id, r] : runtimes_) {
        if (!isOnline(id)) continue;
        const QList<Cockpit*> list = watchers(id);
        if (list.isEmpty()) continue;
        QJsonValue message;
        if (faults_.telemetryAffects(id)) {
            if (faults_.telemetry == HubFaults::Telemetry::Stop) continue;
            // Garbled fault payload: every field has the wrong type or an impossible value.
            message = QJsonObject{{"seq", "next"},
                                  {"skerrit_id", id},
                                  {"temperature", "hot"},
                                  {"current_a", -3},
                                  {"rssi", QJsonValue()},
                                  {"telemetry", QJsonArray{1, 2, 3}},
                                  {"battery", QJsonObject{{"voltage", "n/a"}}}};
        } else {
            const auto& cam = r->model->camera();
            std::optional<double> fps;
            std::optional<int> speakerVolume;
            if (media_->hasSkerrit(id)) {
                // fps comes from the WebRTC stream when one is reported. For JPEG boards it is the
                // frames sent in the last second, since captureFrame keeps recentFrames to that
                // span.
                if (const auto webrtcFps = media_->streamFps(id)) fps = *webrtcFps;
                speakerVolume = media_->speakerVolume(id);
            } else if (cam.streaming) {
                fps = static_cast<double>(r->recentFrames.size());
            }
            // The Lanyx beacon is set just before the reading is built, so the telemetry carries
            // the latest one.
            r->model->setBeacon(lanyx_->beacon(id));
            message = r->model->nextTelemetry(fps, speakerVolume);
        }
        for (Cockpit* c : list) c->socket->emitEvent("skerrit_telemetry", {message});
        ++r->telemetrySent;
    }
}

// Stops the timer and forgets recent frames when the camera should not run. Otherwise the timer is
// created once per runtime, owned by the hub. It is started only when idle, so repeated calls
// never reset the cadence.
void Hub::updateCamera(Runtime& r) {
    const auto& cam = r.model->camera();
    const bool run = cam.streaming && isOnline(r.model->id());
    if (!run) {
        if (r.cameraTimer) r.cameraTimer->stop();
        r.recentFrames.clear();
        return;
    }
    // 15 fps gives a 66.67 ms period; the first shot waits ceil(66.67) = 67 ms.
    const double period = 1000.0 / std::max(1, cam.fps);
    const double nowMs = physicsClock_.nsecsElapsed() / 1e6;
    if (!r.cameraTimer) {
        // Single shots aimed at absolute due times keep the cadence exact (15 fps is 66.7 ms,
        // which a repeating millisecond timer cannot hold).
        r.cameraTimer = new QTimer(this);
        r.cameraTimer->setTimerType(Qt::PreciseTimer);
        r.cameraTimer->setSingleShot(true);
        const QString id = r.model->id();
        connect(r.cameraTimer, &QTimer::timeout, this, [this, id] {
            Runtime* rt = runtime(id);
            if (!rt || !rt->model->camera().streaming) return;
            captureFrame(*rt);
            const double step = 1000.0 / std::max(1, rt->model->camera().fps);
            const double t = physicsClock_.nsecsElapsed() / 1e6;
            rt->nextDueMs += step;
            // With a 66.67 ms step, nextDueMs 1000 and t = 1180: 2 slots are counted late and due
            // moves to 1133.3. The restart delay clamps to 0, so the next frame fires at once.
            if (rt->nextDueMs < t - step) {
                // Fell behind by more than a frame: skip the missed slots, do not burst.
                const auto missed = static_cast<qint64>((t - rt->nextDueMs) / step);
                rt->framesLate += missed;
                rt->nextDueMs += static_cast<double>(missed) * step;
            }
            rt->cameraTimer->start(std::max(0, static_cast<int>(std::ceil(rt->nextDueMs - t))));
        });
    }
    if (!r.cameraTimer->isActive()) {
        r.nextDueMs = nowMs + period;
        r.cameraTimer->start(static_cast<int>(std::ceil(period)));
    }
}

// Prunes timestamps older than one second, then sends a frame only to the holder whose dead man
// still allows driving. Frames without such a viewer or over the backlog limit are counted and
// skipped.
void Hub::captureFrame(Runtime& r) {
    const qint64 t = now();
    while (!r.recentFrames.empty() && r.recentFrames.front() <= t - 1000)
        r.recentFrames.pop_front();
    const QString id = r.model->id();
    const auto holder = arbiter_.holder(id);
    auto it = holder ? cockpits_.find(*holder) : cockpits_.end();
    if (it == cockpits_.end() || !it->second->socket || !r.model->deadMan().mayDrive(*holder, t)) {
        ++r.framesSkippedNoViewer;
        return;
    }
    HubSocket* socket = it->second->socket;
    // A slow link makes frames pile up in the transport; above frameBacklogBytes the frame is
    // dropped rather than queued.
    if (socket->pendingBytes() > options_.frameBacklogBytes) {
        ++r.framesSkippedBacklog;  // the link is slower than the camera: drop, do not queue
        return;
    }
    const auto& cam = r.model->camera();
    media::CameraView view;
    view.skerritId = id;
    view.state = r.model->state();
    view.accessories = r.model->accessories();
    view.frameNumber = ++r.frameNumber;
    view.capturedAtMs = t;
    const QSize size = cam.frameSize();
    const QImage image = camera_.render(view, yard_, size);
    const QByteArray jpeg =
        media::SyntheticCamera::encodeJpeg(image, cam.encoderQuality(), isoUtc(t));
    // A failed encode is neither counted as sent nor as skipped.
    if (jpeg.isEmpty()) return;
    const QJsonObject meta{
        {"skerrit_id", id},         {"frame", static_cast<double>(view.frameNumber)},
        {"captured_at", isoUtc(t)}, {"captured_at_ms", static_cast<double>(t)},
        {"width", size.width()},    {"height", size.height()}};
    // The first argument is a placeholder for binary attachment 0, the JPEG; the metadata follows
    // as the second argument.
    socket->emitEvent("deck:video", {sio::placeholder(0), meta}, {jpeg});
    ++r.framesSent;
    r.recentFrames.push_back(t);
}

// ---- the media service's link ---------------------------------------------------------------

void Hub::sendToCockpit(const QString& cockpitId, const QString& event,
                        const QJsonObject& payload) {
    auto it = cockpits_.find(cockpitId);
    if (it == cockpits_.end() || !it->second->socket) return;
    it->second->socket->emitEvent(event, {payload});
}

// Same rule as LanyxAccess::holdsLiveLease, without the authenticated() check.
bool Hub::holdsControl(const QString& cockpitId, const QString& skerritId) const {
    auto r = runtimes_.find(skerritId);
    return r != runtimes_.end() && arbiter_.holder(skerritId) == cockpitId &&
           r->second->model->deadMan().mayDrive(cockpitId, now());
}

// Records a media-side event on the Skerrit with a fresh hub-wide seq. The subject is empty if the
// cockpit has already gone, and no result is set.
void Hub::recordOnSkerrit(const QString& skerritId, const QString& cockpitId, const QString& event,
                          const QJsonObject& payload) {
    Runtime* r = runtime(skerritId);
    if (!r) return;
    auto c = cockpits_.find(cockpitId);
    RecordEntry e;
    e.seq = ++recordSeq_;
    e.receivedAtMs = now();
    e.cockpit = cockpitId;
    e.subject = c == cockpits_.end() ? QString() : c->second->subject;
    e.event = event;
    e.payload = payload;
    r->record.append(std::move(e));
}

// ---- fault injection and introspection ------------------------------------------------------

void Hub::dropAll(bool namespaceDisconnect) {
    if (!namespaceDisconnect) {
        qCInfo(lcHub) << "dropping every connection";
        engine_.dropAll("dropped by fault injection");
        return;
    }
    QList<QPointer<HubSocket>> sockets;
    for (auto& [id, c] : cockpits_) sockets.append(c->socket);
    for (auto& s : sockets)
        if (s) s->disconnectFromServer();
}

QStringList Hub::malformedKinds() {
    return {"telemetry", "telemetry-array", "lease_state", "status", "profiles", "video", "frame"};
}

// Unknown kinds return false and send nothing. An empty skerritId targets every cockpit with a
// socket, authenticated or not.
bool Hub::sendMalformed(const QString& kind, const QString& skerritId) {
    if (!malformedKinds().contains(kind)) return false;
    for (auto& [id, c] : cockpits_) {
        if (!c->socket || (!skerritId.isEmpty() && c->skerritId != skerritId)) continue;
        const QString sid = c->skerritId;
        HubSocket* s = c->socket;
        if (kind == "telemetry")
            s->emitEvent("skerrit_telemetry", {QJsonObject{{"seq", 1.5},
                                                           {"skerrit_id", sid},
                                                           {"temperature", " "},
                                                           {"current_a", "-2"},
                                                           {"voltage", true},
                                                           {"rssi", -200},
                                                           {"data", QJsonArray{"x"}}}});
        else if (kind == "telemetry-array")
            s->emitEvent("skerrit_telemetry", {QJsonArray{1, 2, 3}});
        else if (kind == "lease_state")
            s->emitEvent("lease_state", {QStringLiteral("granted")});
        else if (kind == "status")
            s->emitEvent("skerrit_status", {QJsonObject{{"skerrit_id", sid}, {"status", 42}}});
        else if (kind == "profiles")
            s->emitEvent("hardware_profiles",
                         {QJsonObject{{"skerrit_id", sid}, {"board_preset", 7}, {"rules", "all"}}});
        else if (kind == "video")
            s->emitEvent("deck:video", {sio::placeholder(0)}, {QByteArray("not a jpeg")});
        else if (kind == "frame")
            s->sendRawText("2[\"skerrit_telemetry\",{\"seq\":");  // cut off mid-JSON
    }
    return true;
}

// Entries after the given seq, plus how many the bounded record has dropped; empty for an unknown
// Skerrit.
std::optional<QJsonObject> Hub::record(const QString& id, qint64 after) const {
    auto it = runtimes_.find(id);
    if (it == runtimes_.end()) return std::nullopt;
    return QJsonObject{{"skerrit_id", id},
                       {"entries", it->second->record.toJson(after)},
                       {"dropped", static_cast<double>(it->second->record.dropped())}};
}

bool Hub::clearRecord(const QString& id) {
    auto it = runtimes_.find(id);
    if (it == runtimes_.end()) return false;
    it->second->record.clear();
    return true;
}

std::optional<QJsonArray> Hub::stops(const QString& id) const {
    auto it = runtimes_.find(id);
    if (it == runtimes_.end()) return std::nullopt;
    QJsonArray list;
    for (const StopEntry& e : it->second->stops)
        list.append(QJsonObject{{"at", isoUtc(e.atMs)},
                                {"at_ms", static_cast<double>(e.atMs)},
                                {"cause", skerrit::stopCauseName(e.cause)},
                                {"cockpit", e.cockpit}});
    return list;
}

bool Hub::clearStops(const QString& id) {
    auto it = runtimes_.find(id);
    if (it == runtimes_.end()) return false;
    it->second->stops.clear();
    return true;
}

// holds_control reads only the arbiter, so it can be true after the dead man's lease has lapsed.
QJsonObject Hub::state() const {
    QJsonArray cockpits;
    for (const auto& [id, c] : cockpits_) {
        const char* auth = c->auth == AuthState::Success   ? "success"
                           : c->auth == AuthState::Pending ? "pending"
                           : c->auth == AuthState::Refused ? "refused"
                                                           : "none";
        const bool ws = c->socket && c->socket->engine() &&
                        c->socket->engine()->transport() == EngineSocket::Transport::WebSocket;
        cockpits.append(QJsonObject{
            {"id", id},
            {"subject", c->subject},
            {"skerrit_id", c->skerritId.isEmpty() ? QJsonValue() : QJsonValue(c->skerritId)},
            {"auth", auth},
            {"transport", ws ? "websocket" : "polling"},
            {"holds_control", !c->skerritId.isEmpty() && arbiter_.holder(c->skerritId) == id},
        });
    }
    QJsonArray skerrits;
    const qint64 t = now();
    for (const auto& [id, r] : runtimes_) {
        QJsonObject o = r->model->describe(t);
        o.insert("online", isOnline(id));
        skerrits.append(o);
    }
    return QJsonObject{
        {"cockpits", cockpits},
        {"skerrits", skerrits},
        {"faults", faults_.toJson()},
        {"options", QJsonObject{{"ping_interval_ms", options_.engine.pingIntervalMs},
                                {"ping_timeout_ms", options_.engine.pingTimeoutMs},
                                {"lease_slice_ms", static_cast<double>(options_.leaseSliceMs)},
                                {"lease_interval_ms", options_.leaseIntervalMs},
                                {"telemetry_hz", options_.telemetryHz}}},
        {"server_time", isoUtc(t)}};
}

// Totals cover frames sent and backlog skips only. stream_fps is the number of frames sent in the
// last second as of the last capture.
QJsonObject Hub::stats() const {
    QJsonArray skerrits;
    qint64 sent = 0, backlog = 0;
    for (const auto& [id, r] : runtimes_) {
        sent += r->framesSent;
        backlog += r->framesSkippedBacklog;
        skerrits.append(QJsonObject{
            {"id", id},
            {"frames_sent", static_cast<double>(r->framesSent)},
            {"frames_skipped_backlog", static_cast<double>(r->framesSkippedBacklog)},
            {"frames_skipped_no_viewer", static_cast<double>(r->framesSkippedNoViewer)},
            {"frames_late", static_cast<double>(r->framesLate)},
            {"stream_fps", static_cast<double>(r->recentFrames.size())},
            {"telemetry_sent", static_cast<double>(r->telemetrySent)},
        });
    }
    return QJsonObject{{"cockpits", static_cast<double>(cockpits_.size())},
                       {"frames_sent", static_cast<double>(sent)},
                       {"frames_skipped_backlog", static_cast<double>(backlog)},
                       {"max_tick_lag_ms", static_cast<double>(maxTickLagMs_)},
                       {"skerrits", skerrits}};
}

}  // namespace sim::hub
