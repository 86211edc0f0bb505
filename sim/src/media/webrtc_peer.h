#pragma once

// One WebRTC session of a P4 Skerrit, on GStreamer's webrtcbin. The console offers; the peer
// answers with H.264 video of the camera scene (constrained baseline, the profile's size and
// rate, a machine-readable capture stamp in every frame), PCMA audio from the Skerrit's
// microphone (a synthetic tone), receives PCMA for the Skerrit's speaker and measures its level,
// and opens the `current_a` data channel (unordered, no retransmissions) on which it sends the
// current draw as a 4-byte little-endian float ten times a second.
//
// GStreamer calls back on its own threads; every callback is handed to this object's thread, and
// signals are emitted there. close() stops the pipeline (which joins those threads) before the
// object can go away.

#include <QImage>
#include <QMutex>
#include <QObject>
#include <QTimer>
#include <atomic>
#include <deque>
#include <functional>
#include <optional>

#include "media/gst_handle.h"
#include "media/level_meter.h"
#include "media/media_profile.h"

namespace sim::media {

enum class PeerState { New, Negotiating, Connected, Failed, Closed };

struct WebRtcPeerOptions {
    MediaProfile profile;
    double microphoneHz = 330.0;
    // Paints one frame of the camera scene; called on the video thread.
    std::function<void(QImage& frame, quint64 frameNumber, qint64 capturedAtMs)> paint;
    // The capture clock in milliseconds (service time); called on the video thread.
    std::function<qint64()> captureClock;
};

class WebRtcPeer : public QObject {
    Q_OBJECT
public:
    explicit WebRtcPeer(WebRtcPeerOptions options, QObject* parent = nullptr);
    ~WebRtcPeer() override;

    // Builds and starts the pipeline and answers the offer (answerReady follows). Answers an
    // error text when the offer cannot be answered or the pipeline cannot be built.
    QString acceptOffer(const QString& sdp);
    // A candidate line from the console ("candidate:..." with or without "a="), or
    // "end-of-candidates".
    void addRemoteCandidate(const QString& candidate);
    // The value the current_a channel carries from now on.
    void setCurrent(float amps);
    // Stops everything; no signal is emitted afterwards.
    void close();

    PeerState state() const { return state_; }
    // Frames captured in the last second.
    int framesPerSecond() const;
    qint64 framesCaptured() const { return framesCaptured_.load(); }
    bool currentChannelOpen() const;

signals:
    void answerReady(const QString& sdp);
    void localCandidate(const QString& candidate);
    void gatheringComplete();
    void stateChanged(sim::media::PeerState state, const QString& detail);
    // One 100 ms window of the audio received for the speaker.
    void speakerLevel(double rmsDb, double peakDb);

private:
    static void onIceCandidate(GstElement*, guint mline, gchar* candidate, gpointer self);
    static void onNotify(GObject*, GParamSpec*, gpointer self);
    static void onPadAdded(GstElement*, GstPad* pad, gpointer self);
    static void onDataChannel(GstElement*, GObject* channel, gpointer self);
    static void onRemoteDescriptionSet(GstPromise* promise, gpointer self);
    static void onAnswerCreated(GstPromise* promise, gpointer self);
    static GstPadProbeReturn paintFrame(GstPad*, GstPadProbeInfo* info, gpointer self);
    static GstPadProbeReturn measureSpeaker(GstPad*, GstPadProbeInfo* info, gpointer self);
    static GstBusSyncReply onBusMessage(GstBus*, GstMessage* message, gpointer self);

    // Runs fn on this object's thread, unless the object is gone by then.
    void post(std::function<void()> fn);
    void fail(const QString& detail);
    void updateConnectionState();
    void configureTransceivers(int videoPt, int audioPt);
    void openCurrentChannel();
    void sendCurrent();

    WebRtcPeerOptions options_;
    GstObjectHandle<GstElement> pipeline_;
    GstObjectHandle<GstElement> webrtc_;
    GObjectHandle currentChannel_;
    GObjectHandle consoleChannel_;
    PeerState state_ = PeerState::New;
    bool gatheringDone_ = false;
    QTimer currentTimer_;
    float current_ = 0;
    std::atomic<qint64> framesCaptured_{0};
    mutable QMutex frameTimesMutex_;
    std::deque<qint64> frameTimes_;  // capture times of the last second's frames
    LevelMeter speakerMeter_{8000};  // touched on the speaker's streaming thread only
};

}  // namespace sim::media
