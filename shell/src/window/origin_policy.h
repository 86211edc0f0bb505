#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

namespace helmbay::window {

// Which origins the app's main frame may show and the bridge may answer: the app's own origin
// and, in development builds, the development server.
class OriginPolicy {
public:
    explicit OriginPolicy(bool devBuild);

    bool isAppOrigin(const QUrl& url) const;
    QStringList origins() const { return origins_; }

    // What the main frame does with a navigation to url.
    enum class Navigation { Allow, HandToOpener, Refuse };
    Navigation forMainFrame(const QUrl& url) const;

private:
    QStringList origins_;
};

QString originOf(const QUrl& url);

}  // namespace helmbay::window
