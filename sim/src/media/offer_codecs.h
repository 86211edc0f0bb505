#pragma once

// What a P4 Skerrit can answer in a console's offer: an H.264 payload type it can send
// (packetization mode 1, constrained baseline preferred) and PCMA at 8000 Hz for both directions.
// Pure code over the offer's SDP text.

#include <QString>

namespace sim::media {

struct OfferCodecs {
    int h264PayloadType = -1;
    QString h264Fmtp;  // the offer's fmtp parameters for that payload type
    int pcmaPayloadType = -1;
    QString error;  // why the offer cannot be answered; empty when it can

    bool ok() const { return error.isEmpty(); }
};

OfferCodecs chooseOfferCodecs(const QString& sdp);

}  // namespace sim::media
