/*
 * Builds and applies the HTTP facility's allow list. HTTPS hosts come from the build settings or
 * addHttpsHost, and exact origins come from addOrigin. allows() checks a URL against plain-http
 * loopback, then the HTTPS hosts, then the origins. parseLoopbackOrigin turns text into such an
 * origin, and withServiceOrigin moves loopback URLs onto it.
 */
#include "facilities/url_scope.h"

#include "helmbay_build_settings.h"

namespace helmbay::facilities {

UrlScope UrlScope::fromBuildSettings() {
    UrlScope scope;
    for (std::string_view host : build::kScopeHttpsHosts) {
        if (!host.empty()) {
            scope.addHttpsHost(QString::fromUtf8(host.data(), static_cast<qsizetype>(host.size())));
        }
    }
    return scope;
}

// Hosts are stored lowercase because QUrl::host() gives host names in lowercase, so the contains()
// check in allows() compares like with like.
void UrlScope::addHttpsHost(const QString& host) { httpsHosts_.append(host.toLower()); }

void UrlScope::addOrigin(const QUrl& origin) {
    if (origin.isValid()) {
        origins_.append(origin);
    }
}

bool isLoopbackHost(const QString& host) {
    return host == QLatin1String("localhost") || host == QLatin1String("127.0.0.1");
}

bool UrlScope::allows(const QUrl& url) const {
    // Relative URLs, URLs without a host and any URL with user information are refused before any
    // rule is tried.
    if (!url.isValid() || url.isRelative() || !url.userInfo().isEmpty() || url.host().isEmpty()) {
        return false;
    }
    const QString scheme = url.scheme();
    const QString host = url.host();
    // Plain http on loopback, any port.
    if (scheme == QLatin1String("http") && isLoopbackHost(host)) {
        return true;
    }
    if (scheme == QLatin1String("https") && (url.port() == -1 || url.port() == 443) &&
        httpsHosts_.contains(host)) {
        return true;
    }
    // Ports are compared with the scheme's default filled in, so an origin without a port equals a
    // URL that gives 443 for https or 80 for anything else.
    for (const QUrl& origin : origins_) {
        if (origin.scheme() == scheme && origin.host() == host &&
            origin.port(scheme == QLatin1String("https") ? 443 : 80) ==
                url.port(scheme == QLatin1String("https") ? 443 : 80)) {
            return true;
        }
    }
    return false;
}

QUrl parseLoopbackOrigin(const QString& text) {
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!url.isValid() ||
        (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))) {
        return {};
    }
    const QString host = url.host();
    // Unlike isLoopbackHost, this also accepts "::1", so such an origin can only be allowed
    // through addOrigin.
    if (!isLoopbackHost(host) && host != QLatin1String("::1")) {
        return {};
    }
    if (!url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment() ||
        (!url.path().isEmpty() && url.path() != QLatin1String("/"))) {
        return {};
    }
    QUrl origin;
    origin.setScheme(url.scheme());
    origin.setHost(host);
    // port() is -1 when the text had none, and setPort(-1) leaves the origin without a port.
    origin.setPort(url.port());
    return origin;
}

QString withServiceOrigin(const QString& url, const QUrl& origin) {
    QUrl parsed(url, QUrl::StrictMode);
    if (!origin.isValid() || !parsed.isValid() || !isLoopbackHost(parsed.host())) {
        return url;
    }
    parsed.setScheme(origin.scheme());
    parsed.setHost(origin.host());
    parsed.setPort(origin.port());
    return parsed.toString(QUrl::FullyEncoded);
}

}  // namespace helmbay::facilities
