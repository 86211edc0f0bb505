/*
 * Encodes and decodes Engine.IO packets. A text frame is a type digit followed by the data. A
 * polling body joins records with the record separator, and each binary record is 'b' followed by
 * Base64. Decoding refuses the whole body if any one record is malformed.
 */
#include "hub/engine_io_codec.h"

namespace sim::hub::eio {

namespace {

std::optional<PacketType> typeFromDigit(char c) {
    // Only the digits 0 to 6 map onto PacketType, so '7' or a letter is unknown.
    if (c < '0' || c > '6') return std::nullopt;
    return static_cast<PacketType>(c - '0');
}

char digitOf(PacketType t) { return static_cast<char>('0' + static_cast<int>(t)); }

bool isBase64(const QByteArray& text) {
    // Base64 here must be padded, so "QQ" is refused while "QQ==" is accepted.
    if (text.size() % 4 != 0) return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool alnum =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (alnum || c == '+' || c == '/') continue;
        // Padding only in the last two places.
        if (c == '=' && i >= text.size() - 2) {
            // A '=' in the second-last place must be followed by another '=', which refuses
            // "QQ=A".
            if (i == text.size() - 2 && text[i + 1] != '=') return false;
            continue;
        }
        return false;
    }
    return true;
}

}  // namespace

QByteArray encodeTextFrame(const Packet& packet) {
    QByteArray out;
    out.reserve(packet.data.size() + 1);
    out.append(digitOf(packet.type));
    out.append(packet.data);
    return out;
}

std::optional<Packet> decodeTextFrame(const QByteArray& frame) {
    if (frame.isEmpty()) return std::nullopt;
    const auto type = typeFromDigit(frame[0]);
    if (!type) return std::nullopt;
    // Everything after the digit is the data. "2" gives a Ping with empty data, and "4hello" gives
    // a Message with "hello".
    return Packet::text(*type, frame.mid(1));
}

QByteArray encodePayload(const QList<Packet>& packets) {
    QByteArray out;
    for (qsizetype i = 0; i < packets.size(); ++i) {
        if (i > 0) out.append(kRecordSeparator);
        const Packet& p = packets[i];
        if (p.binary) {
            out.append('b');
            out.append(p.data.toBase64());
        } else {
            out.append(encodeTextFrame(p));
        }
    }
    return out;
}

std::optional<QList<Packet>> decodePayload(const QByteArray& body) {
    QList<Packet> packets;
    if (body.isEmpty()) return std::nullopt;
    // A trailing or doubled separator produces an empty record, which refuses the body.
    for (const QByteArray& record : body.split(kRecordSeparator)) {
        if (record.isEmpty()) return std::nullopt;
        if (record[0] == 'b') {
            const QByteArray encoded = record.mid(1);
            if (!isBase64(encoded)) return std::nullopt;
            packets.append(Packet::bytes(QByteArray::fromBase64(encoded)));
            continue;
        }
        auto packet = decodeTextFrame(record);
        if (!packet) return std::nullopt;
        packets.append(std::move(*packet));
    }
    return packets;
}

qsizetype encodedPayloadSize(const Packet& packet) {
    // A binary packet costs 'b' plus padded Base64. For 5 bytes that is 1 + 8 = 9. A text packet
    // costs its digit plus its data.
    if (packet.binary) return 1 + ((packet.data.size() + 2) / 3) * 4;
    return 1 + packet.data.size();
}

}  // namespace sim::hub::eio
