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
    bool open_url_impl(const QUrl& url) override {
        opened << url;
        return succeed;
    }
    bool start_new_instance_impl(const QString&, const QStringList&, qint64*) override {
        return true;
    }
    bool process_running_impl(qint64) override { return false; }
    QString instance_socket_name_impl(const QString& product) override { return product; }
    bool on_termination_request_impl(std::function<void()>) override { return true; }
    void end_termination_requests_impl() override {}
};

TEST(PlatformSeam, CheckedBeforeTheSystemIsAsked) {
    RecordingPlatform platform;
    EXPECT_TRUE(platform.open_url(QStringLiteral("javascript:alert(1)")).has_value());
    EXPECT_TRUE(platform.open_url(QStringLiteral("file:///etc/passwd")).has_value());
    EXPECT_TRUE(platform.opened.isEmpty());

    EXPECT_FALSE(platform.open_url(QStringLiteral("https://signin.example/x")).has_value());
    ASSERT_EQ(platform.opened.size(), 1);
    EXPECT_EQ(platform.opened[0].host(), QStringLiteral("signin.example"));

    platform.succeed = false;
    EXPECT_TRUE(platform.open_url(QStringLiteral("mailto:a@b.example")).has_value());
    EXPECT_TRUE(platform.instance_socket_name(QStringLiteral("  ")).isEmpty());
    EXPECT_TRUE(
        platform.start_new_instance(QStringLiteral("/nonexistent/helmbay"), {}).has_value());
}

TEST(OriginPolicy, MainFrameStaysOnTheAppOrigin) {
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
    EXPECT_EQ(dev.forMainFrame(QUrl(QStringLiteral("http://localhost:1421/x"))), Nav::HandToOpener);
}

}  // namespace
