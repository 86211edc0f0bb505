/*
 * Checks that wholeNumber turns a double or a JSON value into a qint64 only when it is finite,
 * whole and within inclusive bounds, and gives an empty optional otherwise.
 */
#include "http/whole_number.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <limits>

using sim::http::wholeNumber;

namespace {

TEST(WholeNumber, AcceptsOnlyFiniteWholeValuesWithinTheBounds) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    struct Case {
        double value;
        std::optional<qint64> expected;
    };
    // Both bounds are inclusive, so −5 and 100 pass. Negative zero reads as 0. A value a hair
    // above the bound is refused rather than rounded.
    const Case cases[] = {
        {0, 0},
        {-5, -5},
        {100, 100},
        {101, std::nullopt},
        {-6, std::nullopt},
        {2.5, std::nullopt},
        {-0.0, 0},
        {1e300, std::nullopt},
        {-1e300, std::nullopt},
        {kInf, std::nullopt},
        {-kInf, std::nullopt},
        {std::numeric_limits<double>::quiet_NaN(), std::nullopt},
        {100.0000001, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(wholeNumber(c.value, -5, 100), c.expected) << c.value;

    // The widest bounds: ±2^53, where every whole double is exact.
    constexpr qint64 kExact = qint64(1) << 53;
    // 2^53 itself passes as the inclusive upper bound, while 9.3e18 is whole but lies far outside
    // it.
    EXPECT_EQ(wholeNumber(double(kExact), -kExact, kExact), kExact);
    EXPECT_EQ(wholeNumber(9.3e18, -kExact, kExact), std::nullopt);
}

TEST(WholeNumber, AJsonValueMustBeANumber) {
    const QJsonObject o =
        QJsonDocument::fromJson(R"({"n": 7, "s": "7", "b": true, "z": null, "big": 1e300})")
            .object();
    // A numeric string such as "7" is refused, as are true, null, a missing key and 1e300; only an
    // in-range JSON number counts.
    EXPECT_EQ(wholeNumber(o.value("n"), 0, 10), 7);
    for (const char* name : {"s", "b", "z", "missing", "big"})
        EXPECT_EQ(wholeNumber(o.value(QLatin1String(name)), 0, 10), std::nullopt) << name;
}

}  // namespace
