/*
 * Builds and reads the boxed GstWebRTCSessionDescription without the WebRTC library's headers.
 * fromText parses SDP into a GstSDPMessage and pairs it with the numeric SDP type, fromValue
 * copies a box out of a GValue, and text prints the message back. The Free deleter releases boxes
 * with g_boxed_free, so every box held here comes from g_malloc0 or g_boxed_copy.
 */
#include "media/session_description.h"

#include "media/gst_handle.h"

#include <cstring>

namespace sim::media {

namespace {

// The public layout of GstWebRTCSessionDescription.
struct DescriptionLayout {
    int type;
    GstSDPMessage* sdp;
};

// The values of GstWebRTCSDPType, for when the enum type has not been registered yet (webrtcbin
// registers it only once it has handled a description).
int publicSdpTypeValue(const char* nick) {
    if (std::strcmp(nick, "offer") == 0) return 1;
    if (std::strcmp(nick, "pranswer") == 0) return 2;
    if (std::strcmp(nick, "answer") == 0) return 3;
    if (std::strcmp(nick, "rollback") == 0) return 4;
    // An unknown nick gives -1, which fromText treats as failure.
    return -1;
}

int sdpTypeValue(const char* nick) {
    const GType enumType = g_type_from_name("GstWebRTCSDPType");
    // The registered enum is asked first once webrtcbin has registered it. The class reference is
    // dropped right after the lookup.
    if (enumType == 0) return publicSdpTypeValue(nick);
    auto* klass = static_cast<GEnumClass*>(g_type_class_ref(enumType));
    const GEnumValue* value = g_enum_get_value_by_nick(klass, nick);
    const int result = value ? value->value : -1;
    g_type_class_unref(klass);
    return result;
}

}  // namespace

GType SessionDescription::boxedType() { return g_type_from_name("GstWebRTCSessionDescription"); }

void SessionDescription::Free::operator()(gpointer p) const noexcept {
    if (p) g_boxed_free(boxedType(), p);
}

SessionDescription SessionDescription::fromText(const char* kind, const QString& sdp) {
    SessionDescription out;
    const int type = sdpTypeValue(kind);
    // Every failure path returns an empty description, which isNull reports.
    if (type < 0 || boxedType() == 0) return out;
    GstSDPMessage* message = nullptr;
    if (gst_sdp_message_new_from_text(sdp.toUtf8().constData(), &message) != GST_SDP_OK) {
        // A message left behind by a failed parse is freed here, since nothing else holds it.
        if (message) gst_sdp_message_free(message);
        return out;
    }
    // Allocated like the library's own constructor does, so that the boxed free releases it.
    auto* layout = static_cast<DescriptionLayout*>(g_malloc0(sizeof(DescriptionLayout)));
    layout->type = type;
    layout->sdp = message;
    // From here the message is reached only through the box that out owns, and it is not freed
    // separately.
    out.boxed_.reset(layout);
    return out;
}

SessionDescription SessionDescription::fromValue(const GValue* value) {
    SessionDescription out;
    if (!value || boxedType() == 0 || !G_VALUE_HOLDS(value, boxedType())) return out;
    // A GValue that holds a null box gives an empty description.
    if (gconstpointer boxed = g_value_get_boxed(value))
        out.boxed_.reset(g_boxed_copy(boxedType(), boxed));
    return out;
}

QString SessionDescription::text() const {
    if (!boxed_) return {};
    const auto* layout = static_cast<const DescriptionLayout*>(boxed_.get());
    // Returns empty text when there is no box, or when the box carries no message.
    if (!layout->sdp) return {};
    GCharHandle text(gst_sdp_message_as_text(layout->sdp));
    return QString::fromUtf8(text.get());
}

}  // namespace sim::media
