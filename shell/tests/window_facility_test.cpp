/*
 * Exercises the commands that registerWindowOperations and registerWebViewOperations put on a
 * CommandRouter for one window and its content widget. Each test builds that router through the
 * fixture, sends commands by name with an empty JSON body, and checks the returned Answer together
 * with the widget's real state. Operations that would change the window are refused by name and
 * can never be given a handler afterwards. Queries, the internal maximize toggle and an optional
 * developer-tools callback still work, and commands answer an error once the widgets are
 * destroyed.
 */
#include "bridge/command_router.h"
#include "facilities/app_facilities.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>

#include <stdexcept>

namespace {

using helmbay::bridge::Answer;
using helmbay::bridge::CommandRouter;

// The answer starts as an error so that a handler which never responds fails the test. The
// callback writes a local by reference, so only a reply given before router.dispatch returns is
// seen.
Answer dispatch(const CommandRouter& router, const QString& name) {
    Answer answer = Answer::error(QStringLiteral("no answer"));
    router.dispatch(name, QStringLiteral("{}"), [&answer](const Answer& a) { answer = a; });
    return answer;
}

// A window with a header bar above its content widget, so that the content does not sit at the
// window's corner.
class WindowFacility : public ::testing::Test {
protected:
    // Zero margins and spacing put the content exactly below the 30-pixel header, so a 700 by 500
    // window gives the web view position (0, 30) and size 700 by 470.
    WindowFacility() {
        auto* layout = new QVBoxLayout(&window_);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        header_->setFixedHeight(30);
        layout->addWidget(header_);
        layout->addWidget(content_);
        window_.resize(640, 480);
    }

    // An empty toggleDevTools registers the developer-tools command as refused; any callable makes
    // it answer.
    void registerAll(std::function<void()> toggleDevTools = {}) {
        helmbay::facilities::registerWindowOperations(router_, &window_);
        helmbay::facilities::registerWebViewOperations(router_, &window_, content_,
                                                       std::move(toggleDevTools));
    }

