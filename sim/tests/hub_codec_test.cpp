// Engine.IO and Socket.IO framing of the hub: exact wire text, and the broken frames that must
// close a connection instead of reaching the hub.

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>

#include "hub/engine_io_codec.h"
#include "hub/socket_io_codec.h"

using namespace sim::hub;

namespace {

// Feeds one text message to the decoder and expects a finished packet. If the decoder refuses it,
// or is still waiting for attachments, a non-fatal failure naming the text is recorded and a
// default Packet comes back, so the caller's own checks still run.
sio::Packet decodeOne(sio::Decoder& decoder, const QByteArray& text) {
    auto result = decoder.addText(text);
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return from the function and only
    // work where the return type is void.
    EXPECT_TRUE(std::holds_alternative<sio::Packet>(result)) << text.constData();
    if (auto* p = std::get_if<sio::Packet>(&result)) return *p;
    return {};
}

}  // namespace

// An Engine.IO text frame is the packet type digit followed by the payload unchanged. Ping gives
// "2", Pong with "probe" gives "3probe", and a Message (4) wrapping the Socket.IO text 2["a"]
// gives 42["a"].
TEST(HubEngineIoCodec, TextFramesRoundTrip) {
    EXPECT_EQ(eio::encodeTextFrame(eio::Packet::text(eio::PacketType::Ping)), "2");
    EXPECT_EQ(eio::encodeTextFrame(eio::Packet::text(eio::PacketType::Pong, "probe")), "3probe");
    EXPECT_EQ(eio::encodeTextFrame(eio::Packet::text(eio::PacketType::Message, "2[\"a\"]")),
              "42[\"a\"]");
    // A frame made of the type digit alone is valid: "5" decodes to Upgrade with empty data.
    const auto decoded = eio::decodeTextFrame("5");
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->type, eio::PacketType::Upgrade);
    EXPECT_TRUE(decoded->data.isEmpty());
}

// Each of these must decode to an empty optional: an empty frame, a type digit outside the known
// set, a non-digit lead character, and a b-prefixed body.
TEST(HubEngineIoCodec, RejectsBrokenTextFrames) {
    for (const QByteArray& frame :
         {QByteArray(), QByteArray("7"), QByteArray("x2"), QByteArray("b4")})
        EXPECT_FALSE(eio::decodeTextFrame(frame)) << frame.constData();
}

// A polling body joins records with the 0x1e separator and puts none after the last record. Text
// records are the type digit plus data ("4hello", a bare "6" for Noop), and binary records are 'b'
// plus Base64.
TEST(HubEngineIoCodec, PollingPayloadJoinsRecordsAndEncodesBinaryAsBase64) {
    const QList<eio::Packet> packets = {
        eio::Packet::text(eio::PacketType::Message, "hello"),
        eio::Packet::bytes(QByteArray("\x01\x02\x03\x04", 4)),
        eio::Packet::text(eio::PacketType::Noop),
    };
    const QByteArray body = eio::encodePayload(packets);
    EXPECT_EQ(body, QByteArray("4hello\x1e"
                               "bAQIDBA==\x1e"
                               "6"));
    // The size counts one record without its separator: 'b' plus the 8 Base64 characters, padding
    // included, that 4 bytes need, so 9.
    EXPECT_EQ(eio::encodedPayloadSize(packets[1]), 9);
    const auto back = eio::decodePayload(body);
    ASSERT_TRUE(back);
    // Comparing the whole list shows the binary packet comes back with its bytes and kind intact
    // after the Base64 trip.
    EXPECT_EQ(*back, packets);
}

