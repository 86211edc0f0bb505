/*
 * Runs the simulated media side of each Skerrit for cockpits. handle dispatches the video and
 * audio events, open records a session and tells the cockpit its id, and an offer through signal
 * builds a WebRtcPeer in acceptOffer. The peer's signals then carry candidates, the answer, the
 * connection state and speaker levels back through MediaLink. Per-Skerrit state (board, scene,
 * volume, sound detector) lives in skerrits_ and sessions live in sessions_ by id; end is the one
 * place that removes a session and closes its peer. Board faults bend these paths.
 */
#include "media/media_service.h"

#include <QDateTime>
#include <QJsonArray>
#include <QLoggingCategory>
#include <QUuid>

#include "media/media_profile.h"

Q_LOGGING_CATEGORY(lcMedia, "sim.media")

namespace sim::media {

namespace {

// Under the iceFail fault, a session that is still unconnected this long after its offer is
// failed.
constexpr int kIceFailAfterMs = 3000;
// An address of the documentation range: no peer answers there.
constexpr char kJunkCandidate[] = "candidate:%1 1 UDP 1 198.51.100.%2 9 typ host";

}  // namespace

// ---- the service ----------------------------------------------------------------------------

MediaService::MediaService(MediaLink& link, const skerrit::Yard& yard, QObject* parent)
    : QObject(parent), link_(link), yard_(yard) {
    // While any Skerrit is sounding, endQuietSounds runs every 100 ms; recordSound starts the
    // timer and endQuietSounds stops it.
    quietTimer_.setInterval(100);
    connect(&quietTimer_, &QTimer::timeout, this, &MediaService::endQuietSounds);
}

MediaService::~MediaService() {
    // Peers stop their pipelines (and the threads that call into this object) first.
    for (auto& [id, session] : sessions_) session.peer->close();
    sessions_.clear();
    // The preparation thread is waited for before the QThread it runs in is destroyed.
    if (preparing_) preparing_->wait();
}

void MediaService::prepare() {
    // There is at most one preparation per service, even after the first one has finished.
    if (preparing_) return;
    preparing_.reset(QThread::create([] { prepareMediaPipelines(); }));
    preparing_->start(QThread::LowPriority);
}

void MediaService::addSkerrit(const QString& skerritId, WebRtcBoard board) {
    SkerritMedia m;
    m.board = std::move(board);
    m.scene->view.skerritId = skerritId;
    // Adding the same id again replaces its media state, volume and counters included.
    skerrits_.insert(skerritId, m);
}

bool MediaService::isMediaEvent(const QString& event) {
    return event == QLatin1String("video:discover") || event == QLatin1String("video:open") ||
           event == QLatin1String("video:signal") || event == QLatin1String("video:close") ||
           event == QLatin1String("audio:volume");
}

QJsonObject MediaService::capabilities(const QString& skerritId, const SkerritMedia& m) const {
    QJsonArray profiles;
    // Every known profile is listed, and it is marked unsupported when the board names it.
    for (const MediaProfile& p : mediaProfiles())
        profiles.append(
            QJsonObject{{"id", p.id}, {"supported", !m.board.unsupportedProfiles.contains(p.id)}});
    QJsonObject audio{{"codec", "pcma"}, {"sample_rate", 8000}, {"channels", 1}, {"send", true},
                      {"receive", true}, {"supported", true},   {"reason", ""}};
    // Board overrides replace single audio keys: overriding supported and reason, for example,
    // leaves codec, rate and channels at their defaults.
    for (auto it = m.board.audioOverrides.begin(); it != m.board.audioOverrides.end(); ++it)
        audio.insert(it.key(), it.value());
    return QJsonObject{{"skerrit_id", skerritId},
                       {"protocol", kMediaProtocol},
                       {"profiles", profiles},
                       {"audio", audio}};
}

// Answers a status text for the caller. Only discover and open check that the Skerrit is online,
// and a payload that is not an object reads as empty.
QString MediaService::handle(const QString& cockpitId, const QString& skerritId, bool online,
                             const QString& event, const QJsonValue& payload) {
    auto it = skerrits_.find(skerritId);
    if (it == skerrits_.end()) return QStringLiteral("NO MEDIA SERVICE");
    const QJsonObject message = payload.toObject();
    if (event == QLatin1String("video:discover")) {
        if (!online) return QStringLiteral("SKERRIT OFFLINE");
        link_.sendToCockpit(cockpitId, "video:capabilities", capabilities(skerritId, *it));
        return QStringLiteral("ok");
    }
    if (event == QLatin1String("video:open")) {
        if (!online) {
            // Unlike discover, an offline open also tells the cockpit, with video:error.
            link_.sendToCockpit(cockpitId, "video:error", {{"reason", "SKERRIT OFFLINE"}});
            return QStringLiteral("SKERRIT OFFLINE");
        }
        return open(cockpitId, skerritId, message);
    }
    if (event == QLatin1String("video:signal")) return signal(cockpitId, message);
    if (event == QLatin1String("video:close")) {
        Session* s = sessionFor(cockpitId, message);
        if (!s) return QStringLiteral("UNKNOWN SESSION");
        end(s->id);
        return QStringLiteral("ok");
    }
    if (event == QLatin1String("audio:volume")) return setVolume(cockpitId, message);
    return QStringLiteral("UNKNOWN EVENT");
}

QString MediaService::open(const QString& cockpitId, const QString& skerritId,
                           const QJsonObject& request) {
    // Each refusal goes to the cockpit as video:error and is also returned as the status; the
    // checks run protocol first, then profile, then control.
    const auto refuse = [&](const QString& reason) {
        link_.sendToCockpit(cockpitId, "video:error", {{"reason", reason}});
        return reason;
    };
    if (request.value("protocol").toString() != QLatin1String(kMediaProtocol))
        return refuse(QStringLiteral("UNSUPPORTED PROTOCOL"));
    const QString profile = request.value("profile").toString();
    // handle has already found skerritId, so indexing here adds no entry.
    const SkerritMedia& m = skerrits_[skerritId];
    if (!findMediaProfile(profile) || m.board.unsupportedProfiles.contains(profile))
        return refuse(QStringLiteral("PROFILE UNAVAILABLE"));
    if (!link_.holdsControl(cockpitId, skerritId)) return refuse(QStringLiteral("NO CONTROL"));

    // One camera: a new session replaces whatever the Skerrit was streaming.
    QStringList replaced;
    // Ids are collected first because end erases from sessions_; matching on the cockpit too means
    // a cockpit holds at most one session.
    for (const auto& [id, s] : sessions_)
        if (s.skerritId == skerritId || s.cockpitId == cockpitId) replaced << id;
    for (const QString& id : replaced) end(id);

    Session session;
    session.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    session.cockpitId = cockpitId;
    session.skerritId = skerritId;
    session.profile = profile;
    const QString id = session.id;
    // The session has no peer until an offer arrives through signal.
    sessions_.emplace(id, std::move(session));
    qCInfo(lcMedia).noquote() << "session" << id << "for cockpit" << cockpitId << "on" << skerritId
                              << "at" << profile;
    link_.sendToCockpit(cockpitId, "video:session",
                        {{"skerrit_id", skerritId},
                         {"protocol", kMediaProtocol},
                         {"profile", profile},
                         {"session_id", id},
                         {"ice_servers", QJsonArray()}});
    return QStringLiteral("ok");
}

MediaService::Session* MediaService::sessionFor(const QString& cockpitId,
                                                const QJsonObject& message) {
    auto it = sessions_.find(message.value("session_id").toString());
    // A session of another cockpit is treated as unknown, so this cockpit cannot steer or close
    // it.
    if (it == sessions_.end() || it->second.cockpitId != cockpitId) return nullptr;
    return &it->second;
}

QString MediaService::signal(const QString& cockpitId, const QJsonObject& message) {
    Session* s = sessionFor(cockpitId, message);
    if (!s) return QStringLiteral("UNKNOWN SESSION");
    const QJsonValue sdp = message.value("sdp");
    if (!sdp.isString()) return QStringLiteral("INVALID SIGNAL");
    const QString type = message.value("type").toString();
    if (type == QLatin1String("offer")) {
        // A session takes one offer; a second one is refused while the first peer exists.
        if (s->peer) return QStringLiteral("OFFER ALREADY APPLIED");
        return acceptOffer(*s, sdp.toString());
    }
    if (type == QLatin1String("candidate")) {
        // Candidates that arrive before the offer, or under the iceFail fault, are dropped yet
        // still answered ok.
        if (s->peer && !skerrits_[s->skerritId].board.faults.iceFail)
            s->peer->addRemoteCandidate(sdp.toString());
        return QStringLiteral("ok");
    }
    return QStringLiteral("INVALID SIGNAL");
}

QString MediaService::acceptOffer(Session& session, const QString& sdp) {
    const SkerritMedia& m = skerrits_[session.skerritId];
    // Faults are copied here, so the answer callback uses the faults in force when the offer
    // arrived.
    const MediaFaults faults = m.board.faults;
    // noAnswer leaves the session without a peer and sends nothing, so the cockpit waits and a
    // later offer is accepted again.
    if (faults.noAnswer) return QStringLiteral("ok");

    WebRtcPeerOptions options;
    // open only keeps sessions whose profile findMediaProfile knows, so this lookup has a value.
    options.profile = *findMediaProfile(session.profile);
    // Each frame copies the scene's view under its mutex, because updateScene may replace it
    // meanwhile, then adds the frame number and capture time that the stamp carries.
    options.paint = [scene = m.scene, this](QImage& frame, quint64 number, qint64 capturedAt) {
        CameraView view;
        {
            const QMutexLocker lock(&scene->mutex);
            view = scene->view;
        }
        view.frameNumber = number;
        view.capturedAtMs = capturedAt;
        camera_.renderInto(frame, view, yard_);
    };
    options.captureClock = [this] {
        // The clock shift is added, so stamped capture times follow the shifted clock.
        return QDateTime::currentMSecsSinceEpoch() + clockShiftMs_.load();
    };
    auto* peer = new WebRtcPeer(options, this);
    session.peer = peer;
    peer->setCurrent(static_cast<float>(m.currentA));
    const QString id = session.id;
    // The callbacks hold the session id rather than the Session and look it up each time, because
    // the session may have ended before the peer signals.
    connect(peer, &WebRtcPeer::answerReady, this, [this, id, faults](const QString& answer) {
        auto it = sessions_.find(id);
        if (it == sessions_.end()) return;
        // Junk candidate i gets foundation i + 1 and host 198.51.100.(i mod 250 + 1), so i = 0
        // gives .1; all of them are sent before the answer.
        for (int i = 0; i < faults.junkCandidates; ++i)
            send(it->second, "video:signal",
                 {{"type", "candidate"},
                  {"sdp", QString::fromLatin1(kJunkCandidate).arg(i + 1).arg(i % 250 + 1)}});
        send(it->second, "video:signal", {{"type", "answer"}, {"sdp", answer}});
    });
    // Under iceFail the peer's own candidates are not forwarded, and the timer below fails the
    // session unless it has connected.
    if (!faults.iceFail) {
        connect(peer, &WebRtcPeer::localCandidate, this, [this, id](const QString& candidate) {
            auto it = sessions_.find(id);
            if (it != sessions_.end())
                send(it->second, "video:signal", {{"type", "candidate"}, {"sdp", candidate}});
        });
        connect(peer, &WebRtcPeer::gatheringComplete, this, [this, id] {
            auto it = sessions_.find(id);
            if (it != sessions_.end())
                send(it->second, "video:signal",
                     {{"type", "candidate"}, {"sdp", "end-of-candidates"}});
        });
    } else {
        // The timer is tied to the peer, so it is dropped if end deletes the peer first.
        QTimer::singleShot(kIceFailAfterMs, peer, [this, id] {
            auto it = sessions_.find(id);
            if (it != sessions_.end() && !it->second.connected)
                fail(id, QStringLiteral("failed: ICE connection failed"));
        });
    }
    connect(peer, &WebRtcPeer::stateChanged, this,
            [this, id](PeerState state, const QString& detail) {
                if (state == PeerState::Connected) onConnected(id);
                if (state == PeerState::Failed) fail(id, QStringLiteral("failed: ") + detail);
            });
    connect(peer, &WebRtcPeer::speakerLevel, this,
            [this, id](double rms, double peak) { onSpeakerLevel(id, rms, peak); });

    const QString error = peer->acceptOffer(sdp);
    if (!error.isEmpty()) {
        // A failed offer is reported to the cockpit as video:state and ends the session before the
        // status is returned.
        fail(id, QStringLiteral("failed: ") + error);
        return QStringLiteral("failed: ") + error;
    }
    return QStringLiteral("ok");
}

void MediaService::onConnected(const QString& sessionId) {
    auto it = sessions_.find(sessionId);
    // Only the first Connected state counts; later ones change nothing.
    if (it == sessions_.end() || it->second.connected) return;
    Session& s = it->second;
    s.connected = true;
    send(s, "video:state", {{"state", "connected"}});
    // These faults are read at connection time, so changes made through faults() after the offer
    // still apply.
    const MediaFaults& faults = skerrits_[s.skerritId].board.faults;
    if (faults.failingProfile == s.profile) {
        const QString state = faults.failState;
        // The fault's failState is sent verbatim as the state, after failAfterMs.
        QTimer::singleShot(faults.failAfterMs, s.peer,
                           [this, sessionId, state] { fail(sessionId, state); });
    }
    // A negative closeAfterMs schedules no close.
    if (faults.closeAfterMs >= 0) {
        QTimer::singleShot(faults.closeAfterMs, s.peer, [this, sessionId] {
            auto found = sessions_.find(sessionId);
            if (found == sessions_.end()) return;
            // The cockpit is told with video:close before the session ends.
            send(found->second, "video:close", {});
            end(sessionId);
        });
    }
}

void MediaService::onSpeakerLevel(const QString& sessionId, double rmsDb, double peakDb) {
    auto it = sessions_.find(sessionId);
    if (it == sessions_.end()) return;
    const Session& s = it->second;
    SkerritMedia& m = skerrits_[s.skerritId];
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    m.lastLevel = AudioLevel{rmsDb, peakDb};
    m.lastLevelAtMs = now;
    m.loudestDb = std::max(m.loudestDb, peakDb);
    // The last session to deliver a level owns the later sound events of this Skerrit.
    m.soundSession = s.id;
    m.soundCockpit = s.cockpitId;
    // The detector turns the stream of levels into started and ended events.
    if (const auto event = m.detector.feed(now, rmsDb, peakDb)) recordSound(s.skerritId, m, *event);
}

void MediaService::endQuietSounds() {
    bool sounding = false;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    for (auto it = skerrits_.begin(); it != skerrits_.end(); ++it) {
        // idle lets the detector end a sound when levels stop arriving.
        if (const auto event = it->detector.idle(now)) recordSound(it.key(), *it, *event);
        sounding = sounding || it->detector.sounding();
    }
    // The timer keeps running only while some Skerrit is sounding.
    if (!sounding) quietTimer_.stop();
}

void MediaService::recordSound(const QString& skerritId, SkerritMedia& m, const SoundEvent& event) {
    const bool started = event.kind == SoundEvent::Kind::Started;
    if (started) {
        ++m.soundsHeard;
        // Starting the quiet timer lets endQuietSounds close this sound if its levels stop.
        quietTimer_.start();
    }
    // Peaks are rounded to one decimal, so -12.34 becomes -12.3.
    QJsonObject payload{{"session_id", m.soundSession},
                        {"state", started ? "started" : "ended"},
                        {"peak_db", std::round(event.peakDb * 10) / 10},
                        {"volume_percent", m.volumePercent}};
    // Only an ended sound carries its duration.
    if (!started) payload.insert("duration_ms", static_cast<double>(event.durationMs));
    link_.recordOnSkerrit(skerritId, m.soundCockpit, "speaker:sound", payload);
}

QString MediaService::setVolume(const QString& cockpitId, const QJsonObject& request) {
    Session* s = sessionFor(cockpitId, request);
    if (!s) return QStringLiteral("UNKNOWN SESSION");
    SkerritMedia& m = skerrits_[s->skerritId];
    // The value is read with bounds 0 and 100; no value means INVALID VOLUME, which is answered
    // before any volume fault applies.
    const auto percent = wholeNumber(request.value("percent"), 0, 100);
    // Each answer reports the volume in force, so a refusal echoes the old value and a success the
    // new one.
    const auto answer = [&](bool success, const QString& reason) {
        send(*s, "audio:volume_state",
             {{"success", success}, {"percent", m.volumePercent}, {"reason", reason}});
    };
    if (!percent) {
        answer(false, QStringLiteral("INVALID VOLUME"));
        return QStringLiteral("INVALID VOLUME");
    }
    switch (m.board.faults.volume) {
        case MediaFaults::Volume::Ignore:
            // Ignore sends the cockpit no answer at all.
            return QStringLiteral("ignored");
        case MediaFaults::Volume::Refuse:
            answer(false, m.board.faults.volumeReason);
            return QStringLiteral("refused");
        case MediaFaults::Volume::Normal:
            break;
    }
    m.volumePercent = *percent;
    answer(true, QString());
    return QStringLiteral("ok");
}

void MediaService::send(const Session& session, const QString& event, QJsonObject payload) {
    // Every session message carries its session_id.
    payload.insert("session_id", session.id);
    link_.sendToCockpit(session.cockpitId, event, payload);
}

void MediaService::fail(const QString& sessionId, const QString& state) {
    auto it = sessions_.find(sessionId);
    // Unknown ids are ignored, so a second failure, or a failure after close, sends nothing.
    if (it == sessions_.end()) return;
    qCInfo(lcMedia).noquote() << "session" << sessionId << state;
    send(it->second, "video:state", {{"state", state}});
    end(sessionId);
}

void MediaService::end(const QString& sessionId) {
    auto it = sessions_.find(sessionId);
    if (it == sessions_.end()) return;
    WebRtcPeer* peer = it->second.peer;
    // The session is erased before closing, so peer signals raised meanwhile find no session;
    // deleteLater allows end to run inside one of the peer's own signal handlers.
    sessions_.erase(it);
    if (peer) {
        peer->close();
        peer->deleteLater();
    }
}

void MediaService::endSessionsOf(const QString& cockpitId) {
    QStringList ids;
    // The ids are collected first because end erases entries.
    for (const auto& [id, s] : sessions_)
        if (s.cockpitId == cockpitId) ids << id;
    for (const QString& id : ids) end(id);
}

void MediaService::endSessionsFor(const QString& skerritId) {
    QStringList ids;
    for (const auto& [id, s] : sessions_)
        if (s.skerritId == skerritId) ids << id;
    for (const QString& id : ids) end(id);
}

void MediaService::updateScene(const QString& skerritId, const CameraView& view, double currentA) {
    auto it = skerrits_.find(skerritId);
    if (it == skerrits_.end()) return;
    {
        // This is the same mutex the paint callback uses.
        const QMutexLocker lock(&it->scene->mutex);
        it->scene->view = view;
    }
    it->currentA = currentA;
    // Only sessions with a peer get the new current; acceptOffer sets it from currentA for later
    // peers.
    for (auto& [id, s] : sessions_)
        if (s.skerritId == skerritId && s.peer) s.peer->setCurrent(static_cast<float>(currentA));
}

int MediaService::speakerVolume(const QString& skerritId) const {
    auto it = skerrits_.find(skerritId);
    // Unknown Skerrits report 0.
    return it == skerrits_.end() ? 0 : it->volumePercent;
}

std::optional<int> MediaService::streamFps(const QString& skerritId) const {
    // Reports the first connected session found for the Skerrit.
    for (const auto& [id, s] : sessions_)
        if (s.skerritId == skerritId && s.connected && s.peer) return s.peer->framesPerSecond();
    return std::nullopt;
}

MediaFaults* MediaService::faults(const QString& skerritId) {
    auto it = skerrits_.find(skerritId);
    // The pointer leads into the stored faults, so changes made through it apply to later offers
    // and connections.
    return it == skerrits_.end() ? nullptr : &it->board.faults;
}

std::optional<QJsonObject> MediaService::describe(const QString& skerritId) const {
    auto it = skerrits_.find(skerritId);
    if (it == skerrits_.end()) return std::nullopt;
    const SkerritMedia& m = *it;
    QJsonArray sessions;
    for (const auto& [id, s] : sessions_) {
        if (s.skerritId != skerritId) continue;
        sessions.append(QJsonObject{
            {"session_id", id},
            {"cockpit", s.cockpitId},
            {"profile", s.profile},
            {"offered", s.peer != nullptr},
            {"connected", s.connected},
            {"stream_fps", s.peer ? s.peer->framesPerSecond() : 0},
            {"current_channel_open", s.peer != nullptr && s.peer->currentChannelOpen()}});
    }
    QJsonObject speaker{{"volume_percent", m.volumePercent},
                        {"sounding", m.detector.sounding()},
                        {"sounds_heard", m.soundsHeard},
                        {"loudest_db", std::round(m.loudestDb * 10) / 10}};
    // Levels older than kSoundHoldMs are left out, so a silent speaker shows no rms or peak.
    if (m.lastLevel && QDateTime::currentMSecsSinceEpoch() - m.lastLevelAtMs < kSoundHoldMs) {
        speaker.insert("rms_db", std::round(m.lastLevel->rmsDb * 10) / 10);
        speaker.insert("peak_db", std::round(m.lastLevel->peakDb * 10) / 10);
    }
    return QJsonObject{{"skerrit_id", skerritId},
                       {"capabilities", capabilities(skerritId, m)},
                       {"sessions", sessions},
                       {"speaker", speaker},
                       {"faults", m.board.faults.toJson()}};
}

}  // namespace sim::media
