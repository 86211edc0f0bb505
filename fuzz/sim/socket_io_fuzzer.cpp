// Socket.IO messages from a client: a sequence of text and binary Engine.IO messages fed to one
// connection's decoder. The decoder never hands out a packet with more attachments than the
// limit or another number than it announced, never a placeholder that points past them; and what
// the hub writes of a decoded packet reads back as a packet it writes the same way.

#include "fuzz_support.h"
#include "hub/socket_io_codec.h"

#include <fuzzer/FuzzedDataProvider.h>

namespace sio = sim::hub::sio;

namespace {

void checkPacket(const sio::Packet& packet, int announced) {
    fuzz::require(packet.attachments.size() <= sio::kMaxAttachments,
                  "at most kMaxAttachments attachments");
    fuzz::require(packet.attachments.size() == announced,
                  "a packet carries the attachments it announced");

    const QByteArray text = sio::encodeText(packet);
    const auto parsed = sio::parseText(text);
    const auto* first = std::get_if<sio::ParsedText>(&parsed);
    fuzz::require(first != nullptr, "a written packet reads back", QString::fromUtf8(text));
    fuzz::require(first->expectedAttachments == packet.attachments.size(),
                  "a written packet announces its attachments");
    fuzz::require(first->packet.nsp == packet.nsp && first->packet.id == packet.id,
                  "namespace and acknowledgement id survive writing", QString::fromUtf8(text));
    sio::Packet reread = first->packet;
    reread.attachments = packet.attachments;
    fuzz::require(sio::encodeText(reread) == text, "a written packet writes back the same",
                  QString::fromUtf8(text));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::silenceQtLogging();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider provider(data, size);
    sio::Decoder decoder;
    int announced = 0;
    while (provider.remaining_bytes() > 0) {
        const bool binary = provider.ConsumeBool();
        const std::string message = provider.ConsumeRandomLengthString(4096);
        const QByteArray bytes(message.data(), static_cast<qsizetype>(message.size()));
        if (!binary && !decoder.awaitingAttachments()) {
            const auto parsed = sio::parseText(bytes);
            if (const auto* ok = std::get_if<sio::ParsedText>(&parsed)) {
                announced = ok->expectedAttachments;
            }
        }
        const sio::Decoder::Result result =
            binary ? decoder.addBinary(bytes) : decoder.addText(bytes);
        if (const auto* packet = std::get_if<sio::Packet>(&result)) {
            checkPacket(*packet, announced);
        } else if (const auto* error = std::get_if<sio::DecodeError>(&result)) {
            fuzz::require(!error->reason.isEmpty(), "a decode error says why");
            // The hub closes the connection; a new one starts with a new decoder.
            decoder = sio::Decoder();
        }
    }
    return 0;
}
