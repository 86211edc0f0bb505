#pragma once

// Engine.IO protocol 4 packets: the framing under the hub's Socket.IO traffic.
// Pure functions, no I/O: the transports hand frames and request bodies in, and send what
// comes out.

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace sim::hub::eio {

enum class PacketType : int {
    Open = 0,
    Close = 1,
    Ping = 2,
    Pong = 3,
    Message = 4,
    Upgrade = 5,
    Noop = 6,
};

struct Packet {
    PacketType type = PacketType::Noop;
    QByteArray data;      // UTF-8 text, or raw bytes when binary is true
    bool binary = false;  // only Message packets carry binary data

    static Packet text(PacketType t, QByteArray d = {}) { return {t, std::move(d), false}; }
    static Packet bytes(QByteArray d) { return {PacketType::Message, std::move(d), true}; }
    friend bool operator==(const Packet&, const Packet&) = default;
};

// Records of a long-polling body are separated by this character.
inline constexpr char kRecordSeparator = '\x1e';

// A text packet as one WebSocket text frame ("4hello", "2", "3probe").
QByteArray encodeTextFrame(const Packet& packet);

// Parses one WebSocket text frame; nullopt when the type digit is missing or unknown.
std::optional<Packet> decodeTextFrame(const QByteArray& frame);

// A WebSocket binary frame is always a binary Message packet.
inline Packet decodeBinaryFrame(const QByteArray& frame) { return Packet::bytes(frame); }

// Long-polling body: packets joined by the record separator, binary ones as "b" + Base64.
QByteArray encodePayload(const QList<Packet>& packets);

// Parses a long-polling body; nullopt if any record is malformed (empty, unknown type, bad
// Base64). A body with an empty record is malformed as a whole.
std::optional<QList<Packet>> decodePayload(const QByteArray& body);

// Size of a packet in a polling body, used to keep an answer below the peer's maxPayload.
qsizetype encodedPayloadSize(const Packet& packet);

}  // namespace sim::hub::eio
