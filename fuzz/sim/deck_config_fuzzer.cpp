// Deck setups as a console saves them on the setup service. A setup the service accepts is
// stored in its normalised form, and that form is itself accepted and normalises to itself, so a
// setup read back and saved again never changes or fails; a refusal names the bad member.

#include "fuzz_support.h"
#include "world/deck_config.h"

#include <QJsonArray>
#include <QJsonDocument>

using sim::world::normaliseDeckConfig;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::silenceQtLogging();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QJsonDocument document = QJsonDocument::fromJson(fuzz::bytesOf(data, size));
    if (document.isNull()) {
        return 0;
    }
    const QJsonValue config =
        document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array());
    QString error;
    const auto normalised = normaliseDeckConfig(config, &error);
    if (!normalised) {
        fuzz::require(error.startsWith(QLatin1Char('$')), "a refusal names the bad member", error);
        return 0;
    }
    QString again;
    const auto twice = normaliseDeckConfig(*normalised, &again);
    fuzz::require(twice.has_value(), "a stored setup is accepted again", again);
    fuzz::require(*twice == *normalised, "a stored setup normalises to itself");
    return 0;
}
