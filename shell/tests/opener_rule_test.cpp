/*
 * Tests the checks that stand between a URL and the operating system. openerAccepts is a pure text
 * rule. PlatformBase::openUrl applies its check before calling the subclass's openUrlImpl and
 * returns an error message, or no value on success. OriginPolicy sorts main-frame navigations into
 * allow, refuse, or hand to the opener, and only the development policy admits the local port
 * 1420.
 */
#include "facilities/opener_rule.h"
#include "platform/platform_base.h"
#include "window/origin_policy.h"

#include <gtest/gtest.h>

namespace {

using helmbay::facilities::openerAccepts;
using helmbay::window::OriginPolicy;

TEST(OpenerRule, SchemeThenAWordCharacter) {
    const struct {
        const char* url;
        bool accepted;
    } cases[] = {
        {"https://signin.tavrune.example/?auth_redirect=x", true},
        {"http://localhost:47800/signin", true},
        {"mailto:ops@tavrune.example", true},
        {"tel:+4930123", false},  // "+" is not a letter, digit or underscore
        {"tel:030123", true},
        {"https://_x", true},
        {"https://", false},
        {"https:// spaced", false},
        {"https:///path", false},
        {"HTTPS://upper.example", false},  // the prefixes are lower case
        {"javascript:alert(1)", false},
        {"file:///etc/passwd", false},
        {"tavrune-cockpit://auth", false},
        {"ftp://files.example", false},
        {" https://lead.example", false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(openerAccepts(QString::fromUtf8(c.url)), c.accepted) << c.url;
    }
}

// Records what reaches the operating system.
class RecordingPlatform final : public helmbay::platform::PlatformBase {
public:
    QList<QUrl> opened;
    bool succeed = true;

protected:
    bool openUrlImpl(const QUrl& url) override {
        opened << url;
        return succeed;
    }
    bool startNewInstanceImpl(const QString&, const QStringList&, qint64*) override { return true; }
    bool processRunningImpl(qint64) override { return false; }
    QString instanceSocketNameImpl(const QString& product) override { return product; }
    bool onTerminationRequestImpl(std::function<void()>) override { return true; }
    void endTerminationRequestsImpl() override {}
};

TEST(PlatformSeam, CheckedBeforeTheSystemIsAsked) {
    RecordingPlatform platform;
    // A refused URL comes back as an error and never reaches openUrlImpl, so opened stays empty.
    EXPECT_TRUE(platform.openUrl(QStringLiteral("javascript:alert(1)")).has_value());
    EXPECT_TRUE(platform.openUrl(QStringLiteral("file:///etc/passwd")).has_value());
    EXPECT_TRUE(platform.opened.isEmpty());

    EXPECT_FALSE(platform.openUrl(QStringLiteral("https://signin.example/x")).has_value());
    ASSERT_EQ(platform.opened.size(), 1);
    EXPECT_EQ(platform.opened[0].host(), QStringLiteral("signin.example"));

    platform.succeed = false;
    // The URL passes the check and is recorded, but the system's failure is still reported as an
    // error.
    EXPECT_TRUE(platform.openUrl(QStringLiteral("mailto:a@b.example")).has_value());
    // The stub would echo "  ", so the empty result shows the base class handles a blank product
    // name itself; likewise the stub returns true, so the error below comes from the base class.
    EXPECT_TRUE(platform.instanceSocketName(QStringLiteral("  ")).isEmpty());
    EXPECT_TRUE(platform.startNewInstance(QStringLiteral("/nonexistent/helmbay"), {}).has_value());
}

TEST(OriginPolicy, MainFrameStaysOnTheAppOrigin) {
    // false builds the release policy, where only the app's own scheme with host "app" and no user
    // part stays in the window.
    const OriginPolicy release(false);
    using Nav = OriginPolicy::Navigation;
    const struct {
        const char* url;
        Nav expected;
    } cases[] = {
        {"helmbay://app/", Nav::Allow},
        {"helmbay://app/cockpit?x=1", Nav::Allow},
        {"helmbay://other/", Nav::Refuse},
        {"helmbay://u@app/", Nav::Refuse},
        {"https://signin.example/", Nav::HandToOpener},
        {"mailto:ops@tavrune.example", Nav::HandToOpener},
        {"http://localhost:1420/", Nav::HandToOpener},  // only development builds load it
        {"file:///etc/passwd", Nav::Refuse},
        {"javascript:alert(1)", Nav::Refuse},
        {"tavrune-cockpit://auth?token=x", Nav::Refuse},
        {"about:blank", Nav::Refuse},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(release.forMainFrame(QUrl(QString::fromUtf8(c.url))), c.expected) << c.url;
    }
    const OriginPolicy dev(true);
    EXPECT_EQ(dev.forMainFrame(QUrl(QStringLiteral("http://localhost:1420/x"))), Nav::Allow);
    // The development exception covers only port 1420; any other local port goes to the opener as
    // in release.
    EXPECT_EQ(dev.forMainFrame(QUrl(QStringLiteral("http://localhost:1421/x"))), Nav::HandToOpener);
}

}  // namespace
