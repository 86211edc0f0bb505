/*
 * Draws a simulated camera frame with a pinhole projection and QPainter. Projector maps world
 * points into camera coordinates from the Skerrit's position, heading and the optics' height and
 * pitch, then maps those to pixels. renderInto paints, in order, sky and ground split at the
 * horizon, a metre grid, dock outlines clipped to the near plane, landmarks back to front, lamp
 * light and caption bars. encodeJpeg is independent of it and keeps no state.
 */
#include "media/synthetic_camera.h"

#include <QBuffer>
#include <QFont>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <vector>

#include "hub/lease_rules.h"

namespace sim::media {

namespace {

// Nearest depth in metres that gets drawn. Ground segments are clipped to it and landmarks at or
// nearer than it are skipped, so screen never divides by zero or a negative depth.
constexpr double kNear = 0.15;

double radians(double deg) { return deg * std::numbers::pi / 180.0; }

// Projection of world points (x, y on the ground, z up) into the picture.
class Projector {
public:
    // The focal length is in pixels and comes from the horizontal field of view. For a width of
    // 640 and 70°, f = 320 / tan 35° ≈ 457.
    Projector(const sim::skerrit::SkerritState& s, const CameraOptics& o, QSize size)
        : x_(s.position.x()),
          y_(s.position.y()),
          cos_(std::cos(s.heading)),
          sin_(std::sin(s.heading)),
          height_(o.heightM),
          cosPitch_(std::cos(radians(o.pitchDeg))),
          sinPitch_(std::sin(radians(o.pitchDeg))),
          w_(size.width()),
          h_(size.height()),
          f_(size.width() / 2.0 / std::tan(radians(o.fovDeg) / 2)) {}

