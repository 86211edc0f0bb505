#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

namespace helmbay::facilities {

// The HTTP facility's allow list: https on the service hosts (default port only), plain http on
// loopback (any port), and any extra origins added for tests. A URL that carries user
// information never matches.
class UrlScope {
public:
    UrlScope() = default;

    // The scope of this build: the HTTPS hosts of the build settings plus loopback.
    static UrlScope fromBuildSettings();

    void addHttpsHost(const QString& host);
    // An exact origin (scheme, host, port), e.g. a test's loopback service origin.
    void addOrigin(const QUrl& origin);

    bool allows(const QUrl& url) const;
    bool allows(const QString& url) const { return allows(QUrl(url, QUrl::StrictMode)); }

private:
    QStringList httpsHosts_;
    QList<QUrl> origins_;
};

// Parses HELMBAY_SERVICE_ORIGIN-style text: a loopback http(s) origin with nothing after it.
// Returns an invalid QUrl for anything else.
QUrl parseLoopbackOrigin(const QString& text);

bool isLoopbackHost(const QString& host);

// A loopback service URL moved to the test origin (scheme, host and port replaced); any other
// URL, or any URL when origin is invalid, comes back unchanged.
QString withServiceOrigin(const QString& url, const QUrl& origin);

}  // namespace helmbay::facilities
