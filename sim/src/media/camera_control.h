#pragma once

// The JPEG camera's settings as the cockpit steers them with cockpit_command: "camera:stream"
// ("1"/"0"), "camera:fps" (frames per second), "camera:framesize" (frame size code) and
// "camera:quality" (the camera's 0..63 scale, lower is better). Pure code.

#include <QSize>
#include <QString>
#include <optional>

namespace sim::media {

struct CameraSettings {
    bool streaming = false;
    int fps = 15;
    int frameSizeCode = 5;
    int quality = 18;

    QSize frameSize() const;
    // JPEG quality 1..100 for the encoder from the camera's scale.
    int encoderQuality() const;
};

// Pixel size of a frame size code; nullopt for codes the camera does not have.
std::optional<QSize> frameSizeForCode(int code);

inline constexpr int kMaxFps = 30;

// Applies one cockpit_command to the settings. Returns an error text (upper case, as the
// console shows it) when the event is unknown or the payload is not acceptable; the settings
// then stay as they were.
std::optional<QString> applyCameraCommand(CameraSettings& settings, const QString& event,
                                          const QString& payload);

}  // namespace sim::media