TEST(HubEngineIoCodec, RejectsBrokenPollingBodies) {
    const QList<QByteArray> bodies = {
        "",                              // nothing at all
        QByteArray("4a\x1e\x1e") + "3",  // empty record in the middle
        "4a\x1e",                        // trailing separator
        "9oops",                         // unknown type
        "b!!!!",                         // not Base64
        "bAQI",                          // Base64 of the wrong length
        "bA=QI",                         // padding in the middle
    };
    // Bodies are printed as hex because some of them hold the 0x1e control byte.
    for (const QByteArray& body : bodies)
        EXPECT_FALSE(eio::decodePayload(body)) << body.toHex().constData();
}

// A Socket.IO text packet is the type digit, then the namespace and a comma only when the
// namespace is not "/", then the ack id digits, then the JSON payload. A Disconnect without data
// is just "1". In 312[...] the id 12 runs straight on from type 3, and the id digits end at the
// JSON's opening bracket.
TEST(HubSocketIoCodec, EncodesTheWireForms) {
    struct Case {
        const char* name;
        sio::Packet packet;
        QByteArray wire;
    };
    sio::Packet connect{sio::PacketType::Connect};
    connect.data = QJsonObject{{"sid", "abc"}};
    sio::Packet event{sio::PacketType::Event};
    event.data = QJsonArray{"lease_state", QJsonObject{{"canControl", false}}};
    sio::Packet ack{sio::PacketType::Ack};
    ack.id = 12;
    ack.data = QJsonArray{QJsonObject{{"protocolVersion", 1}}};
    sio::Packet error{sio::PacketType::ConnectError};
    error.data = QJsonObject{{"message", "Invalid access token"}};
    sio::Packet onNamespace{sio::PacketType::Event};
    // A namespace other than "/" is written before the id and closed by a comma, giving
    // 2/admin,3["x"].
    onNamespace.nsp = "/admin";
    onNamespace.id = 3;
    onNamespace.data = QJsonArray{"x"};
    const Case cases[] = {
        {"connect", connect, R"(0{"sid":"abc"})"},
        {"event", event, R"(2["lease_state",{"canControl":false}])"},
        {"ack", ack, R"(312[{"protocolVersion":1}])"},
        {"connect error", error, R"(4{"message":"Invalid access token"})"},
        {"namespace and id", onNamespace, R"(2/admin,3["x"])"},
        {"disconnect", sio::Packet{sio::PacketType::Disconnect}, "1"},
    };
    // Streaming c.name into the failure makes a mismatch name its case.
    for (const Case& c : cases) EXPECT_EQ(sio::encodeText(c.packet), c.wire) << c.name;
}

// Although built as an Event, a packet with attachments goes out as a BinaryEvent. The header is
// "5", the attachment count "1", a dash, then the JSON with each attachment replaced by a
// placeholder object. Each attachment then follows as its own binary message.
TEST(HubSocketIoCodec, BinaryEventCarriesAttachmentsAfterItsHeader) {
    sio::Packet frame{sio::PacketType::Event};
    // placeholder(0) is written as {"_placeholder":true,"num":0}, which points at attachments[0].
    frame.data = QJsonArray{"deck:video", sio::placeholder(0), QJsonObject{{"frame", 7}}};
    frame.attachments = {QByteArray("\xff\xd8\xff", 3)};
    const auto messages = sio::encode(frame);
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages[0].data, R"(51-["deck:video",{"_placeholder":true,"num":0},{"frame":7}])");
    EXPECT_FALSE(messages[0].binary);
    EXPECT_TRUE(messages[1].binary);
    // The attachment bytes go out unchanged, as a separate binary message.
    EXPECT_EQ(messages[1].data, frame.attachments[0]);
}

