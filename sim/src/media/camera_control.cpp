/*
 * Validates the cockpit's camera commands and applies them to a CameraSettings value. It also
 * turns the stored codes into concrete values: a frame size code into pixels through a fixed
 * table, and the camera's 0..63 quality into an encoder quality. applyCameraCommand parses the
 * payload as an integer once, then picks the setting by event name and checks that value's range
 * before writing it.
 */
#include "media/camera_control.h"

#include <algorithm>
#include <cmath>

namespace sim::media {

namespace {

// Leading and trailing spaces are ignored, so " 15 " reads as 15, while "1.5", "" or "abc" give
// nullopt.
std::optional<int> integerPayload(const QString& payload) {
    bool ok = false;
    const int v = payload.trimmed().toInt(&ok);
    if (!ok) return std::nullopt;
    return v;
}

}  // namespace

std::optional<QSize> frameSizeForCode(int code) {
    // The camera module's frame size table, up to VGA.
    switch (code) {
        case 1:
            return QSize(160, 120);
        case 3:
            return QSize(240, 176);
        case 4:
            return QSize(240, 240);
        case 5:
            return QSize(320, 240);
        case 6:
            return QSize(400, 296);
        case 7:
            return QSize(480, 320);
        case 8:
            return QSize(640, 480);
        // Codes outside the table, 2 among them, have no size.
        default:
            return std::nullopt;
    }
}

QSize CameraSettings::frameSize() const {
    // A stored code that is not in the table falls back to 320x240.
    return frameSizeForCode(frameSizeCode).value_or(QSize(320, 240));
}

int CameraSettings::encoderQuality() const {
    // 0 (best) .. 63 (worst) on the camera's scale; 12 reads as 82, 18 as 73, 40 as 40.
    const double q = std::clamp(quality, 0, 63);
    // The far end of the scale: 63 gives 100 - 94.5 = 5.5, which rounds to 6, and 0 gives 100.
    return std::clamp(static_cast<int>(std::lround(100.0 - q * 1.5)), 5, 100);
}

std::optional<QString> applyCameraCommand(CameraSettings& settings, const QString& event,
                                          const QString& payload) {
    // The payload is parsed before the event is known, so an unknown event with a numeric payload
    // still gets UNKNOWN CAMERA COMMAND.
    const auto value = integerPayload(payload);
    if (event == QLatin1String("camera:stream")) {
        if (!value || (*value != 0 && *value != 1)) return QStringLiteral("INVALID STREAM STATE");
        settings.streaming = *value == 1;
        return std::nullopt;
    }
    if (event == QLatin1String("camera:fps")) {
        if (!value || *value < 1 || *value > kMaxFps) return QStringLiteral("INVALID FRAME RATE");
        settings.fps = *value;
        return std::nullopt;
    }
    if (event == QLatin1String("camera:framesize")) {
        if (!value || !frameSizeForCode(*value)) return QStringLiteral("INVALID FRAME SIZE");
        settings.frameSizeCode = *value;
        return std::nullopt;
    }
    if (event == QLatin1String("camera:quality")) {
        if (!value || *value < 0 || *value > 63) return QStringLiteral("INVALID QUALITY");
        settings.quality = *value;
        return std::nullopt;
    }
    return QStringLiteral("UNKNOWN CAMERA COMMAND");
}

}  // namespace sim::media
