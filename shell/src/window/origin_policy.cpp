/*
 * Decides where the app's page may go: originOf reduces a URL to its scheme, host and optional
 * port, OriginPolicy matches that against its list, and forMainFrame either hands anything else to
 * the system opener or refuses it.
 */
#include "window/origin_policy.h"

#include "app_identity.h"
#include "facilities/opener_rule.h"
#include "helmbay_build_settings.h"

namespace helmbay::window {

// Path, query and fragment are dropped, and a URL without a host gives an empty string, which
// matches no listed origin.
QString originOf(const QUrl& url) {
    if (!url.isValid() || url.host().isEmpty()) {
        return {};
    }
    QString origin = url.scheme() + QStringLiteral("://") + url.host();
    if (url.port() != -1) {
        origin += QLatin1Char(':') + QString::number(url.port());
    }
    return origin;
}

OriginPolicy::OriginPolicy(bool devBuild) {
    origins_ << AppIdentity::appOrigin();
    if (devBuild) {
        origins_ << QString::fromUtf8(build::kDevServerUrl.data(),
                                      static_cast<qsizetype>(build::kDevServerUrl.size()));
    }
}

bool OriginPolicy::isAppOrigin(const QUrl& url) const {
    // A URL carrying user info never counts as the app's origin, even when its scheme, host and
    // port match.
    return url.userInfo().isEmpty() && origins_.contains(originOf(url));
}

OriginPolicy::Navigation OriginPolicy::forMainFrame(const QUrl& url) const {
    if (isAppOrigin(url)) {
        return Navigation::Allow;
    }
    const QString scheme = url.scheme();
    const bool openable = scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
                          scheme == QLatin1String("mailto") || scheme == QLatin1String("tel");
    if (openable && facilities::openerAccepts(url.toString(QUrl::FullyEncoded))) {
        return Navigation::HandToOpener;
    }
    return Navigation::Refuse;
}

}  // namespace helmbay::window
