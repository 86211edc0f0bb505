#pragma once

#include <QMainWindow>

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

protected:
    void changeEvent(QEvent* event) override;

private:
    QWebEngineView* view_;
    bool leftFullScreenOnce_ = false;
};

}  // namespace helmbay::window
