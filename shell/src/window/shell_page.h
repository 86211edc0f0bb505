#pragma once

#include "window/origin_policy.h"

#include <QRgb>
#include <QWebEnginePage>

#include <functional>

namespace helmbay::window {

// The interface's base colour (the page's background in ui/src/styles/theme.css).
inline constexpr QRgb kBaseColour = qRgb(0x05, 0x0a, 0x09);

// The page of the main window. The main frame stays on the app's origin: other web and mail
// addresses go to the system opener, everything else goes nowhere; new windows likewise.
class ShellPage : public QWebEnginePage {
    Q_OBJECT
public:
    using Opener = std::function<void(const QUrl&)>;

    ShellPage(QWebEngineProfile* profile, OriginPolicy policy, Opener opener, QObject* parent);

    const OriginPolicy& policy() const { return policy_; }

    // Lets the main frame show a document given as text (the benchmark's empty page).
    void allowTextDocuments() { allowTextDocuments_ = true; }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;

private:
    void route(const QUrl& url);

    OriginPolicy policy_;
    Opener opener_;
    bool allowTextDocuments_ = false;
};

}  // namespace helmbay::window
