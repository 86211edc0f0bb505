#include "window/shell_page.h"

#include "logging.h"

#include <QColor>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineSettings>

namespace helmbay::window {

ShellPage::ShellPage(QWebEngineProfile* profile, OriginPolicy policy, Opener opener,
                     QObject* parent)
    : QWebEnginePage(profile, parent), policy_(std::move(policy)), opener_(std::move(opener)) {
    // Until the page's first frame the view shows this colour, the interface's own base colour,
    // so that the window opens dark instead of white.
    setBackgroundColor(QColor::fromRgb(kBaseColour));
    // The console plays its interface sounds from the first hover, as a desktop program does.
    settings()->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
    // The console copies texts for the operator (writing only; it never reads the clipboard).
    settings()->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, true);
    // The operator talks to the Skerrit: the app itself may use the microphone; nothing else is
    // granted, and no page of another origin is ever shown.
    connect(this, &QWebEnginePage::featurePermissionRequested, this,
            [this](const QUrl& origin, Feature feature) {
                const bool granted = feature == MediaAudioCapture && policy_.isAppOrigin(origin);
                setFeaturePermission(origin, feature,
                                     granted ? PermissionGrantedByUser : PermissionDeniedByUser);
            });
    connect(this, &QWebEnginePage::newWindowRequested, this,
            [this](QWebEngineNewWindowRequest& request) {
                // No second window ever opens: the address goes to the opener or nowhere.
                route(request.requestedUrl());
            });
}

bool ShellPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) {
    if (policy_.isAppOrigin(url)) {
        return true;
    }
    if (isMainFrame && allowTextDocuments_ && url.scheme() == QLatin1String("data")) {
        return true;
    }
    if (!isMainFrame) {
        // Frames inside the page may show blank documents, nothing from elsewhere: the bridge
        // must never be reachable from a foreign document.
        return url.scheme() == QLatin1String("about") || url.scheme() == QLatin1String("data");
    }
    route(url);
    return false;
}

void ShellPage::route(const QUrl& url) {
    switch (policy_.forMainFrame(url)) {
        case OriginPolicy::Navigation::Allow:
            setUrl(url);
            break;
        case OriginPolicy::Navigation::HandToOpener:
            qCInfo(appLib) << "handing an outside address to the system opener";
            opener_(url);
            break;
        case OriginPolicy::Navigation::Refuse:
            qCInfo(appLib) << "refused navigation to a" << url.scheme() << "address";
            break;
    }
}

}  // namespace helmbay::window
