/*
 * Answers a console's WebRTC offer with a GStreamer pipeline built around webrtcbin and carries it
 * through negotiation, connection and teardown. acceptOffer() builds and starts the pipeline, then
 * a chain of promise callbacks sets the remote description, creates the answer and sets it
 * locally, while webrtcbin signals report candidates, state changes, incoming streams and data
 * channels. These callbacks run on GStreamer's threads and hand their work to the object's thread
 * through post(), where state_ is kept and signals are emitted. Pad probes paint outgoing frames
 * and meter received audio, and once connected a timer sends the current draw.
 */
#include "media/webrtc_peer.h"

#include <QDateTime>
#include <QLoggingCategory>
#include <QPointer>
#include <cstring>

#include "media/frame_stamp.h"
#include "media/offer_codecs.h"
#include "media/session_description.h"

Q_LOGGING_CATEGORY(lcPeer, "sim.media")

namespace sim::media {

namespace {

// Period of sendCurrent(); 100 ms gives ten readings a second.
constexpr int kCurrentIntervalMs = 100;
// Passed as webrtcbin's latency, the jitter-buffer delay in milliseconds for received streams.
constexpr int kReceiveLatencyMs = 40;

// QString::arg replaces every copy of the lowest-numbered marker, so %7 and %9 each fill both a
// payloader and its caps. key-int-max is twice the frame rate: a 30 fps profile gets a key frame
// at least every 60 frames, two seconds. The camera emits BGRx so paintFrame can draw on it as a
// 32-bit image, and the two-buffer leaky queue drops the oldest frames when encoding lags instead
// of holding capture back.
QString pipelineDescription(const MediaProfile& profile, int videoPt, int audioPt, double toneHz) {
    const QSize size = profile.size;
    return QStringLiteral(
               "webrtcbin name=webrtc bundle-policy=max-bundle latency=%1 "
               "videotestsrc name=camera is-live=true pattern=black "
               "! video/x-raw,format=BGRx,width=%2,height=%3,framerate=%4/1 "
               "! queue max-size-buffers=2 leaky=downstream ! videoconvert "
               "! video/x-raw,format=I420 "
               "! x264enc tune=zerolatency speed-preset=ultrafast bitrate=%5 key-int-max=%6 "
               "! video/x-h264,profile=constrained-baseline "
               "! rtph264pay config-interval=-1 aggregate-mode=zero-latency pt=%7 "
               "! application/x-rtp,media=video,encoding-name=H264,payload=%7,clock-rate=90000 "
               "! webrtc. "
               "audiotestsrc name=microphone is-live=true wave=sine freq=%8 volume=0.2 "
               "! audioconvert ! audioresample ! audio/x-raw,rate=8000,channels=1 "
               "! alawenc ! rtppcmapay pt=%9 "
               "! application/x-rtp,media=audio,encoding-name=PCMA,payload=%9,clock-rate=8000 "
               "! webrtc.")
        .arg(kReceiveLatencyMs)
        .arg(size.width())
        .arg(size.height())
        .arg(profile.fps)
        .arg(profile.bitrateKbps)
        .arg(profile.fps * 2)
        .arg(videoPt)
        .arg(toneHz)
        .arg(audioPt);
}

// Turns a settled promise into text: empty on success, the reply's error message when it carries
// one, "no reply" when it ended without a reply.
QString replyError(GstPromise* promise) {
    if (gst_promise_wait(promise) != GST_PROMISE_RESULT_REPLIED) return QStringLiteral("no reply");
    const GstStructure* reply = gst_promise_get_reply(promise);
    if (reply && gst_structure_has_field(reply, "error")) {
        GError* error = nullptr;
        gst_structure_get(reply, "error", G_TYPE_ERROR, &error, nullptr);
        QString text = error ? QString::fromUtf8(error->message) : QStringLiteral("error");
        g_clear_error(&error);
        return text;
    }
    return {};
}

}  // namespace

// Only set up here; openCurrentChannel() starts the timer once the connection is up.
WebRtcPeer::WebRtcPeer(WebRtcPeerOptions options, QObject* parent)
    : QObject(parent), options_(std::move(options)) {
    currentTimer_.setInterval(kCurrentIntervalMs);
    connect(&currentTimer_, &QTimer::timeout, this, &WebRtcPeer::sendCurrent);
}

WebRtcPeer::~WebRtcPeer() { close(); }

// Queued even when called on the object's own thread, so fn always runs later from the event loop
// and never inside the caller.
void WebRtcPeer::post(std::function<void()> fn) {
    QMetaObject::invokeMethod(this, std::move(fn), Qt::QueuedConnection);
}

QString WebRtcPeer::acceptOffer(const QString& sdp) {
    // One offer per peer: a pipeline exists from a successful accept until close().
    if (pipeline_) return QStringLiteral("the session already has an offer");
    if (QString error = initGstreamer(); !error.isEmpty()) return error;
    // Payload types come from the offer so the answer reuses the numbers the console chose.
    const OfferCodecs codecs = chooseOfferCodecs(sdp);
    if (!codecs.ok()) return codecs.error;

    GError* parseError = nullptr;
    const QByteArray description =
        pipelineDescription(options_.profile, codecs.h264PayloadType, codecs.pcmaPayloadType,
                            options_.microphoneHz)
            .toUtf8();
    GstElement* pipeline = gst_parse_launch(description.constData(), &parseError);
    // gst_parse_launch can return a pipeline together with an error it recovered from; both cases
    // are refused and the pipeline is dropped.
    if (!pipeline || parseError) {
        QString text = parseError ? QString::fromUtf8(parseError->message)
                                  : QStringLiteral("the media pipeline cannot be built");
        g_clear_error(&parseError);
        if (pipeline) gst_object_unref(pipeline);
        return text;
    }
    pipeline_.reset(pipeline);
    webrtc_.reset(gst_bin_get_by_name(GST_BIN(pipeline), "webrtc"));

    GstObjectHandle<GstBus> bus(gst_element_get_bus(pipeline));
    // Bus messages are handled on the thread that posts them and then dropped, so no bus watch or
    // main loop is needed.
    gst_bus_set_sync_handler(bus.get(), &WebRtcPeer::onBusMessage, this, nullptr);

    // Codec preferences and directions go on the transceivers before the remote description is
    // set, so the answer is built from them.
    configureTransceivers(codecs.h264PayloadType, codecs.pcmaPayloadType);
    // Every handler is connected before the pipeline plays, so no early candidate or state change
    // is missed; close() disconnects them all by this as data.
    g_signal_connect(webrtc_.get(), "on-ice-candidate", G_CALLBACK(&WebRtcPeer::onIceCandidate),
                     this);
    g_signal_connect(webrtc_.get(), "notify::connection-state", G_CALLBACK(&WebRtcPeer::onNotify),
                     this);
    g_signal_connect(webrtc_.get(), "notify::ice-connection-state",
                     G_CALLBACK(&WebRtcPeer::onNotify), this);
    g_signal_connect(webrtc_.get(), "notify::ice-gathering-state",
                     G_CALLBACK(&WebRtcPeer::onNotify), this);
    g_signal_connect(webrtc_.get(), "pad-added", G_CALLBACK(&WebRtcPeer::onPadAdded), this);
    g_signal_connect(webrtc_.get(), "on-data-channel", G_CALLBACK(&WebRtcPeer::onDataChannel),
                     this);

    GstObjectHandle<GstElement> camera(gst_bin_get_by_name(GST_BIN(pipeline), "camera"));
    GstObjectHandle<GstPad> cameraPad(gst_element_get_static_pad(camera.get(), "src"));
    gst_pad_add_probe(cameraPad.get(), GST_PAD_PROBE_TYPE_BUFFER, &WebRtcPeer::paintFrame, this,
                      nullptr);

    if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        close();
        // close() has cleared pipeline_ and webrtc_; putting the state back to New lets the same
        // peer take another offer.
        state_ = PeerState::New;
        return QStringLiteral("the media pipeline does not start");
    }
    SessionDescription offer = SessionDescription::fromText("offer", sdp);
    if (offer.isNull()) {
        close();
        state_ = PeerState::New;
        return QStringLiteral("the offer is not a session description");
    }
    // Set before the description is applied, because onAnswerCreated emits answerReady only while
    // the state is still Negotiating.
    state_ = PeerState::Negotiating;
    // The callback owns the promise and unrefs it; create-answer is chained from there.
    GstPromise* promise =
        gst_promise_new_with_change_func(&WebRtcPeer::onRemoteDescriptionSet, this, nullptr);
    g_signal_emit_by_name(webrtc_.get(), "set-remote-description", offer.get(), promise);
    return {};
}

