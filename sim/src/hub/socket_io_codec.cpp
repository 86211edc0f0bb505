/*
 * Encodes and decodes Socket.IO packets in their text form. That form is a type digit; for binary
 * types, the attachment count and '-'; a namespace and ',' when it is not "/"; an optional
 * acknowledgement id in digits; then the JSON payload. encode emits that text as one Engine.IO
 * Message followed by one binary packet per attachment. parseText reads it back, checking each
 * part and the payload for its type. Decoder holds a packet whose text announced attachments until
 * that many binary messages arrive, so one connection's messages must be fed in arrival order.
 */
#include "hub/socket_io_codec.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <limits>

#include "http/whole_number.h"

namespace sim::hub::sio {

namespace {

bool isBinaryType(PacketType t) {
    return t == PacketType::BinaryEvent || t == PacketType::BinaryAck;
}

// Event names the client library keeps for itself; a peer may not send them.
bool isReservedEventName(const QString& name) {
    static const QSet<QString> reserved = {
        QStringLiteral("connect"),     QStringLiteral("connect_error"),
        QStringLiteral("disconnect"),  QStringLiteral("disconnecting"),
        QStringLiteral("newListener"), QStringLiteral("removeListener"),
    };
    return reserved.contains(name);
}

// Example: the number 42 becomes "[42]", and stripping the brackets leaves "42".
QByteArray jsonText(const QJsonValue& value) {
    // QJsonDocument only holds objects and arrays: wrap and strip the brackets.
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return wrapped.mid(1, wrapped.size() - 2);
}

std::optional<QJsonValue> parseJsonValue(const QByteArray& text) {
    QJsonParseError error{};
    // Wrapping in brackets lets bare scalars parse. Requiring exactly one element rejects text
    // like 1,2 that would otherwise pass as two values.
    const QJsonDocument doc = QJsonDocument::fromJson("[" + text + "]", &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray()) return std::nullopt;
    const QJsonArray array = doc.array();
    if (array.size() != 1) return std::nullopt;
    return array.first();
}

bool isPayloadValid(PacketType type, const QJsonValue& data) {
    switch (type) {
        case PacketType::Connect:
            return data.isUndefined() || data.isObject();
        case PacketType::Disconnect:
            return data.isUndefined();
        case PacketType::ConnectError:
            return data.isObject() || data.isString();
        case PacketType::Event:
        case PacketType::BinaryEvent: {
            if (!data.isArray()) return false;
            const QJsonArray args = data.toArray();
            if (args.isEmpty()) return false;
            // An event name may be a number or any string outside the reserved set. An empty args
            // array has no name and is refused.
            if (args.first().isDouble()) return true;
            return args.first().isString() && !isReservedEventName(args.first().toString());
        }
        case PacketType::Ack:
        case PacketType::BinaryAck:
            return data.isArray();
    }
    return false;
}

// Checks that every placeholder refers to an announced attachment.
bool placeholdersInRange(const QJsonValue& value, int count) {
    // For non-binary packet types the count is 0, so any placeholder at all fails.
    if (auto index = placeholderIndex(value)) return *index >= 0 && *index < count;
    if (value.isArray()) {
        for (const QJsonValue& v : value.toArray())
            if (!placeholdersInRange(v, count)) return false;
    } else if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            if (!placeholdersInRange(it.value(), count)) return false;
    }
    return true;
}

}  // namespace

QJsonObject placeholder(int num) {
    return QJsonObject{{QStringLiteral("_placeholder"), true}, {QStringLiteral("num"), num}};
}

std::optional<int> placeholderIndex(const QJsonValue& value) {
    if (!value.isObject()) return std::nullopt;
    const QJsonObject object = value.toObject();
    // _placeholder must be exactly true, and num a whole number from 0 to INT_MAX; anything else
    // counts as ordinary data.
    if (object.value(QStringLiteral("_placeholder")) != QJsonValue(true)) return std::nullopt;
    const auto num =
        http::wholeNumber(object.value(QStringLiteral("num")), 0, std::numeric_limits<int>::max());
    if (!num) return std::nullopt;
    return static_cast<int>(*num);
}

QByteArray encodeText(const Packet& packet) {
    PacketType type = packet.type;
    // Attachments force the binary type. Other types keep their own type even when they carry
    // attachments.
    if (!packet.attachments.isEmpty()) {
        if (type == PacketType::Event) type = PacketType::BinaryEvent;
        if (type == PacketType::Ack) type = PacketType::BinaryAck;
    }
    QByteArray out;
    // Example: an Event on "/hub" with id 7 and data ["ping"] encodes as 2/hub,7["ping"]. With one
    // attachment it becomes 51-/hub,7["ping"].
    out.append(static_cast<char>('0' + static_cast<int>(type)));
    if (isBinaryType(type)) {
        out.append(QByteArray::number(packet.attachments.size()));
        out.append('-');
    }
    if (!packet.nsp.isEmpty() && packet.nsp != QStringLiteral("/")) {
        out.append(packet.nsp.toUtf8());
        out.append(',');
    }
    if (packet.id) out.append(QByteArray::number(*packet.id));
    if (!packet.data.isUndefined()) out.append(jsonText(packet.data));
    return out;
}

