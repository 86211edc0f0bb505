// URLs against the HTTP facility's scope. A URL the scope lets through is http on loopback or an
// added origin, or https on a service host, never carries user information, and reads back as a
// URL that the scope lets through for the same host: what is sent is what was checked. The test
// origin of the environment must be a bare loopback origin, and only loopback URLs move to it.

#include "facilities/url_scope.h"
#include "fuzz_support.h"

using helmbay::facilities::isLoopbackHost;
using helmbay::facilities::parseLoopbackOrigin;
using helmbay::facilities::UrlScope;
using helmbay::facilities::withServiceOrigin;

namespace {

const QString kServiceHost = QStringLiteral("api.tavrune.example");

UrlScope makeScope() {
    UrlScope scope;
    scope.addHttpsHost(kServiceHost);
    scope.addOrigin(QUrl(QStringLiteral("http://[::1]:47800")));
    return scope;
}

void checkAllowed(const UrlScope& scope, const QUrl& url) {
    if (!scope.allows(url)) {
        return;
    }
    const QString scheme = url.scheme();
    const QString host = url.host();
    fuzz::require(url.userInfo().isEmpty(), "an allowed URL carries no user information");
    fuzz::require(scheme == QLatin1String("http") || scheme == QLatin1String("https"),
                  "an allowed URL is http or https", scheme);
    if (scheme == QLatin1String("https") && host == kServiceHost) {
        fuzz::require(url.port(443) == 443, "a service host is reached on its default port");
    } else {
        fuzz::require(isLoopbackHost(host) || host == QLatin1String("::1"),
                      "anything but a service host is loopback", host);
    }
    const QUrl again(url.toString(QUrl::FullyEncoded), QUrl::StrictMode);
    fuzz::require(
        again.host() == host && again.port() == url.port() && again.scheme() == url.scheme(),
        "an allowed URL reads back with the same origin", url.toString(QUrl::FullyEncoded));
    fuzz::require(scope.allows(again), "an allowed URL is allowed when read back",
                  url.toString(QUrl::FullyEncoded));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::silenceQtLogging();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const UrlScope scope = makeScope();
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    checkAllowed(scope, QUrl(text, QUrl::StrictMode));
    checkAllowed(scope, QUrl(text, QUrl::TolerantMode));

    const QUrl origin = parseLoopbackOrigin(text);
    if (origin.isValid()) {
        fuzz::require(isLoopbackHost(origin.host()) || origin.host() == QLatin1String("::1"),
                      "a test origin is on loopback", origin.host());
        fuzz::require(origin.path().isEmpty() && !origin.hasQuery() && !origin.hasFragment() &&
                          origin.userInfo().isEmpty(),
                      "a test origin is an origin and nothing more");
    }

    const QUrl testOrigin(QStringLiteral("http://127.0.0.1:40123"));
    const QString moved = withServiceOrigin(text, testOrigin);
    if (moved != text) {
        fuzz::require(isLoopbackHost(QUrl(text, QUrl::StrictMode).host()),
                      "only loopback service URLs move to the test origin", text);
        const QUrl result(moved, QUrl::StrictMode);
        fuzz::require(result.host() == testOrigin.host() && result.port() == testOrigin.port(),
                      "a moved URL points at the test origin", moved);
    }
    return 0;
}