// Before negotiation a transceiver's kind may be unknown; the first is then taken as video and the
// rest as audio. Video is send-only; audio is sendrecv because received PCMA feeds the speaker.
void WebRtcPeer::configureTransceivers(int videoPt, int audioPt) {
    GArray* transceivers = nullptr;
    g_signal_emit_by_name(webrtc_.get(), "get-transceivers", &transceivers);
    if (!transceivers) return;
    for (guint i = 0; i < transceivers->len; ++i) {
        auto* transceiver = g_array_index(transceivers, GObject*, i);
        QByteArray kind = enumPropertyNick(transceiver, "kind");
        if (kind.isEmpty() || kind == "unknown") kind = i == 0 ? "video" : "audio";
        // Without profile-level-id: the answer then takes the offer's, and the payloader's own
        // (from the encoder's parameter sets) still fits the pad.
        GstCapsHandle caps(
            kind == "video"
                ? gst_caps_new_simple("application/x-rtp", "media", G_TYPE_STRING, "video",
                                      "encoding-name", G_TYPE_STRING, "H264", "clock-rate",
                                      G_TYPE_INT, 90000, "payload", G_TYPE_INT, videoPt,
                                      "packetization-mode", G_TYPE_STRING, "1", nullptr)
                : gst_caps_new_simple("application/x-rtp", "media", G_TYPE_STRING, "audio",
                                      "encoding-name", G_TYPE_STRING, "PCMA", "clock-rate",
                                      G_TYPE_INT, 8000, "payload", G_TYPE_INT, audioPt, nullptr));
        g_object_set(transceiver, "codec-preferences", caps.get(), nullptr);
        gst_util_set_object_arg(transceiver, "direction",
                                kind == "video" ? "sendonly" : "sendrecv");
    }
    g_array_unref(transceivers);
}

