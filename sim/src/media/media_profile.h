#pragma once

// The video profiles of a P4 Skerrit's WebRTC service: picture size, frame rate and the encoder's
// bit rate for each.

#include <QSize>
#include <QString>
#include <QStringList>
#include <optional>

namespace sim::media {

struct MediaProfile {
    QString id;
    QSize size;
    int fps = 30;
    int bitrateKbps = 2500;
};

// Every profile the board has, smallest first.
const QList<MediaProfile>& mediaProfiles();
std::optional<MediaProfile> findMediaProfile(const QString& id);
QStringList mediaProfileIds();

}  // namespace sim::media
