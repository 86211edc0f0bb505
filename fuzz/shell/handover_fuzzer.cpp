// Bytes a second launch sends over the single-instance socket, split into reads of any size.
// However the bytes arrive, the parser reaches the same result; it never keeps more arguments
// or longer items than its limits; what it read encodes and reads back unchanged; and the
// deep links picked from the arguments are links of the product's scheme within the item limit.

#include "facilities/deep_links.h"
#include "fuzz_support.h"
#include "instance/handover_protocol.h"

#include <fuzzer/FuzzedDataProvider.h>

using helmbay::facilities::DeepLinks;
using helmbay::instance::encodeHandover;
using helmbay::instance::HandoverParser;
using helmbay::instance::kMaxArguments;
using helmbay::instance::kMaxItemLength;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::silenceQtLogging();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider provider(data, size);
    const auto seed = provider.ConsumeIntegral<std::uint32_t>();
    const QByteArray bytes =
        fuzz::bytesOf(data + (size - provider.remaining_bytes()), provider.remaining_bytes());

    HandoverParser whole;
    whole.feed(bytes);

    // The same bytes in reads of 1 to 64 bytes, their sizes drawn from the seed.
    HandoverParser pieces;
    std::uint32_t state = seed | 1U;
    for (qsizetype at = 0; at < bytes.size();) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        const qsizetype length = std::min<qsizetype>(1 + (state % 64), bytes.size() - at);
        pieces.feed(bytes.mid(at, length));
        at += length;
    }

    for (const HandoverParser* parser : {&whole, &pieces}) {
        fuzz::require(parser->arguments().size() <= kMaxArguments, "at most kMaxArguments");
        fuzz::require(parser->cwd().size() <= kMaxItemLength, "the folder within the item limit");
        for (const QString& arg : parser->arguments()) {
            fuzz::require(arg.size() <= kMaxItemLength, "arguments within the item limit");
        }
    }
    if (pieces.state() == HandoverParser::State::Complete) {
        // A read that ends mid-line may give up on a line that the whole input drops line by
        // line, but a completed hand-over is the same however it arrived.
        fuzz::require(whole.state() == HandoverParser::State::Complete,
                      "a hand-over completed in pieces completes whole");
        fuzz::require(whole.cwd() == pieces.cwd() && whole.arguments() == pieces.arguments(),
                      "the same hand-over whatever the reads");
    }

    if (whole.state() == HandoverParser::State::Complete) {
        HandoverParser again;
        fuzz::require(again.feed(encodeHandover(whole.cwd(), whole.arguments())) ==
                          HandoverParser::State::Complete,
                      "an encoded hand-over completes");
        fuzz::require(again.cwd() == whole.cwd() && again.arguments() == whole.arguments(),
                      "a hand-over encodes and reads back unchanged");
        fuzz::require(again.takeNotes().isEmpty(), "an encoded hand-over needs no notes");
    }

    const QString prefix = QStringLiteral("tavrune-cockpit:");
    for (const QString& link : DeepLinks::linksIn(whole.arguments())) {
        fuzz::require(link.startsWith(prefix, Qt::CaseInsensitive), "a deep link has the scheme");
        fuzz::require(link.size() <= kMaxItemLength, "a deep link within the item limit");
    }
    return 0;
}