// Runs on a GStreamer thread; a failure is posted so fail() runs on the object's thread.
void WebRtcPeer::onRemoteDescriptionSet(GstPromise* promise, gpointer self) {
    auto* peer = static_cast<WebRtcPeer*>(self);
    const QString error = replyError(promise);
    gst_promise_unref(promise);
    if (!error.isEmpty()) {
        peer->post([peer, error] { peer->fail(QStringLiteral("offer refused: ") + error); });
        return;
    }
    GstPromise* answer =
        gst_promise_new_with_change_func(&WebRtcPeer::onAnswerCreated, self, nullptr);
    g_signal_emit_by_name(peer->webrtc_.get(), "create-answer", nullptr, answer);
}

void WebRtcPeer::onAnswerCreated(GstPromise* promise, gpointer self) {
    auto* peer = static_cast<WebRtcPeer*>(self);
    QString error = replyError(promise);
    SessionDescription answer;
    if (error.isEmpty()) {
        const GstStructure* reply = gst_promise_get_reply(promise);
        answer = SessionDescription::fromValue(reply ? gst_structure_get_value(reply, "answer")
                                                     : nullptr);
        if (answer.isNull()) error = QStringLiteral("no answer");
    }
    gst_promise_unref(promise);
    if (!error.isEmpty()) {
        peer->post([peer, error] { peer->fail(QStringLiteral("answer failed: ") + error); });
        return;
    }
    // Set without a promise, so nothing waits for it before the answer text is posted.
    g_signal_emit_by_name(peer->webrtc_.get(), "set-local-description", answer.get(), nullptr);
    const QString text = answer.text();
    // A peer that failed or closed while the answer was being made emits no answer.
    peer->post([peer, text] {
        if (peer->state_ != PeerState::Negotiating) return;
        emit peer->answerReady(text);
    });
}

