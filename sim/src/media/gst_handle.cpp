/*
 * Initialises GStreamer at most once per process and reads enum properties by their nick. It also
 * warms up the plugins by building and dropping one element of each factory the media peer uses.
 */
#include "media/gst_handle.h"

#include <mutex>

namespace sim::media {

QByteArray enumPropertyNick(gpointer object, const char* property) {
    GParamSpec* spec = g_object_class_find_property(G_OBJECT_GET_CLASS(object), property);
    // A missing or non-enum property gives an empty result before any g_object_get.
    if (!spec || !G_IS_PARAM_SPEC_ENUM(spec)) return {};
    gint value = 0;
    g_object_get(object, property, &value, nullptr);
    const GEnumValue* ev = g_enum_get_value(G_PARAM_SPEC_ENUM(spec)->enum_class, value);
    return ev ? QByteArray(ev->value_nick) : QByteArray();
}

QString initGstreamer() {
    static std::once_flag once;
    // The error is kept, so every later call returns the first attempt's result.
    static QString error;
    std::call_once(once, [] {
        GError* raw = nullptr;
        if (!gst_init_check(nullptr, nullptr, &raw)) {
            error =
                raw ? QString::fromUtf8(raw->message) : QStringLiteral("GStreamer failed to start");
            g_clear_error(&raw);
        }
    });
    return error;
}

void prepareMediaPipelines() {
    // Without GStreamer nothing is loaded.
    if (!initGstreamer().isEmpty()) return;
    for (const char* factory :
         {"dtlsdec", "webrtcbin", "rtpbin", "nicesrc", "nicesink", "srtpenc", "srtpdec", "sctpenc",
          "sctpdec", "x264enc", "alawenc", "alawdec", "rtph264pay", "rtppcmapay", "rtppcmadepay",
          "videoconvert", "videotestsrc", "audiotestsrc", "audioresample"}) {
        GstElement* element = gst_element_factory_make(factory, nullptr);
        // ref_sink takes the new element's floating reference, so the unref destroys it; missing
        // factories give null and are skipped.
        if (element) gst_object_unref(gst_object_ref_sink(element));
    }
}

}  // namespace sim::media
