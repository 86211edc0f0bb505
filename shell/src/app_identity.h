#pragma once

#include "app_version.h"
#include "helmbay_build_settings.h"

#include <QString>

namespace helmbay {

// The application's compiled-in identity.
struct AppIdentity {
    static QString productName() { return fromView(build::kProductName); }
    static QString version() { return appVersion(); }
    static QString identifier() { return fromView(build::kAppId); }

    // The URL scheme of the product's deep links.
    static QString deepLinkScheme() { return QStringLiteral("tavrune-cockpit"); }

    // The secure custom scheme and host that serve the built-in Deck UI.
    static QString assetScheme() { return QStringLiteral("helmbay"); }
    static QString assetHost() { return QStringLiteral("app"); }
    static QString appOrigin() { return QStringLiteral("helmbay://app"); }

private:
    static QString fromView(std::string_view v) {
        return QString::fromUtf8(v.data(), static_cast<qsizetype>(v.size()));
    }
};

}  // namespace helmbay