void WebRtcPeer::addRemoteCandidate(const QString& candidate) {
    if (!webrtc_ || state_ == PeerState::Closed || state_ == PeerState::Failed) return;
    // webrtcbin ends gathering on its own, so the marker needs no call.
    if (candidate == QLatin1String("end-of-candidates")) return;  // gathering ends by itself
    QString line = candidate.trimmed();
    // "a=candidate:1 1 UDP ..." becomes "candidate:1 1 UDP ..."; any other line is dropped without
    // error.
    if (line.startsWith(QLatin1String("a="))) line = line.mid(2);
    if (!line.startsWith(QLatin1String("candidate:"))) return;
    g_signal_emit_by_name(webrtc_.get(), "add-ice-candidate", 0U, line.toUtf8().constData());
}

void WebRtcPeer::onIceCandidate(GstElement*, guint, gchar* candidate, gpointer self) {
    auto* peer = static_cast<WebRtcPeer*>(self);
    // Copied before posting because the string belongs to GStreamer and lasts only for this call.
    const QString line = QString::fromUtf8(candidate);
    peer->post([peer, line] {
        if (peer->state_ != PeerState::Closed) emit peer->localCandidate(line);
    });
}

void WebRtcPeer::onNotify(GObject*, GParamSpec*, gpointer self) {
    auto* peer = static_cast<WebRtcPeer*>(self);
    // Three different property notifications all lead to one re-read of every state on the
    // object's thread.
    peer->post([peer] { peer->updateConnectionState(); });
}

void WebRtcPeer::updateConnectionState() {
    if (!webrtc_ || state_ == PeerState::Closed || state_ == PeerState::Failed) return;
    // gatheringDone_ makes gatheringComplete fire once per peer.
    if (!gatheringDone_ && enumPropertyNick(webrtc_.get(), "ice-gathering-state") == "complete") {
        gatheringDone_ = true;
        emit gatheringComplete();
    }
    const QByteArray ice = enumPropertyNick(webrtc_.get(), "ice-connection-state");
    const QByteArray connection = enumPropertyNick(webrtc_.get(), "connection-state");
    // Either state reaching failed ends the session; Failed is terminal, so later notifications
    // return at the top.
    if (connection == "failed" || ice == "failed") {
        fail(QStringLiteral("ICE failed"));
    } else if (connection == "connected" && state_ != PeerState::Connected) {
        state_ = PeerState::Connected;
        openCurrentChannel();
        emit stateChanged(state_, {});
    } else if (connection == "closed") {
        state_ = PeerState::Closed;
        emit stateChanged(state_, {});
    }
}

void WebRtcPeer::onPadAdded(GstElement*, GstPad* pad, gpointer self) {
    auto* peer = static_cast<WebRtcPeer*>(self);
    // Only webrtcbin's source pads carry received media.
    if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC || !peer->pipeline_) return;
    GstCapsHandle caps(gst_pad_get_current_caps(pad));
    // Caps may not be fixed yet when the pad appears, so the caps the pad can take stand in.
    if (!caps) caps.reset(gst_pad_query_caps(pad, nullptr));
    const GstStructure* s = caps ? gst_caps_get_structure(caps.get(), 0) : nullptr;
    const char* media = s ? gst_structure_get_string(s, "media") : nullptr;
    const char* encoding = s ? gst_structure_get_string(s, "encoding-name") : nullptr;
    // Only received audio whose encoding is PCMA, compared case-insensitively, is decoded for the
    // speaker.
    const bool speaker = media && encoding && std::strcmp(media, "audio") == 0 &&
                         g_ascii_strcasecmp(encoding, "PCMA") == 0;
    // The speaker decodes what it receives; anything else the console might send is discarded.
    const char* description =
        speaker ? "queue ! rtppcmadepay ! alawdec name=speaker ! audioconvert "
                  "! audio/x-raw,format=S16LE,channels=1 ! fakesink sync=false async=false"
                : "queue ! fakesink sync=false async=false";
    GError* error = nullptr;
    // TRUE ghosts the bin's unlinked pads, giving it the "sink" pad linked below; the sinks
    // neither sync to the clock nor preroll, so the new branch cannot stall the playing pipeline.
    GstElement* bin = gst_parse_bin_from_description(description, TRUE, &error);
    if (!bin) {
        g_clear_error(&error);
        return;
    }
    g_clear_error(&error);
    gst_bin_add(GST_BIN(peer->pipeline_.get()), bin);
    if (speaker) {
        // The probe sits after the decoder, where buffers hold S16LE mono samples as
        // measureSpeaker reads them.
        GstObjectHandle<GstElement> decoder(gst_bin_get_by_name(GST_BIN(bin), "speaker"));
        GstObjectHandle<GstPad> out(gst_element_get_static_pad(decoder.get(), "src"));
        gst_pad_add_probe(out.get(), GST_PAD_PROBE_TYPE_BUFFER, &WebRtcPeer::measureSpeaker, self,
                          nullptr);
    }
    // Brings the new branch up to the pipeline's state before data reaches the pad.
    gst_element_sync_state_with_parent(bin);
    GstObjectHandle<GstPad> sink(gst_element_get_static_pad(bin, "sink"));
    gst_pad_link(pad, sink.get());
}