    QWidget window_;
    // Created without a parent; the layout's addWidget gives them to window_, which then deletes
    // them.
    QWidget* header_ = new QWidget;
    QWidget* content_ = new QWidget;
    // Declared last, so it is destroyed before window_ and the widgets its handlers were given.
    CommandRouter router_;
};

// The window is shown and its title and geometry recorded first, so the checks after the loop
// prove that none of the refused names had any effect.
TEST_F(WindowFacility, RefusesEveryOperationThatWouldChangeTheWindow) {
    registerAll();
    window_.show();
    const QString title = window_.windowTitle();
    const QRect geometry = window_.geometry();
    for (const char* name : {"window.destroy",
                             "window.close",
                             "window.set_title",
                             "window.minimize",
                             "window.maximize",
                             "window.unmaximize",
                             "window.toggle_maximize",
                             "window.set_fullscreen",
                             "window.set_size",
                             "window.set_position",
                             "window.hide",
                             "window.show",
                             "window.set_focus",
                             "window.center",
                             "window.set_decorations",
                             "window.set_resizable",
                             "window.set_always_on_top",
                             "window.set_cursor_position",
                             "window.start_dragging",
                             "window.create",
                             "webview.create_webview",
                             "webview.set_webview_size",
                             "webview.webview_close",
                             "webview.set_webview_zoom",
                             "webview.reparent"}) {
        const QString command = QString::fromUtf8(name);
        const Answer answer = dispatch(router_, command);
        EXPECT_FALSE(answer.ok) << name;
        // The error text is the command name followed by " is not allowed", for example
        // "window.close is not allowed".
        EXPECT_EQ(answer.errorMessage(), command + QStringLiteral(" is not allowed"));
        // No handler can ever be put behind a refused name.
        EXPECT_THROW(router_.add(command, [](const QJsonObject&, const auto&) {}), std::logic_error)
            << name;
    }
    EXPECT_TRUE(window_.isVisible());
    EXPECT_EQ(window_.windowTitle(), title);
    EXPECT_EQ(window_.geometry(), geometry);
    EXPECT_EQ(window_.windowState(), Qt::WindowNoState);
}

TEST_F(WindowFacility, RefusalDoesNotSpreadBeyondTheSealedFacilities) {
    registerAll();
    // Granted operations still answer, and names of other facilities are simply unknown.
    EXPECT_TRUE(dispatch(router_, QStringLiteral("window.is_maximized")).ok);
    EXPECT_TRUE(dispatch(router_, QStringLiteral("webview.size")).ok);
    // Names close to the sealed families, a bare "window" and other facilities fall through to the
    // router's generic unknown-command message, not the refusal text.
    for (const char* name : {"windows.set_title", "window", "path.join", "process.exit"}) {
        EXPECT_EQ(dispatch(router_, QString::fromUtf8(name)).errorMessage(),
                  QStringLiteral("Unknown command: %1").arg(QString::fromUtf8(name)));
    }
    // A name that merely begins with "window" still takes a handler and answers, here with the
    // number 1.
    router_.add(QStringLiteral("windowless"),
                [](const QJsonObject&, const auto& respond) { respond(Answer::result(1)); });
    EXPECT_EQ(dispatch(router_, QStringLiteral("windowless")).value, QJsonValue(1));
}

TEST_F(WindowFacility, ToggleMaximizeFlipsANormalWindowAndLeavesFullscreenAlone) {
    registerAll();
    window_.show();
    const QString toggle = QStringLiteral("window.internal_toggle_maximize");

    // From the normal state one toggle maximizes and answers null, and window.is_maximized agrees;
    // a second toggle restores.
    Answer answer = dispatch(router_, toggle);
    ASSERT_TRUE(answer.ok) << answer.errorMessage().toStdString();
    EXPECT_TRUE(answer.value.isNull());
    EXPECT_TRUE(window_.isMaximized());
    EXPECT_EQ(dispatch(router_, QStringLiteral("window.is_maximized")).value, QJsonValue(true));

    EXPECT_TRUE(dispatch(router_, toggle).ok);
    EXPECT_FALSE(window_.isMaximized());
    EXPECT_EQ(dispatch(router_, QStringLiteral("window.is_maximized")).value, QJsonValue(false));

    // In full screen the toggle still answers ok with null but leaves the state flags exactly as
    // they were.
    window_.showFullScreen();
    ASSERT_TRUE(window_.isFullScreen());
    const Qt::WindowStates before = window_.windowState();
    answer = dispatch(router_, toggle);
    EXPECT_TRUE(answer.ok);
    EXPECT_TRUE(answer.value.isNull());
    EXPECT_EQ(window_.windowState(), before);
    EXPECT_TRUE(window_.isFullScreen());
    EXPECT_FALSE(window_.isMaximized());
}

TEST_F(WindowFacility, ToggleMaximizeKeepsAMinimizedWindowMinimized) {
    registerAll();
    window_.showMinimized();
    EXPECT_TRUE(dispatch(router_, QStringLiteral("window.internal_toggle_maximize")).ok);
    // The minimized flag stays and the maximized flag is added beside it.
    EXPECT_EQ(window_.windowState(), Qt::WindowMinimized | Qt::WindowMaximized);
}

TEST_F(WindowFacility, MonitorsShareTheCurrentMonitorShape) {
    registerAll();
    window_.show();
    const QJsonValue current = dispatch(router_, QStringLiteral("window.current_monitor")).value;
    const QJsonValue primary = dispatch(router_, QStringLiteral("window.primary_monitor")).value;
    const QJsonValue all = dispatch(router_, QStringLiteral("window.available_monitors")).value;
    ASSERT_TRUE(current.isObject());
    EXPECT_EQ(primary, current);  // one screen on the offscreen platform
    ASSERT_TRUE(all.isArray());
    // One entry per screen, with the primary screen's entry first and equal to primary_monitor.
    ASSERT_EQ(all.toArray().size(), QGuiApplication::screens().size());
    EXPECT_EQ(all.toArray().first(), primary);

    const QScreen* screen = QGuiApplication::primaryScreen();
    const QJsonObject monitor = primary.toObject();
    EXPECT_EQ(monitor.value(QStringLiteral("name")).toString(), screen->name());
    // Size and position come from the screen's geometry, and scaleFactor from its device pixel
    // ratio.
    EXPECT_EQ(monitor.value(QStringLiteral("size")).toObject(),
              (QJsonObject{{QStringLiteral("width"), screen->geometry().width()},
                           {QStringLiteral("height"), screen->geometry().height()}}));
    EXPECT_EQ(monitor.value(QStringLiteral("position")).toObject(),
              (QJsonObject{{QStringLiteral("x"), screen->geometry().x()},
                           {QStringLiteral("y"), screen->geometry().y()}}));
    EXPECT_EQ(monitor.value(QStringLiteral("scaleFactor")).toDouble(), screen->devicePixelRatio());
}

TEST_F(WindowFacility, CursorPositionIsAQuery) {
    registerAll();
    // The position is read back after setting it, since the platform decides where the cursor ends
    // up.
    QCursor::setPos(QPoint(120, 45));
    const QPoint at = QCursor::pos();
    const Answer answer = dispatch(router_, QStringLiteral("window.cursor_position"));
    ASSERT_TRUE(answer.ok);
    const qreal ratio = QGuiApplication::primaryScreen()->devicePixelRatio();
    // Expected in device pixels: the logical position times the primary screen's ratio, rounded,
    // so (120, 45) at ratio 2 would give (240, 90).
    EXPECT_EQ(answer.value.toObject(),
              (QJsonObject{{QStringLiteral("x"), qRound(at.x() * ratio)},
                           {QStringLiteral("y"), qRound(at.y() * ratio)}}));
    EXPECT_EQ(QCursor::pos(), at);
}

TEST_F(WindowFacility, WebViewReportsItsPlaceInsideTheWindow) {
    registerAll();
    window_.show();
    window_.resize(700, 500);
    const QJsonValue views = dispatch(router_, QStringLiteral("webview.all_webviews")).value;
    EXPECT_EQ(views, QJsonValue(QJsonArray{
                         QJsonObject{{QStringLiteral("label"), QStringLiteral("main")},
                                     {QStringLiteral("windowLabel"), QStringLiteral("main")}}}));
    // Position is relative to the window: x is 0 and y is 30, below the header; height is 500 - 30
    // = 470.
    EXPECT_EQ(dispatch(router_, QStringLiteral("webview.position")).value,
              QJsonValue(QJsonObject{{QStringLiteral("x"), 0}, {QStringLiteral("y"), 30}}));
    EXPECT_EQ(
        dispatch(router_, QStringLiteral("webview.size")).value,
        QJsonValue(QJsonObject{{QStringLiteral("width"), 700}, {QStringLiteral("height"), 470}}));
}

TEST_F(WindowFacility, DevToolsToggleOnlyWhereTheBuildCarriesThem) {
    // A separate router registered with an empty callback stands for a build without developer
    // tools.
    CommandRouter release;
    helmbay::facilities::registerWebViewOperations(release, &window_, content_, {});
    const Answer refused = dispatch(release, QStringLiteral("webview.internal_toggle_devtools"));
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.errorMessage(), QStringLiteral("developer tools are not part of this build"));

