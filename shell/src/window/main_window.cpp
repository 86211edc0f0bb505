#include "window/main_window.h"

#include "app_identity.h"

#include <QEvent>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <QWindowStateChangeEvent>

namespace helmbay::window {

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent), view_(new QWebEngineView(this)) {
    setObjectName(QStringLiteral("main"));
    setWindowTitle(AppIdentity::productName());
    setCentralWidget(view_);
    // The page's own <title> never renames the window.
    resize(kInnerWidth, kInnerHeight);
}

void MainWindow::setPage(QWebEnginePage* page) { view_->setPage(page); }

void MainWindow::showAtStart() {
    resize(kInnerWidth, kInnerHeight);
    showFullScreen();
}

void MainWindow::toggleDevTools() {
    if (devTools_) {
        devTools_->close();  // deletes itself, and its page with it
        return;
    }
    auto* tools = new QWebEngineView(this);
    tools->setWindowFlag(Qt::Window);
    tools->setAttribute(Qt::WA_DeleteOnClose);
    tools->setWindowTitle(AppIdentity::productName() + QStringLiteral(" developer tools"));
    auto* toolsPage = new QWebEnginePage(view_->page()->profile(), tools);
    tools->setPage(toolsPage);
    view_->page()->setDevToolsPage(toolsPage);
    tools->resize(kInnerWidth, kInnerHeight * 3 / 4);
    tools->show();
    devTools_ = tools;
}

void MainWindow::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange) {
        return;
    }
    const auto* change = static_cast<QWindowStateChangeEvent*>(event);
    const bool wasFull = change->oldState().testFlag(Qt::WindowFullScreen);
    const bool isFull = windowState().testFlag(Qt::WindowFullScreen);
    if (wasFull && !isFull && !windowState().testFlag(Qt::WindowMaximized) &&
        !leftFullScreenOnce_) {
        // The first time the window leaves fullscreen it shows at its configured size, whatever
        // the window system remembered from the fullscreen geometry.
        leftFullScreenOnce_ = true;
        resize(kInnerWidth, kInnerHeight);
    }
}

}  // namespace helmbay::window