void WebRtcPeer::onDataChannel(GstElement*, GObject* channel, gpointer self) {
    auto* peer = static_cast<WebRtcPeer*>(self);
    // The console's own channel: kept open, never written to.
    GObjectHandle held(G_OBJECT(g_object_ref(channel)));
    // The reference taken on GStreamer's thread keeps the channel alive; release() hands it to the
    // lambda and consoleChannel_ adopts it on the object's thread.
    peer->post([peer, raw = held.release()] { peer->consoleChannel_.reset(raw); });
}

void WebRtcPeer::openCurrentChannel() {
    // Opened once per peer; later connected reports change nothing.
    if (currentChannel_ || !webrtc_) return;
    // Unordered with no retransmissions, so a lost reading is not resent and a late one does not
    // hold back newer ones.
    GstStructureHandle options(gst_structure_new("options", "ordered", G_TYPE_BOOLEAN, FALSE,
                                                 "max-retransmits", G_TYPE_INT, 0, nullptr));
    GObject* channel = nullptr;
    g_signal_emit_by_name(webrtc_.get(), "create-data-channel", "current_a", options.get(),
                          &channel);
    currentChannel_.reset(channel);
    // The timer runs from now on, but sendCurrent() sends nothing until the channel's ready-state
    // is open.
    currentTimer_.start();
}

bool WebRtcPeer::currentChannelOpen() const {
    return currentChannel_ && enumPropertyNick(currentChannel_.get(), "ready-state") == "open";
}

void WebRtcPeer::setCurrent(float amps) { current_ = amps; }

void WebRtcPeer::sendCurrent() {
    if (!currentChannelOpen()) return;
    unsigned char bytes[4];
    const float value = current_;
    static_assert(sizeof(value) == 4);
    std::memcpy(bytes, &value, 4);
    // Sent little-endian, so the bytes are reversed on big-endian hosts; 1.5f is 0x3FC00000 and
    // goes out as 00 00 C0 3F.
    if constexpr (Q_BYTE_ORDER == Q_BIG_ENDIAN)
        std::swap(bytes[0], bytes[3]), std::swap(bytes[1], bytes[2]);
    GBytes* data = g_bytes_new(bytes, sizeof bytes);
    g_signal_emit_by_name(currentChannel_.get(), "send-data", data);
    g_bytes_unref(data);
}

GstPadProbeReturn WebRtcPeer::paintFrame(GstPad*, GstPadProbeInfo* info, gpointer self) {
    auto* peer = static_cast<WebRtcPeer*>(self);
    // make_writable may copy the buffer, so the probe info is pointed at the result and the
    // painted copy travels downstream.
    GstBuffer* buffer = gst_buffer_make_writable(GST_PAD_PROBE_INFO_BUFFER(info));
    GST_PAD_PROBE_INFO_DATA(info) = buffer;
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_WRITE)) return GST_PAD_PROBE_OK;
    const QSize size = peer->options_.profile.size;
    // Wraps the mapped memory without copying; BGRx bytes match Format_RGB32 on little-endian
    // hosts, width * 4 bytes per line.
    QImage frame(map.data, size.width(), size.height(), size.width() * 4, QImage::Format_RGB32);
    // fetch_add returns the old count, so the first frame is number 1.
    const qint64 number = peer->framesCaptured_.fetch_add(1) + 1;
    const qint64 capturedAt = peer->options_.captureClock ? peer->options_.captureClock()
                                                          : QDateTime::currentMSecsSinceEpoch();
    if (peer->options_.paint) peer->options_.paint(frame, static_cast<quint64>(number), capturedAt);
    // Drawn after the painter so the scene never covers the stamp.
    drawFrameStamp(frame, {capturedAt, static_cast<quint32>(number)});
    gst_buffer_unmap(buffer, &map);
    const QMutexLocker lock(&peer->frameTimesMutex_);
    peer->frameTimes_.push_back(capturedAt);
    // Keeps captures less than 1000 ms older than the newest: at 30 fps, when the frame at 1000 ms
    // arrives the one at 0 ms goes, leaving 30.
    while (!peer->frameTimes_.empty() && capturedAt - peer->frameTimes_.front() >= 1000)
        peer->frameTimes_.pop_front();
    return GST_PAD_PROBE_OK;
}