// The header 52-7 announces two attachments and ack id 7. The decoder returns monostate until both
// binary messages arrive, then returns one packet. Attachments are numbered by arrival, so "A" is
// 0 and "B" is 1, and the placeholder at data[1], which has num 1, resolves to "B".
TEST(HubSocketIoCodec, DecoderReassemblesBinaryEventsAndAcks) {
    sio::Decoder decoder;
    auto first = decoder.addText(R"(52-7["upload",{"_placeholder":true,"num":1},)"
                                 R"({"_placeholder":true,"num":0}])");
    EXPECT_TRUE(std::holds_alternative<std::monostate>(first));
    EXPECT_TRUE(decoder.awaitingAttachments());
    EXPECT_TRUE(std::holds_alternative<std::monostate>(decoder.addBinary("A")));
    auto done = decoder.addBinary("B");
    ASSERT_TRUE(std::holds_alternative<sio::Packet>(done));
    const auto& p = std::get<sio::Packet>(done);
    EXPECT_EQ(p.type, sio::PacketType::BinaryEvent);
    EXPECT_EQ(p.id, 7);
    ASSERT_EQ(p.attachments.size(), 2);
    // Placeholders are left in data, and the caller maps them to attachments through
    // placeholderIndex.
    EXPECT_EQ(sio::placeholderIndex(p.data.toArray()[1]), 1);
    EXPECT_EQ(p.attachments[*sio::placeholderIndex(p.data.toArray()[1])], "B");
    // Once the last attachment arrives, the decoder is back in its plain state, so the following
    // text messages decode at once.
    EXPECT_FALSE(decoder.awaitingAttachments());

    const auto plain = decodeOne(decoder, R"(2["time:sync",{}])");
    EXPECT_EQ(plain.type, sio::PacketType::Event);
    // No digits after the type means no ack id, and no namespace means "/".
    EXPECT_FALSE(plain.id);
    EXPECT_EQ(plain.nsp, "/");
    // The 5 after the event type is read as ack id 5.
    const auto withAck = decodeOne(decoder, R"(25["time:sync",{}])");
    EXPECT_EQ(withAck.id, 5);
    const auto connect = decodeOne(decoder, R"(0{"accessToken":"t"})");
    EXPECT_EQ(connect.type, sio::PacketType::Connect);
    EXPECT_EQ(connect.data.toObject()["accessToken"], "t");
}

// Each broken text must yield DecodeError rather than monostate. Otherwise a bad header could
// leave the decoder waiting for attachments.
TEST(HubSocketIoCodec, RejectsBrokenPackets) {
    const QList<QByteArray> broken = {
        "",                                              // empty
        "9[\"x\"]",                                      // unknown type
        "2",                                             // event without payload
        "2{\"a\":1}",                                    // event payload not an array
        "2[]",                                           // event without a name
        "2[\"connect\"]",                                // reserved name
        "2[\"x\"",                                       // truncated JSON
        "2[\"x\"],[1]",                                  // trailing garbage
        "3[1]",                                          // ack without id
        "0[1]",                                          // connect payload not an object
        "1{}",                                           // disconnect with payload
        "5[\"x\"]",                                      // binary event without attachment count
        "5a-[\"x\"]",                                    // bad attachment count
        "599-[\"x\"]",                                   // too many attachments
        "51-[\"x\",{\"_placeholder\":true,\"num\":3}]",  // placeholder out of range
        "21234567890123456[\"x\"]",                      // absurd acknowledgement id
    };
    for (const QByteArray& text : broken) {
        // A fresh decoder per case keeps any state left by one case from changing how the next one
        // is judged.
        sio::Decoder decoder;
        auto result = decoder.addText(text);
        EXPECT_TRUE(std::holds_alternative<sio::DecodeError>(result)) << text.constData();
    }
}

// Attachments are taken only while a binary header is waiting. A binary message with nothing
// pending is an error, and so is a text packet that arrives before the awaited attachment.
TEST(HubSocketIoCodec, RejectsAttachmentsOutOfOrder) {
    sio::Decoder decoder;
    EXPECT_TRUE(std::holds_alternative<sio::DecodeError>(decoder.addBinary("stray")));
    sio::Decoder waiting;
    waiting.addText(R"(51-["x",{"_placeholder":true,"num":0}])");
    EXPECT_TRUE(std::holds_alternative<sio::DecodeError>(waiting.addText(R"(2["y"])")));
}
