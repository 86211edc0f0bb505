/*
 * Unit tests for the pure parts of the updater: semantic-version parsing and ordering, RFC 3339
 * validation, expansion of the endpoint template, and readFeed. readFeed turns an HTTP status and
 * body into either an error text or an optional offer. A shared FeedContext describes an installed
 * 0.1.35 tarball build for linux-x86_64. errorOf and offerOf pick the alternative a test expects
 * out of a FeedOutcome.
 */
#include "updater/update_feed.h"
#include "updater/rfc3339.h"
#include "updater/semver.h"

#include <gtest/gtest.h>

namespace {

using helmbay::updater::FeedContext;
using helmbay::updater::FeedOutcome;
using helmbay::updater::readFeed;
using helmbay::updater::SemVer;
using helmbay::updater::UpdateOffer;

FeedContext installedContext() {
    FeedContext context;
    context.currentVersion = *SemVer::parse(QStringLiteral("0.1.35"));
    context.target = QStringLiteral("linux-x86_64");
    context.arch = QStringLiteral("x86_64");
    // With a bundle type set, readFeed also tries the platform key target-bundleType, here
    // "linux-x86_64-tarball". Clearing it removes that fallback and changes the missing-platform
    // error.
    context.bundleType = QStringLiteral("tarball");
    return context;
}

QString errorOf(const FeedOutcome& outcome) {
    const auto* error = std::get_if<QString>(&outcome);
    // Returns an empty string when the outcome is an offer rather than an error.
    return error ? *error : QString();
}

std::optional<UpdateOffer> offerOf(const FeedOutcome& outcome) {
    const auto* offer = std::get_if<std::optional<UpdateOffer>>(&outcome);
    if (offer == nullptr) {
        // Records the failure but lets the test continue, returning no offer.
        ADD_FAILURE() << "error: " << std::get<QString>(outcome).toStdString();
        return std::nullopt;
    }
    return *offer;
}

TEST(SemVer, OrdersByPrecedence) {
    // Each version is lower than the next.
    const char* ordered[] = {
        "0.1.4",         "0.1.35",         "0.1.36-alpha", "0.1.36-alpha.1", "0.1.36-alpha.beta",
        "0.1.36-beta.2", "0.1.36-beta.11", "0.1.36-rc.1",  "0.1.36",         "0.2.0",
        "1.0.0",         "10.0.0"};
    for (std::size_t i = 0; i + 1 < std::size(ordered); ++i) {
        const auto a = SemVer::parse(QString::fromLatin1(ordered[i]));
        const auto b = SemVer::parse(QString::fromLatin1(ordered[i + 1]));
        ASSERT_TRUE(a && b) << ordered[i] << " " << ordered[i + 1];
        EXPECT_LT(*a, *b) << ordered[i] << " < " << ordered[i + 1];
    }
    // Build metadata is ignored when comparing but kept by toString.
    EXPECT_EQ(*SemVer::parse(QStringLiteral("1.2.3+build.5")),
              *SemVer::parse(QStringLiteral("1.2.3")));
    EXPECT_EQ(SemVer::parse(QStringLiteral("1.2.3-rc.1+b7"))->toString(),
              QStringLiteral("1.2.3-rc.1+b7"));
}

TEST(SemVer, RefusesWhatIsNotASemanticVersion) {
    for (const char* text :
         {"", "1.2", "1.2.3.4", "01.2.3", "1.02.3", "1.2.x", "v1.2.3", "1.2.3-", "1.2.3-01",
          "1.2.3+", "1.2.3-a..b", " 1.2.3", "1.2.3 ", "99999999999999999999.0.0"}) {
        EXPECT_FALSE(SemVer::parse(QString::fromLatin1(text))) << text;
    }
}

TEST(Rfc3339, AcceptsDateTimesAndSaysWhyOthersFail) {
    const struct {
        const char* text;
        const char* problem;  // nullptr: valid
    } cases[] = {
        {"2025-04-02T09:30:00Z", nullptr},
        {"2025-04-02t09:30:00.123456z", nullptr},
        {"2025-04-02 09:30:00+07:00", nullptr},
        {"2024-02-29T23:59:60-00:30", nullptr},
        {"2025-02-29T00:00:00Z", "input is out of range"},
        {"2025-13-01T00:00:00Z", "input is out of range"},
        {"2025-04-02T24:00:00Z", "input is out of range"},
        {"2025-04-02T09:30:00", "premature end of input"},
        {"2025-04-02", "premature end of input"},
        {"2025-04-02T09:30:00.Z", "input contains invalid characters"},
        {"April 2nd 2025", "input contains invalid characters"},
        {"2025-04-02T09:30:00Z trailing", "trailing input"},
    };
    for (const auto& c : cases) {
        const auto problem = helmbay::updater::rfc3339Problem(QString::fromLatin1(c.text));
        if (c.problem == nullptr) {
            EXPECT_EQ(problem, std::nullopt) << c.text;
        } else {
            EXPECT_EQ(problem, QString::fromLatin1(c.problem)) << c.text;
        }
    }
}

TEST(UpdateFeed, PlaceholdersAreReplacedPlainAndEncoded) {
    const QString url = helmbay::updater::expandEndpoint(
        QStringLiteral("https://r.example/{{target}}/{{arch}}/%7B%7Bcurrent_version%7D%7D?"
                       "b=%7b%7bbundle_type%7d%7d"),
        installedContext());
    EXPECT_EQ(url, QStringLiteral("https://r.example/linux-x86_64/x86_64/0.1.35?b=tarball"));
    EXPECT_EQ(helmbay::updater::expandEndpoint(QStringLiteral("https://r.example/latest.json"),
                                               installedContext()),
              QStringLiteral("https://r.example/latest.json"));
}

TEST(UpdateFeed, StatusRules) {
    // 204 gives a successful outcome with no offer. The listed statuses, including 3xx and 1xx,
    // give the same error text.
    EXPECT_EQ(offerOf(readFeed(204, {}, installedContext())), std::nullopt);
    for (int status : {199, 301, 304, 400, 404, 500, 503}) {
        EXPECT_EQ(errorOf(readFeed(status, R"({"version":"9.9.9"})", installedContext())),
                  QStringLiteral("update endpoint did not respond with a successful status code"))
            << status;
    }
}

TEST(UpdateFeed, OffersOnlyANewerVersionWithItsPlatformDownload) {
    // Only the entry for the context's target is used. The darwin entry's URL and signature are
    // ignored.
    const QByteArray feed = R"({"version":"0.1.36","notes":"Better brakes.",
        "pub_date":"2025-04-02T09:30:00Z","platforms":{
        "linux-x86_64":{"url":"https://r.example/linux.tar.gz","signature":"c2ln"},
        "darwin-x86_64":{"url":"https://r.example/mac.tar.gz","signature":"bWFj"}}})";
    const auto offer = offerOf(readFeed(200, feed, installedContext()));
    ASSERT_TRUE(offer);
    EXPECT_EQ(offer->version, QStringLiteral("0.1.36"));
    EXPECT_EQ(offer->notes, QStringLiteral("Better brakes."));
    EXPECT_EQ(offer->pubDate, QStringLiteral("2025-04-02T09:30:00Z"));
    EXPECT_EQ(offer->url, QUrl(QStringLiteral("https://r.example/linux.tar.gz")));
    EXPECT_EQ(offer->signature, QByteArray("c2ln"));

    const struct {
        const char* version;
        bool offered;
    } versions[] = {{"0.1.35", false},     {"0.1.4", false}, {"0.1.35-rc.9", false},
                    {"0.1.36-rc.1", true}, {"0.2.0", true},  {"0.1.35+rebuild", false}};
    for (const auto& v : versions) {
        // A feed may also put url and signature at the top level instead of under platforms.
        const QByteArray text = R"({"version":")" + QByteArray(v.version) +
                                R"(","url":"http://127.0.0.1:9/b.tar.gz","signature":"x"})";
        EXPECT_EQ(offerOf(readFeed(200, text, installedContext())).has_value(), v.offered)
            << v.version;
    }
}

