#pragma once

// The WebRTC service of the P4 Skerrits ("webrtc-av-v2"), spoken over the hub: capabilities on
// video:discover, a session on video:open for the cockpit that holds control, the offer, answer
// and trickle candidates of video:signal, video:state, video:close, audio:volume. Each session is
// one WebRtcPeer. The hub forwards the cockpits' events and carries the answers (MediaLink).
//
// Faults (per Skerrit, from the scenario or /_sim/hub/skerrits/{id}/media-faults) make a profile
// fail after connecting, ICE fail, the Skerrit close the session, the offer go unanswered, junk
// candidates precede the answer, and the speaker volume go unconfirmed or be refused.

#include <QHash>
#include <QJsonObject>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <map>
#include <memory>
#include <optional>

#include "media/sound_detector.h"
#include "media/synthetic_camera.h"
#include "media/webrtc_board.h"
#include "media/webrtc_peer.h"

namespace sim::media {

inline constexpr char kMediaProtocol[] = "webrtc-av-v2";

// What the media service needs from the hub that carries its signalling.
class MediaLink {
public:
    virtual ~MediaLink() = default;
    virtual void sendToCockpit(const QString& cockpitId, const QString& event,
                               const QJsonObject& payload) = 0;
    // The cockpit holds live control of the Skerrit right now.
    virtual bool holdsControl(const QString& cockpitId, const QString& skerritId) const = 0;
    // Something the Skerrit itself noticed, for its command record.
    virtual void recordOnSkerrit(const QString& skerritId, const QString& cockpitId,
                                 const QString& event, const QJsonObject& payload) = 0;
};

class MediaService : public QObject {
    Q_OBJECT
public:
    MediaService(MediaLink& link, const skerrit::Yard& yard, QObject* parent = nullptr);
    ~MediaService() override;

    // Starts preparing the media plugins and the DTLS certificate in the background.
    void prepare();

    void addSkerrit(const QString& skerritId, WebRtcBoard board);
    bool hasSkerrit(const QString& skerritId) const { return skerrits_.contains(skerritId); }

    // One cockpit event for a P4 Skerrit (video:discover, video:open, video:signal, video:close,
    // audio:volume). Answers the outcome for the command record ("ok" or an error text).
    QString handle(const QString& cockpitId, const QString& skerritId, bool online,
                   const QString& event, const QJsonValue& payload);
    static bool isMediaEvent(const QString& event);

    // The cockpit lost control, left the Skerrit or dropped: its sessions end without a word.
    void endSessionsOf(const QString& cockpitId);
    // The Skerrit went offline: every session ends.
    void endSessionsFor(const QString& skerritId);

    // The scene the camera sees and the current draw, from the physics tick.
    void updateScene(const QString& skerritId, const CameraView& view, double currentA);
    // Service time minus the wall clock, for the capture stamps drawn on the video thread.
    void setClockShift(qint64 shiftMs) { clockShiftMs_.store(shiftMs); }

    int speakerVolume(const QString& skerritId) const;
    // Frames per second of the session's video; nullopt without a connected session.
    std::optional<int> streamFps(const QString& skerritId) const;

    std::optional<QJsonObject> describe(const QString& skerritId) const;
    MediaFaults* faults(const QString& skerritId);

private:
    struct Scene {
        mutable QMutex mutex;
        CameraView view;
    };
    struct Session {
        QString id;
        QString cockpitId;
        QString skerritId;
        QString profile;
        WebRtcPeer* peer = nullptr;  // child of the service
        bool connected = false;
        QTimer* faultTimer = nullptr;  // child of the peer
    };
    struct SkerritMedia {
        WebRtcBoard board;
        std::shared_ptr<Scene> scene = std::make_shared<Scene>();
        double currentA = 0;
        int volumePercent = 50;
        SoundDetector detector;
        std::optional<AudioLevel> lastLevel;
        qint64 lastLevelAtMs = 0;  // a level older than the sound hold is silence: nothing arrives
        double loudestDb = -200;
        int soundsHeard = 0;
        QString soundSession;  // where the sound being heard comes from
        QString soundCockpit;
    };

    QJsonObject capabilities(const QString& skerritId, const SkerritMedia& m) const;
    QString open(const QString& cockpitId, const QString& skerritId, const QJsonObject& request);
    QString signal(const QString& cockpitId, const QJsonObject& message);
    QString setVolume(const QString& cockpitId, const QJsonObject& request);
    QString acceptOffer(Session& session, const QString& sdp);
    void onConnected(const QString& sessionId);
    void onSpeakerLevel(const QString& sessionId, double rmsDb, double peakDb);
    void recordSound(const QString& skerritId, SkerritMedia& m, const SoundEvent& event);
    void endQuietSounds();
    void send(const Session& session, const QString& event, QJsonObject payload);
    void fail(const QString& sessionId, const QString& state);
    void end(const QString& sessionId);
    Session* sessionFor(const QString& cockpitId, const QJsonObject& message);

    MediaLink& link_;
    const skerrit::Yard& yard_;
    SyntheticCamera camera_;
    std::atomic<qint64> clockShiftMs_{0};
    QHash<QString, SkerritMedia> skerrits_;
    std::map<QString, Session> sessions_;  // by session id
    QTimer quietTimer_;                    // ends sounds whose sender went quiet
    std::unique_ptr<QThread> preparing_;   // warms the plugins up
};

}  // namespace sim::media
