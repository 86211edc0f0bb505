// Answers of the update feed: a status in the first two bytes, the body after them. An offer is
// only ever a well-formed release newer than the running version, with an http(s) download, a
// signature and a publication date that is RFC 3339 when it is given; anything else is "no
// update" or an error message, never a crash.

#include "fuzz_support.h"
#include "updater/rfc3339.h"
#include "updater/update_feed.h"

#include <fuzzer/FuzzedDataProvider.h>

using helmbay::updater::FeedContext;
using helmbay::updater::readFeed;
using helmbay::updater::SemVer;
using helmbay::updater::UpdateOffer;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::silenceQtLogging();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider provider(data, size);
    const int status = provider.ConsumeBool() ? 200 : provider.ConsumeIntegralInRange(100, 599);
    const bool installed = provider.ConsumeBool();
    const std::string body = provider.ConsumeRemainingBytesAsString();

    FeedContext context;
    context.currentVersion = *SemVer::parse(QStringLiteral("0.1.35"));
    context.target = QStringLiteral("linux-x86_64");
    context.arch = QStringLiteral("x86_64");
    context.bundleType = installed ? QStringLiteral("bundle") : QString();

    const auto outcome =
        readFeed(status, QByteArray(body.data(), static_cast<qsizetype>(body.size())), context);
    if (const auto* error = std::get_if<QString>(&outcome)) {
        fuzz::require(!error->isEmpty(), "a refused feed says why");
        return 0;
    }
    const auto& offer = std::get<std::optional<UpdateOffer>>(outcome);
    if (!offer) {
        return 0;
    }
    fuzz::require(status >= 200 && status <= 299 && status != 204,
                  "only a successful answer offers an update");
    const auto version = SemVer::parse(offer->version);
    fuzz::require(version.has_value(), "an offered version is a semantic version");
    fuzz::require(*version > context.currentVersion, "an offered version is newer");
    const QString scheme = offer->url.scheme();
    fuzz::require(offer->url.isValid() && !offer->url.host().isEmpty() &&
                      (scheme == QLatin1String("https") || scheme == QLatin1String("http")),
                  "an offer downloads over http(s) from a host", offer->url.toString());
    fuzz::require(
        offer->pubDate.isEmpty() || !helmbay::updater::rfc3339Problem(offer->pubDate).has_value(),
        "an offer's date is RFC 3339", offer->pubDate);
    return 0;
}
