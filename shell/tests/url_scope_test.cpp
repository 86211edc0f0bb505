#include "facilities/url_scope.h"

#include <gtest/gtest.h>

namespace {

using helmbay::facilities::parseLoopbackOrigin;
using helmbay::facilities::UrlScope;

// Built anew for each case, so no test sees hosts added by another.
UrlScope serviceScope() {
    UrlScope scope;
    scope.addHttpsHost(QStringLiteral("api.tavrune.example"));
    scope.addHttpsHost(QStringLiteral("hub.tavrune.example"));
    return scope;
}

struct ScopeCase {
    const char* url;
    bool allowed;
};

class Scope : public ::testing::TestWithParam<ScopeCase> {};

TEST_P(Scope, DecidesBeforeAnythingIsSent) {
    EXPECT_EQ(serviceScope().allows(QString::fromUtf8(GetParam().url)), GetParam().allowed)
        << GetParam().url;
}

// The accepted cases show HTTPS hosts matching with any path or query, any letter case and an
// explicit 443. The refused ones cover look-alike hosts, user-info, other schemes or ports, HTTPS
// to localhost, other loopback addresses and text that is not an absolute URL.
INSTANTIATE_TEST_SUITE_P(
    Patterns, Scope,
    ::testing::Values(
        ScopeCase{"https://api.tavrune.example/", true},
        ScopeCase{"https://api.tavrune.example/v1/auth/profile", true},  // any path
        ScopeCase{"https://api.tavrune.example/v1/device/7/schedule?week=2026-12-14", true},
        ScopeCase{"https://API.Tavrune.Example/v1", true},  // host names are case-blind
        ScopeCase{"https://api.tavrune.example:443/v1", true},
        ScopeCase{"https://hub.tavrune.example/socket.io/?EIO=4", true},
        ScopeCase{"http://localhost:47800/account/v1/health", true},
        ScopeCase{"http://127.0.0.1:1/", true}, ScopeCase{"http://127.0.0.1/", true},
        ScopeCase{"https://evil.example/", false},  // another HTTPS host
        ScopeCase{"https://api.tavrune.example.evil.example/", false},
        ScopeCase{"https://evil.example/api.tavrune.example/", false},
        ScopeCase{"https://api.tavrune.example@evil.example/", false},  // user-info tricks
        ScopeCase{"https://evil.example@api.tavrune.example/", false},
        ScopeCase{"https://user:pw@api.tavrune.example/", false},
        ScopeCase{"http://api.tavrune.example/", false},  // wrong scheme
        ScopeCase{"ftp://api.tavrune.example/", false},
        ScopeCase{"wss://hub.tavrune.example/", false},
        ScopeCase{"https://api.tavrune.example:8443/", false},  // wrong port
        ScopeCase{"https://localhost/", false}, ScopeCase{"http://127.0.0.2:8080/", false},
        ScopeCase{"http://localhost.evil.example/", false}, ScopeCase{"http://[::1]:80/", false},
        ScopeCase{"file:///etc/passwd", false}, ScopeCase{"/relative/path", false},
        ScopeCase{"not a url at all", false}, ScopeCase{"", false}));

TEST(UrlScope, EmptyScopeStillAllowsLoopbackOnly) {
    const UrlScope scope;
    EXPECT_TRUE(scope.allows(QStringLiteral("http://localhost:5/x")));
    EXPECT_FALSE(scope.allows(QStringLiteral("https://api.tavrune.example/")));
}

// Port 8444 fails, and so does a URL with no port, which counts as HTTPS's 443 rather than the
// added 8443.
TEST(UrlScope, AnAddedOriginMatchesSchemeHostAndPort) {
    UrlScope scope;
    scope.addOrigin(parseLoopbackOrigin(QStringLiteral("https://127.0.0.1:8443")));
    EXPECT_TRUE(scope.allows(QStringLiteral("https://127.0.0.1:8443/v1")));
    EXPECT_FALSE(scope.allows(QStringLiteral("https://127.0.0.1:8444/v1")));
    EXPECT_FALSE(scope.allows(QStringLiteral("https://127.0.0.1/v1")));
}

TEST(LoopbackOrigin, OnlyLoopbackOriginsAreTaken) {
    const struct {
        const char* text;
        const char* origin;  // "" when refused
    } cases[] = {
        {"http://127.0.0.1:41234", "http://127.0.0.1:41234"},
        {"http://localhost:41234/", "http://localhost:41234"},
        {"https://127.0.0.1:8443", "https://127.0.0.1:8443"},
        {"http://example.com:80", ""},
        {"http://10.0.0.1:80", ""},
        {"http://127.0.0.1:41234/account", ""},
        {"http://u@127.0.0.1:41234", ""},
        {"ws://127.0.0.1:41234", ""},
        {"127.0.0.1:41234", ""},
    };
    for (const auto& c : cases) {
        const QUrl origin = parseLoopbackOrigin(QString::fromUtf8(c.text));
        // A refused text yields an invalid QUrl, mapped here to the empty string; accepted ones
        // come back without a trailing slash, as the localhost case shows.
        EXPECT_EQ(origin.isValid() ? origin.toString().toStdString() : std::string(), c.origin)
            << c.text;
    }
}

}  // namespace
