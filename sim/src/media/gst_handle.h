#pragma once

// Owning handles for the GStreamer and GLib objects of the media peer: each releases its object
// with the matching unref or free function.

#include <gst/gst.h>

#include <QByteArray>
#include <QString>
#include <memory>

namespace sim::media {

template <auto Release>
struct GstRelease {
    template <typename T>
    void operator()(T* p) const noexcept {
        if (p) Release(p);
    }
};

template <typename T>
using GstObjectHandle = std::unique_ptr<T, GstRelease<gst_object_unref>>;
using GstCapsHandle = std::unique_ptr<GstCaps, GstRelease<gst_caps_unref>>;
using GstStructureHandle = std::unique_ptr<GstStructure, GstRelease<gst_structure_free>>;
using GstPromiseHandle = std::unique_ptr<GstPromise, GstRelease<gst_promise_unref>>;
using GObjectHandle = std::unique_ptr<GObject, GstRelease<g_object_unref>>;
using GCharHandle = std::unique_ptr<gchar, GstRelease<g_free>>;

// The nick of an enum-typed property's current value ("connected", "complete"), or "".
QByteArray enumPropertyNick(gpointer object, const char* property);

// Initialises GStreamer once; an error text when it cannot be.
QString initGstreamer();

// Does once, ahead of the first session, the slow parts of starting one: loading the media
// plugins and generating the DTLS certificate that every session of the process then shares
// (a first session would otherwise wait about a second for it). Blocking; run it off the event
// loop's thread.
void prepareMediaPipelines();

}  // namespace sim::media