    struct Eye {
        double right, up, depth;
    };
    // Heading rotates the offset into forward and right, and pitch then tilts up and depth.
    // Example: a ground point 5 m ahead at height 0.35 and pitch 6° gives up ≈ 0.175 and depth ≈
    // 5.01, so it sits about 2° above the picture's centre.
    Eye eye(double x, double y, double z) const {
        const double dx = x - x_, dy = y - y_;
        const double forward = dx * cos_ + dy * sin_;
        const double right = dx * sin_ - dy * cos_;
        const double up = z - height_;
        return {right, up * cosPitch_ + forward * sinPitch_, forward * cosPitch_ - up * sinPitch_};
    }
    QPointF screen(const Eye& e) const {
        // Picture y grows downward, hence the minus.
        return {w_ / 2.0 + f_ * e.right / e.depth, h_ / 2.0 - f_ * e.up / e.depth};
    }
    // A ground segment clipped to the near plane; nullopt when wholly behind the camera.
    std::optional<QLineF> ground(QPointF a, QPointF b) const {
        Eye ea = eye(a.x(), a.y(), 0), eb = eye(b.x(), b.y(), 0);
        // A point behind the near plane is moved along the segment to depth kNear. Example: depths
        // 0.05 and 1.05 give t = 0.1.
        if (ea.depth < kNear && eb.depth < kNear) return std::nullopt;
        const auto clip = [](Eye& behind, const Eye& front) {
            const double t = (kNear - behind.depth) / (front.depth - behind.depth);
            behind = {behind.right + t * (front.right - behind.right),
                      behind.up + t * (front.up - behind.up), kNear};
        };
        if (ea.depth < kNear) clip(ea, eb);
        if (eb.depth < kNear) clip(eb, ea);
        return QLineF(screen(ea), screen(eb));
    }
    // Distant ground points have up/depth tending to tan(pitch), so at 6° and f 457 the horizon
    // sits about 48 px above the centre.
    double horizonY() const { return h_ / 2.0 - f_ * (sinPitch_ / cosPitch_); }
    double focal() const { return f_; }

private:
    double x_, y_, cos_, sin_, height_, cosPitch_, sinPitch_;
    int w_, h_;
    double f_;
};

QColor shade(unsigned rgb, double depth) {
    // Farther things fade into the haze.
    const double k = std::clamp(1.0 - depth / 40.0, 0.25, 1.0);
    const QColor haze(0x2a, 0x46, 0x56);
    const QColor c = QColor::fromRgb(rgb);
    return QColor::fromRgbF(c.redF() * k + haze.redF() * (1 - k),
                            c.greenF() * k + haze.greenF() * (1 - k),
                            c.blueF() * k + haze.blueF() * (1 - k));
}

}  // namespace

QImage SyntheticCamera::render(const CameraView& view, const sim::skerrit::Yard& yard,
                               QSize size) const {
    QImage image(size, QImage::Format_RGB32);
    renderInto(image, view, yard);
    return image;
}

void SyntheticCamera::renderInto(QImage& image, const CameraView& view,
                                 const sim::skerrit::Yard& yard) const {
    const QSize size = image.size();
    QPainter p(&image);
    const Projector proj(view.state, optics_, size);
    const double w = size.width(), h = size.height();
    // Clamped so that an extreme pitch cannot give the sky or ground fill a negative height.
    const double horizon = std::clamp(proj.horizonY(), 0.0, h);

    QLinearGradient sky(0, 0, 0, horizon);
    sky.setColorAt(0, QColor(0x07, 0x12, 0x1a));
    sky.setColorAt(1, QColor(0x2a, 0x46, 0x56));
    p.fillRect(QRectF(0, 0, w, horizon), sky);
    QLinearGradient ground(0, horizon, 0, h);
    ground.setColorAt(0, QColor(0x22, 0x30, 0x2c));
    ground.setColorAt(1, QColor(0x10, 0x18, 0x14));
    p.fillRect(QRectF(0, horizon, w, h - horizon), ground);

    // Ground grid, one line a metre, brighter every five.
    const double range = optics_.rangeM;
    // The grid is centred on the rounded position so lines fall on whole metres. Each step draws
    // one line of constant x and one of constant y, 61 of each for a 30 m range. fmod on the
    // absolute value marks multiples of five on both sides of zero.
    const double cx = std::round(view.state.position.x()), cy = std::round(view.state.position.y());
    const QPen minor(QColor(0x3c, 0x5a, 0x4a), 1), major(QColor(0x5f, 0x8f, 0x74), 2);
    for (double k = -range; k <= range; k += 1.0) {
        const bool isMajorX = std::fmod(std::abs(cx + k), 5.0) == 0;
        const bool isMajorY = std::fmod(std::abs(cy + k), 5.0) == 0;
        if (auto l = proj.ground({cx + k, cy - range}, {cx + k, cy + range})) {
            p.setPen(isMajorX ? major : minor);
            p.drawLine(*l);
        }
        if (auto l = proj.ground({cx - range, cy + k}, {cx + range, cy + k})) {
            p.setPen(isMajorY ? major : minor);
            p.drawLine(*l);
        }
    }

    // Docks: cyan squares on the ground.
    p.setPen(QPen(QColor(0x00, 0xd4, 0xff), 2));
    // Each side is clipped on its own, so a dock partly behind the camera still shows its visible
    // sides.
    for (const auto& dock : yard.docks) {
        const double r = dock.radius;
        const QPointF c = dock.position;
        const QPointF corners[] = {c + QPointF(-r, -r), c + QPointF(r, -r), c + QPointF(r, r),
                                   c + QPointF(-r, r)};
        for (int i = 0; i < 4; ++i)
            if (auto l = proj.ground(corners[i], corners[(i + 1) % 4])) p.drawLine(*l);
    }

    // Landmarks, farthest first.
    struct Placed {
        const sim::skerrit::Landmark* landmark;
        double depth;
    };
    std::vector<Placed> placed;
    // Only the base depth decides whether a landmark is drawn and where it falls in the order.
    for (const auto& lm : yard.landmarks) {
        const auto e = proj.eye(lm.position.x(), lm.position.y(), 0);
        if (e.depth > kNear) placed.push_back({&lm, e.depth});
    }
    // Far to near, so nearer landmarks paint over farther ones.
    std::sort(placed.begin(), placed.end(),
              [](const Placed& a, const Placed& b) { return a.depth > b.depth; });
    QFont labelFont(QStringLiteral("DejaVu Sans Mono"));
    labelFont.setPixelSize(std::max(9, size.height() / 28));
    p.setFont(labelFont);
    for (const Placed& pl : placed) {
        const auto& lm = *pl.landmark;
        const QPointF base = proj.screen(proj.eye(lm.position.x(), lm.position.y(), 0));
        const QPointF top = proj.screen(proj.eye(lm.position.x(), lm.position.y(), lm.height));
        // Width scales with f/depth like the projection. A 1 m wide landmark at 10 m with f 457 is
        // about 46 px wide.
        const double halfWidth = proj.focal() * lm.width / 2 / pl.depth;
        const QRectF body(base.x() - halfWidth, top.y(), 2 * halfWidth, base.y() - top.y());
        // Landmarks wholly outside the picture are skipped.
        if (!body.intersects(QRectF(0, 0, w, h))) continue;
        p.fillRect(body, shade(lm.rgb, pl.depth));
        p.setPen(QPen(shade(0xdfe4e1, pl.depth), 1));
        p.drawRect(body);
        // Labels appear only nearer than 20 m.
        if (pl.depth < 20) p.drawText(QPointF(body.left(), body.top() - 3), lm.label);
    }

    // The Skerrit's own lamps light the ground ahead and glow at the picture's edges.
    const auto& acc = view.accessories;
    // The two headlights weigh 0.45 and 0.55, each clamped to 0..100. Both at 100 give 1.0, and
    // only headlight1 at 100 gives 0.45, for a glow alpha of 0.85·beam.
    const double beam = std::clamp(acc.headlight1, 0, 100) / 100.0 * 0.45 +
                        std::clamp(acc.headlight2, 0, 100) / 100.0 * 0.55;
    if (beam > 0) {
        // Screen blending only lightens, so the glow brightens the ground without hiding the grid.
        // The mode is reset afterwards so later fills blend normally.
        p.setCompositionMode(QPainter::CompositionMode_Screen);
        const double reach = acc.headlight2 > 0 ? 0.75 : 0.45;  // high beam reaches farther
        QRadialGradient glow(QPointF(w / 2, h), h * (0.6 + reach));
        glow.setColorAt(0, QColor::fromRgbF(1.0, 0.95, 0.8, std::min(1.0, 0.85 * beam)));
        glow.setColorAt(1, QColor(0, 0, 0, 0));
        p.fillRect(QRectF(0, horizon, w, h - horizon), glow);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    // Aux positions 1..4 give an alpha of 0.18 to 0.72, and values above 4 clamp to 0.72. Zero or
    // less draws nothing. Each strip covers a fifth of the width and fades toward the centre.
    const auto strip = [&](int position, QColor color, bool left) {
        if (position <= 0) return;
        color.setAlphaF(0.18 * std::clamp(position, 1, 4));
        QLinearGradient g(left ? 0 : w, 0, left ? w * 0.2 : w * 0.8, 0);
        g.setColorAt(0, color);
        g.setColorAt(1, QColor(0, 0, 0, 0));
        p.fillRect(QRectF(left ? 0 : w * 0.8, 0, w * 0.2, h), g);
    };
    strip(acc.auxlight1, QColor(0x00, 0xd4, 0xff), true);
    strip(acc.auxlight2, QColor(0xff, 0xb5, 0x47), false);

    // Caption: who, which frame, when.
    QFont caption(QStringLiteral("DejaVu Sans Mono"));
    caption.setPixelSize(std::max(10, size.height() / 22));
    p.setFont(caption);
    // The frame number is zero-padded to six digits, so frame 42 prints "F000042".
    const QString top = QStringLiteral("%1  F%2")
                            .arg(view.skerritId)
                            .arg(view.frameNumber, 6, 10, QLatin1Char('0'));
    const QString stamp = sim::hub::isoUtc(view.capturedAtMs);
    const int lineH = caption.pixelSize() + 4;
    p.fillRect(QRectF(0, 0, w, lineH + 2), QColor(0, 0, 0, 140));
    p.setPen(QColor(0xdf, 0xe4, 0xe1));
    p.drawText(QRectF(4, 1, w - 8, lineH), Qt::AlignLeft | Qt::AlignVCenter, top);
    p.drawText(QRectF(4, 1, w - 8, lineH), Qt::AlignRight | Qt::AlignVCenter, stamp);
    // Heading goes from radians to degrees, wrapped by adding 360. Example: −π/2 gives 270.
    const double headingDeg = std::fmod(view.state.heading * 180.0 / std::numbers::pi + 360, 360);
    const QString bottom = QStringLiteral("HDG %1  SPD %2 M/S  SERVO %3")
                               .arg(std::lround(headingDeg), 3, 10, QLatin1Char('0'))
                               .arg(view.state.speed, 0, 'f', 2)
                               .arg(acc.servoAngle);
    p.fillRect(QRectF(0, h - lineH - 2, w, lineH + 2), QColor(0, 0, 0, 140));
    p.drawText(QRectF(4, h - lineH - 1, w - 8, lineH), Qt::AlignLeft | Qt::AlignVCenter, bottom);
    // Ends painting before the caller uses the picture.
    p.end();
}

// Quality is clamped to 1..100. A failed write returns an empty array. A non-empty comment is
// stored as the text key captured_at.
QByteArray SyntheticCamera::encodeJpeg(const QImage& image, int quality, const QString& comment) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(std::clamp(quality, 1, 100));
    if (!comment.isEmpty()) writer.setText(QStringLiteral("captured_at"), comment);
    if (!writer.write(image)) return {};
    return bytes;
}

}  // namespace sim::media
