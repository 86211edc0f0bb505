// Engine.IO frames and long-polling bodies from a client. A body that reads writes back as a body
// that reads as the same packets, and the size the server reckons for each packet (to stay under
// the client's payload limit) is the size it writes; a WebSocket text frame reads back the same.

#include "fuzz_support.h"
#include "hub/engine_io_codec.h"

namespace eio = sim::hub::eio;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::silenceQtLogging();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray input = fuzz::bytesOf(data, size);

    if (const auto frame = eio::decodeTextFrame(input)) {
        fuzz::require(eio::encodeTextFrame(*frame) == input, "a text frame writes back as read");
        fuzz::require(!frame->binary, "a text frame is not binary");
    }

    const auto packets = eio::decodePayload(input);
    if (!packets) {
        return 0;
    }
    fuzz::require(!packets->isEmpty(), "a body holds at least one packet");
    const QByteArray written = eio::encodePayload(*packets);
    qsizetype reckoned = packets->size() - 1;  // the separators
    for (const eio::Packet& packet : *packets) {
        reckoned += eio::encodedPayloadSize(packet);
    }
    fuzz::require(reckoned == written.size(), "the reckoned size is the written size");
    const auto again = eio::decodePayload(written);
    fuzz::require(again.has_value() && *again == *packets,
                  "a body writes back as the same packets");
    return 0;
}
