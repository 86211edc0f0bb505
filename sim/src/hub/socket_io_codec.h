#pragma once

// Socket.IO protocol 5 packets, carried in Engine.IO Message packets. Pure code: an encoder
// that turns one packet into Engine.IO messages (text first, then binary attachments), and a
// decoder that reassembles them.

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <optional>
#include <variant>

#include "hub/engine_io_codec.h"

namespace sim::hub::sio {

enum class PacketType : int {
    Connect = 0,
    Disconnect = 1,
    Event = 2,
    Ack = 3,
    ConnectError = 4,
    BinaryEvent = 5,
    BinaryAck = 6,
};

struct Packet {
    PacketType type = PacketType::Event;
    QString nsp = QStringLiteral("/");
    std::optional<qint64> id{};
    // The JSON payload; undefined when the packet has none. Binary attachments are referred to
    // by {"_placeholder": true, "num": n} objects inside it.
    QJsonValue data = QJsonValue(QJsonValue::Undefined);
    QList<QByteArray> attachments{};
};

// Most attachments one packet may announce; more is treated as an attack on memory.
inline constexpr int kMaxAttachments = 64;

// A placeholder object for attachment `num`.
QJsonObject placeholder(int num);

// Index of the attachment a placeholder stands for, or nullopt for any other value.
std::optional<int> placeholderIndex(const QJsonValue& value);

// Encodes a packet. A packet with attachments is sent as Binary{Event,Ack} whatever its type
// says, followed by one binary Engine.IO message per attachment.
QList<eio::Packet> encode(const Packet& packet);

// The header and JSON of a packet as one text string (no attachments). Exposed for tests.
QByteArray encodeText(const Packet& packet);

struct DecodeError {
    QString reason;
};

// Reassembles packets from Engine.IO messages of one connection. Not thread-safe; one per
// connection.
class Decoder {
public:
    // nullopt: more attachments awaited. A DecodeError means the connection must be closed.
    using Result = std::variant<std::monostate, Packet, DecodeError>;

    Result addText(const QByteArray& text);
    Result addBinary(const QByteArray& bytes);
    bool awaitingAttachments() const { return pending_.has_value(); }

private:
    Result complete();

    std::optional<Packet> pending_;
    int expected_ = 0;
};

// Parses one text message. Attachment-bearing types come back with an empty attachments list
// and the count in expectedAttachments.
struct ParsedText {
    Packet packet;
    int expectedAttachments = 0;
};
std::variant<ParsedText, DecodeError> parseText(const QByteArray& text);

}  // namespace sim::hub::sio
