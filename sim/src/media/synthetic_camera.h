#pragma once

// The simulated Skerrit camera: draws the yard as seen from the Skerrit's pose (sky, ground
// grid, docks, landmarks, the light of its own lamps) with a frame counter and the capture
// time printed on the picture, and encodes it as JPEG.

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include "skerrit/skerrit_physics.h"

namespace sim::media {

struct CameraView {
    QString skerritId;
    sim::skerrit::SkerritState state;
    sim::skerrit::Accessories accessories;
    quint64 frameNumber = 0;
    qint64 capturedAtMs = 0;  // service time
};

struct CameraOptics {
    double heightM = 0.35;
    double pitchDeg = 6.0;  // looking down
    double fovDeg = 70.0;   // horizontal
    double rangeM = 30.0;   // grid drawn this far
};

class SyntheticCamera {
public:
    explicit SyntheticCamera(CameraOptics optics = {}) : optics_(optics) {}

    // Draws one frame of the given size.
    QImage render(const CameraView& view, const sim::skerrit::Yard& yard, QSize size) const;
    // Draws one frame over the whole of an existing picture (RGB32), such as a video buffer.
    // Safe to call from any thread.
    void renderInto(QImage& image, const CameraView& view, const sim::skerrit::Yard& yard) const;

    // JPEG bytes of an image at encoder quality 1..100; the capture time goes into a JPEG
    // comment as well, so that a saved frame still tells when it was taken.
    static QByteArray encodeJpeg(const QImage& image, int quality, const QString& comment = {});

private:
    CameraOptics optics_;
};

}  // namespace sim::media
