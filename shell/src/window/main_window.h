#pragma once

#include <QMainWindow>
#include <QPointer>

class QWebEngineView;
class QWebEnginePage;

namespace helmbay::window {

// The one application window, labelled "main": a web view filling a standard top-level window.
// It opens fullscreen; whenever it is not fullscreen its inner size starts at 1280 × 800.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int kInnerWidth = 1280;
    static constexpr int kInnerHeight = 800;

    explicit MainWindow(QWidget* parent = nullptr);

    QWebEngineView* view() const { return view_; }
    void setPage(QWebEnginePage* page);

    // Shows the window fullscreen on its current screen.
    void showAtStart();

    // Opens a developer-tools window for the page, or closes the open one. Only development
    // builds call this. The tools window belongs to this window: it closes with it and does not
    // keep the application running on its own.
    void toggleDevTools();

protected:
    void changeEvent(QEvent* event) override;

private:
    QWebEngineView* view_;
    QPointer<QWebEngineView> devTools_;
    bool leftFullScreenOnce_ = false;
};

}  // namespace helmbay::window
