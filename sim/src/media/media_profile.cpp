/*
 * Holds the fixed table of video profiles, built once on first use, and looks profiles up by id in
 * table order.
 */
#include "media/media_profile.h"

namespace sim::media {

const QList<MediaProfile>& mediaProfiles() {
    static const QList<MediaProfile> kProfiles = {
        {QStringLiteral("544p25"), QSize(960, 544), 25, 1500},
        {QStringLiteral("720p30"), QSize(1280, 720), 30, 2500},
        {QStringLiteral("1080p30"), QSize(1920, 1080), 30, 4500},
    };
    return kProfiles;
}

std::optional<MediaProfile> findMediaProfile(const QString& id) {
    // A linear search: the match is returned as a copy, and an unknown id gives nullopt.
    for (const MediaProfile& p : mediaProfiles())
        if (p.id == id) return p;
    return std::nullopt;
}

QStringList mediaProfileIds() {
    QStringList ids;
    for (const MediaProfile& p : mediaProfiles()) ids << p.id;
    return ids;
}

}  // namespace sim::media
