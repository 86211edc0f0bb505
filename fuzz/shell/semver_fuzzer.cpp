// Version texts of the update feed and the package feed, three per input (one per line). A
// version that reads writes back as the same text and reads again as the same version; the
// semantic-version order and the package feed's part-by-part order are orders (antisymmetric and
// transitive), so that "newer than the running version" has one answer.

#include "fuzz_support.h"
#include "package_channel/arch_release.h"
#include "updater/semver.h"

#include <array>

using helmbay::package_channel::compareVersionParts;
using helmbay::updater::SemVer;

namespace {

int sign(std::strong_ordering order) { return order < 0 ? -1 : (order > 0 ? 1 : 0); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::silenceQtLogging();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QStringList lines = QString::fromUtf8(fuzz::bytesOf(data, size)).split(QLatin1Char('\n'));
    std::array<QString, 3> texts;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        texts[i] =
            static_cast<qsizetype>(i) < lines.size() ? lines[static_cast<qsizetype>(i)] : QString();
    }

    std::array<std::optional<SemVer>, 3> versions;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        versions[i] = SemVer::parse(texts[i]);
        if (!versions[i]) {
            continue;
        }
        fuzz::require(versions[i]->toString() == texts[i], "a version writes back as read",
                      texts[i]);
        const auto again = SemVer::parse(versions[i]->toString());
        fuzz::require(again && *again == *versions[i] && again->build == versions[i]->build,
                      "a written version reads back the same", texts[i]);
    }
    for (std::size_t i = 0; i < 3; ++i) {
        for (std::size_t j = 0; j < 3; ++j) {
            const int parts = compareVersionParts(texts[i], texts[j]);
            fuzz::require(parts == -compareVersionParts(texts[j], texts[i]),
                          "the package order is antisymmetric");
            if (versions[i] && versions[j]) {
                fuzz::require(
                    sign(*versions[i] <=> *versions[j]) == -sign(*versions[j] <=> *versions[i]),
                    "the version order is antisymmetric", texts[i] + " " + texts[j]);
            }
        }
    }
    if (versions[0] && versions[1] && versions[2]) {
        const SemVer& a = *versions[0];
        const SemVer& b = *versions[1];
        const SemVer& c = *versions[2];
        if (a <= b && b <= c) {
            fuzz::require(a <= c, "the version order is transitive");
        }
    }
    if (compareVersionParts(texts[0], texts[1]) <= 0 &&
        compareVersionParts(texts[1], texts[2]) <= 0) {
        fuzz::require(compareVersionParts(texts[0], texts[2]) <= 0,
                      "the package order is transitive");
    }
    return 0;
}
