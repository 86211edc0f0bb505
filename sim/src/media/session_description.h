#pragma once

// webrtcbin exchanges descriptions as the boxed GstWebRTCSessionDescription. The simulator builds
// against the GStreamer core and base libraries only: on Debian the WebRTC library's development
// package drags in OpenCV and VTK. So the type is reached through the GObject type system once the
// webrtcbin plugin has registered it, and its public layout (an SDP type and an SDP message,
// unchanged across GStreamer 1.x) is relied on for the two members.

#include <gst/gst.h>
#include <gst/sdp/sdp.h>

#include <QString>
#include <memory>

namespace sim::media {

class SessionDescription {
public:
    SessionDescription() = default;
    // A description of the given kind ("offer", "answer") from SDP text; empty when the text does
    // not parse or the type is not registered (webrtcbin missing).
    static SessionDescription fromText(const char* kind, const QString& sdp);
    // Takes a copy of a description held in a GValue (a promise reply's member).
    static SessionDescription fromValue(const GValue* value);

    bool isNull() const { return !boxed_; }
    gpointer get() const { return boxed_.get(); }
    QString text() const;

    static GType boxedType();

private:
    struct Free {
        void operator()(gpointer p) const noexcept;
    };
    std::unique_ptr<void, Free> boxed_;
};

}  // namespace sim::media