QList<eio::Packet> encode(const Packet& packet) {
    QList<eio::Packet> out;
    out.reserve(1 + packet.attachments.size());
    out.append(eio::Packet::text(eio::PacketType::Message, encodeText(packet)));
    for (const QByteArray& a : packet.attachments) out.append(eio::Packet::bytes(a));
    return out;
}

std::variant<ParsedText, DecodeError> parseText(const QByteArray& text) {
    if (text.isEmpty()) return DecodeError{QStringLiteral("empty packet")};
    const char t = text[0];
    if (t < '0' || t > '6') return DecodeError{QStringLiteral("unknown packet type")};
    ParsedText parsed;
    parsed.packet.type = static_cast<PacketType>(t - '0');
    qsizetype i = 1;

    if (isBinaryType(parsed.packet.type)) {
        const qsizetype dash = text.indexOf('-', i);
        if (dash < 0 || dash == i) return DecodeError{QStringLiteral("missing attachment count")};
        bool ok = false;
        const QByteArray digits = text.mid(i, dash - i);
        // The digit loop rejects signs and any other character that toInt might accept. toInt
        // still clears ok on overflow, which is reported as too many attachments.
        for (char c : digits)
            if (c < '0' || c > '9') return DecodeError{QStringLiteral("bad attachment count")};
        const int count = digits.toInt(&ok);
        if (!ok || count > kMaxAttachments)
            return DecodeError{QStringLiteral("too many attachments")};
        parsed.expectedAttachments = count;
        i = dash + 1;
    }

    // A namespace is read only when the next character is '/'. Without a comma, the rest of the
    // text is the namespace.
    if (i < text.size() && text[i] == '/') {
        const qsizetype comma = text.indexOf(',', i);
        const qsizetype end = comma < 0 ? text.size() : comma;
        parsed.packet.nsp = QString::fromUtf8(text.mid(i, end - i));
        i = comma < 0 ? text.size() : comma + 1;
    }

    const qsizetype idStart = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    if (i > idStart) {
        // Up to 15 digits always fit in qint64, so toLongLong cannot overflow here.
        if (i - idStart > 15) return DecodeError{QStringLiteral("acknowledgement id too long")};
        parsed.packet.id = text.mid(idStart, i - idStart).toLongLong();
    }

    if (i < text.size()) {
        auto value = parseJsonValue(text.mid(i));
        if (!value) return DecodeError{QStringLiteral("invalid JSON payload")};
        parsed.packet.data = *value;
    }
    if (!isPayloadValid(parsed.packet.type, parsed.packet.data))
        return DecodeError{QStringLiteral("invalid payload")};
    if (parsed.packet.id && (parsed.packet.type == PacketType::Connect ||
                             parsed.packet.type == PacketType::Disconnect ||
                             parsed.packet.type == PacketType::ConnectError))
        return DecodeError{QStringLiteral("unexpected acknowledgement id")};
    if ((parsed.packet.type == PacketType::Ack || parsed.packet.type == PacketType::BinaryAck) &&
        !parsed.packet.id)
        return DecodeError{QStringLiteral("acknowledgement without id")};
    if (!placeholdersInRange(parsed.packet.data, parsed.expectedAttachments))
        return DecodeError{QStringLiteral("placeholder out of range")};
    return parsed;
}

Decoder::Result Decoder::addText(const QByteArray& text) {
    // A new text packet while attachments are still owed is an error for the connection; the
    // pending packet is not silently dropped.
    if (pending_) return DecodeError{QStringLiteral("text packet while attachments are awaited")};
    auto parsed = parseText(text);
    if (auto* error = std::get_if<DecodeError>(&parsed)) return *error;
    auto& ok = std::get<ParsedText>(parsed);
    // A binary type announcing 0 attachments, such as 50-["e"], is returned at once with none.
    if (ok.expectedAttachments == 0) return std::move(ok.packet);
    pending_ = std::move(ok.packet);
    expected_ = ok.expectedAttachments;
    return std::monostate{};
}

Decoder::Result Decoder::addBinary(const QByteArray& bytes) {
    if (!pending_) return DecodeError{QStringLiteral("unexpected binary attachment")};
    pending_->attachments.append(bytes);
    // Attachments are kept in arrival order, which is the order that placeholder nums refer to.
    if (pending_->attachments.size() < expected_) return std::monostate{};
    return complete();
}

Decoder::Result Decoder::complete() {
    // Clearing the pending packet and the count lets the next text message start a new packet.
    Packet packet = std::move(*pending_);
    pending_.reset();
    expected_ = 0;
    return packet;
}

}  // namespace sim::hub::sio