TEST(UpdateFeed, EveryBrokenFeedSaysWhy) {
    FeedContext notInstalled = installedContext();
    notInstalled.bundleType.clear();
    // installed defaults to true, so only the last missing-platform case uses the context without
    // a bundle type.
    const struct {
        QByteArray body;
        QString error;
        bool installed = true;
    } cases[] = {
        {"not json", QStringLiteral("the update endpoint's answer is not a JSON object")},
        {"[1,2]", QStringLiteral("the update endpoint's answer is not a JSON object")},
        {R"({"url":"https://a/b","signature":"s"})",
         QStringLiteral("the `version` field was not set on the updater response")},
        {R"({"version":"1.2","url":"https://a/b","signature":"s"})",
         QStringLiteral("invalid value for `version`: 1.2 is not a semantic version")},
        {R"({"version":"0.2.0","notes":7,"url":"https://a/b","signature":"s"})",
         QStringLiteral("invalid value for `notes`: expected a string")},
        {R"({"version":"0.2.0","pub_date":"yesterday","url":"https://a/b","signature":"s"})",
         QStringLiteral("invalid value for `pub_date`: input contains invalid characters")},
        {R"({"version":"0.2.0","pub_date":"2025-02-30T00:00:00Z","url":"https://a/b","signature":"s"})",
         QStringLiteral("invalid value for `pub_date`: input is out of range")},
        {R"({"version":"0.2.0","signature":"s"})",
         QStringLiteral("the `url` field was not set on the updater response")},
        {R"({"version":"0.2.0","url":"https://a/b"})",
         QStringLiteral("the `signature` field was not set on the updater response")},
        {R"({"version":"0.2.0","platforms":{"linux-x86_64":{"signature":"s"}}})",
         QStringLiteral("the `url` field was not set on the updater response")},
        {R"({"version":"0.2.0","platforms":{"linux-x86_64":{"url":"https://a/b"}}})",
         QStringLiteral("the `signature` field was not set on the updater response")},
        {R"({"version":"0.2.0","url":"file:///etc/passwd","signature":"s"})",
         QStringLiteral("invalid value for `url`: expected an http or https URL")},
        {R"({"version":"0.2.0","platforms":{"darwin-x86_64":{"url":"https://a/b","signature":"s"}}})",
         QStringLiteral("None of the fallback platforms `[\"linux-x86_64-tarball\"]` were found "
                        "in the response `platforms` object")},
        {R"({"version":"0.2.0","platforms":{"darwin-x86_64":{"url":"https://a/b","signature":"s"}}})",
         QStringLiteral("the platform `linux-x86_64` was not found in the response `platforms` "
                        "object"),
         false},
        {R"({"version":"0.2.0","platforms":[]})",
         QStringLiteral("invalid value for `platforms`: expected an object")},
    };
    for (const auto& c : cases) {
        const QString error =
            errorOf(readFeed(200, c.body, c.installed ? installedContext() : notInstalled));
        // Matched by prefix, so the real message may carry more text after the expected part.
        EXPECT_TRUE(error.startsWith(c.error))
            << c.body.toStdString() << "\n  gave: " << error.toStdString();
    }
}

TEST(UpdateFeed, FallbackKeyWithTheBundleType) {
    // Only the fallback key is present, so the offer can only come from target plus bundle type.
    const QByteArray feed = R"({"version":"0.2.0","platforms":{
        "linux-x86_64-tarball":{"url":"https://r.example/t.tar.gz","signature":"s"}}})";
    const auto offer = offerOf(readFeed(200, feed, installedContext()));
    ASSERT_TRUE(offer);
    EXPECT_EQ(offer->url.path(), QStringLiteral("/t.tar.gz"));
}

TEST(UpdateFeed, AnOversizedAnswerIsRefused) {
    // The notes alone are kMaxFeedBytes long, so the whole answer exceeds the limit by the
    // surrounding JSON. It is refused even though it is otherwise a valid feed.
    const QByteArray huge = R"({"version":"0.2.0","url":"https://a/b","signature":"s","notes":")" +
                            QByteArray(helmbay::updater::kMaxFeedBytes, 'n') + "\"}";
    EXPECT_TRUE(errorOf(readFeed(200, huge, installedContext())).contains(QLatin1String("larger")));
}

}  // namespace