int WebRtcPeer::framesPerSecond() const {
    const QMutexLocker lock(&frameTimesMutex_);
    return static_cast<int>(frameTimes_.size());
}

GstPadProbeReturn WebRtcPeer::measureSpeaker(GstPad*, GstPadProbeInfo* info, gpointer self) {
    auto* peer = static_cast<WebRtcPeer*>(self);
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) return GST_PAD_PROBE_OK;
    const auto* samples = reinterpret_cast<const qint16*>(map.data);
    // Bytes halve to samples: a 320-byte buffer is 160 samples, 20 ms at 8000 Hz; the meter yields
    // a level only when a window completes.
    const auto level = peer->speakerMeter_.feed({samples, map.size / sizeof(qint16)});
    gst_buffer_unmap(buffer, &map);
    if (level) {
        peer->post([peer, level = *level] {
            if (peer->state_ != PeerState::Closed)
                emit peer->speakerLevel(level.rmsDb, level.peakDb);
        });
    }
    return GST_PAD_PROBE_OK;
}

// Runs synchronously on whichever thread posts the message.
GstBusSyncReply WebRtcPeer::onBusMessage(GstBus*, GstMessage* message, gpointer self) {
    auto* peer = static_cast<WebRtcPeer*>(self);
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
        GError* error = nullptr;
        gst_message_parse_error(message, &error, nullptr);
        const QString text = error ? QString::fromUtf8(error->message) : QStringLiteral("error");
        g_clear_error(&error);
        // Writes a graph of the pipeline only when GStreamer's dot-file directory is set in the
        // environment.
        GST_DEBUG_BIN_TO_DOT_FILE_WITH_TS(GST_BIN(peer->pipeline_.get()), GST_DEBUG_GRAPH_SHOW_ALL,
                                          "tavrune-sim-media-error");
        peer->post([peer, text] { peer->fail(QStringLiteral("media error: ") + text); });
    }
    // Every message is dropped here, so nothing piles up on the bus.
    return GST_BUS_DROP;
}

void WebRtcPeer::fail(const QString& detail) {
    // Closed and Failed are terminal: only the first failure is logged and reported.
    if (state_ == PeerState::Closed || state_ == PeerState::Failed) return;
    qCWarning(lcPeer) << "WebRTC session failed:" << detail;
    state_ = PeerState::Failed;
    emit stateChanged(state_, detail);
}

void WebRtcPeer::close() {
    // Can be called again: with no pipeline it only marks the peer closed.
    currentTimer_.stop();
    if (!pipeline_) {
        state_ = PeerState::Closed;
        return;
    }
    // Handlers are disconnected first so no new signal reaches this object, then the NULL state
    // stops the streaming threads.
    g_signal_handlers_disconnect_by_data(webrtc_.get(), this);
    gst_element_set_state(pipeline_.get(), GST_STATE_NULL);
    GstObjectHandle<GstBus> bus(gst_element_get_bus(pipeline_.get()));
    // The sync handler also holds this, so it is cleared before the pipeline is released.
    gst_bus_set_sync_handler(bus.get(), nullptr, nullptr, nullptr);
    // Channels go before the elements they came from.
    currentChannel_.reset();
    consoleChannel_.reset();
    webrtc_.reset();
    pipeline_.reset();
    state_ = PeerState::Closed;
}

}  // namespace sim::media
