// Object storage: GET /storage/skerrits/{id}.png?exp=...&sig=... serves the Skerrit's picture,
// a PNG emblem drawn here, when the link's signature and expiry hold.

#include <QBuffer>
#include <QColor>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

#include "api/object_storage.h"
#include "app/sim_context.h"
#include "http/http_server.h"
#include "world/world.h"

namespace sim::api {

using http::HttpRequest;
using http::HttpResponse;
using http::ResponderPtr;

namespace {

// Renders a 256×256 picture in the Skerrit's emblem colour: a faint grid, a hexagon, the initials,
// the unit class and the id. It then encodes the image into PNG bytes in memory.
QByteArray drawEmblem(const world::Skerrit& s) {
    constexpr int kSize = 256;
    QImage image(kSize, kSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor("#0A0F0E"));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor accent(s.emblemColor);
    // Grid backdrop.
    p.setPen(QPen(QColor(accent.red(), accent.green(), accent.blue(), 28), 1));
    // The grid has lines at 16, 32 … 240 px, fifteen in each direction, at alpha 28 of the accent.
    for (int i = 16; i < kSize; i += 16) {
        p.drawLine(i, 0, i, kSize);
        p.drawLine(0, i, kSize, i);
    }
    // Hexagonal badge.
    QPainterPath hex;
    for (int i = 0; i < 6; ++i) {
        // Starting at −90° puts the first vertex straight up. The six vertices lie at −90, −30,
        // 30, 90, 150 and 210 degrees, on radius 84 around (128, 112).
        const double a = qDegreesToRadians(60.0 * i - 90.0);
        const QPointF pt(kSize / 2.0 + 84 * qCos(a), kSize / 2.0 - 16 + 84 * qSin(a));
        i == 0 ? hex.moveTo(pt) : hex.lineTo(pt);
    }
    hex.closeSubpath();
    p.fillPath(hex, QColor(accent.red(), accent.green(), accent.blue(), 40));
    p.setPen(QPen(accent, 4));
    p.drawPath(hex);
    // Initials of the name and the unit class below.
    QString initials;
    // SkipEmptyParts keeps double spaces from producing empty words, whose front() would be
    // invalid. "Night Kestrel Mk Two" gives "NKMT", which is cut to "NKM" below.
    for (const QString& word : s.name.split(' ', Qt::SkipEmptyParts)) initials += word.front();
    QFont big;
    big.setPixelSize(64);
    big.setBold(true);
    p.setFont(big);
    p.setPen(QColor("#DFE4E1"));
    p.drawText(QRect(0, 37, kSize, 150), Qt::AlignCenter, initials.left(3).toUpper());
    QFont small;
    small.setPixelSize(16);
    p.setFont(small);
    p.setPen(accent);
    p.drawText(QRect(0, 206, kSize, 24), Qt::AlignCenter, s.unitClass.toUpper());
    p.setPen(QColor(223, 228, 225, 150));
    p.drawText(QRect(0, 228, kSize, 20), Qt::AlignCenter, s.id);
    p.end();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

}  // namespace

bool installObjectStorage(SimContext& ctx, QString* /*error*/) {
    http::HttpServer& server = ctx.server;
    world::World& w = ctx.world;
    // Shared by every call of the route, so each Skerrit's picture is drawn once, on its first
    // request, and then served from this map by id.
    auto cache = std::make_shared<QHash<QString, QByteArray>>();
    server.routePrefix("/storage", [&w, cache](const HttpRequest& req, const ResponderPtr& r) {
        if (req.method != "GET" && req.method != "HEAD")
            return r->respond(HttpResponse::error(405, "method_not_allowed", "Read only."));
        // "/storage/skerrits/ab12.png" becomes "skerrits/ab12.png", the string whose signature is
        // checked.
        const QString objectPath = req.path.mid(QStringLiteral("/storage/").size());
        QString why;
        // The signature is checked before the lookup, so a bad link gets 403 whether or not the
        // Skerrit exists.
        if (!w.checkImageSignature(objectPath, req.query.queryItemValue("exp"),
                                   req.query.queryItemValue("sig"), &why))
            return r->respond(HttpResponse::error(403, "access_denied", why));
        static const QString prefix = QStringLiteral("skerrits/");
        const world::Skerrit* s = nullptr;
        if (objectPath.startsWith(prefix) && objectPath.endsWith(QLatin1String(".png")))
            s = w.findSkerrit(objectPath.mid(prefix.size(), objectPath.size() - prefix.size() - 4));
        if (!s) return r->respond(HttpResponse::error(404, "not_found", "No such object."));
        if (!cache->contains(s->id)) cache->insert(s->id, drawEmblem(*s));
        HttpResponse resp = HttpResponse::text(200, cache->value(s->id), "image/png");
        resp.setHeader("Cache-Control", "private, max-age=60");
        r->respond(resp);
    });
    return true;
}

}  // namespace sim::api