    int toggles = 0;
    registerAll([&toggles] { ++toggles; });
    const Answer opened = dispatch(router_, QStringLiteral("webview.internal_toggle_devtools"));
    EXPECT_TRUE(opened.ok);
    EXPECT_TRUE(opened.value.isNull());
    EXPECT_TRUE(dispatch(router_, QStringLiteral("webview.internal_toggle_devtools")).ok);
    // Each dispatch calls the callback once, so two dispatches give 2.
    EXPECT_EQ(toggles, 2);
}

TEST_F(WindowFacility, AnswersAnErrorOnceTheWindowIsGone) {
    CommandRouter lone;
    {
        // Both widgets are destroyed when this block ends, while the router keeps the handlers
        // registered for them.
        QWidget gone;
        auto* inner = new QWidget(&gone);
        helmbay::facilities::registerWindowOperations(lone, &gone);
        helmbay::facilities::registerWebViewOperations(lone, &gone, inner, {});
    }
    // Window and web-view commands then answer their own error messages instead of reaching the
    // widgets.
    EXPECT_EQ(dispatch(lone, QStringLiteral("window.internal_toggle_maximize")).errorMessage(),
              QStringLiteral("The window is gone."));
    EXPECT_EQ(dispatch(lone, QStringLiteral("webview.size")).errorMessage(),
              QStringLiteral("The web view is gone."));
}

}  // namespace
