/*
 * Registers the page-facing commands that report application constants, emit events back into the
 * page, and query the main window and its web view. Each command is a lambda added to the
 * CommandRouter. The window and web view lambdas hold QPointer guards, so a call that arrives
 * after a widget is destroyed answers an error instead of touching it. The window and web view are
 * both labelled "main", and the event target check and the listing commands rely on that one
 * label. The "window." and "webview." prefixes are sealed once their commands are added.
 */
#include "facilities/app_facilities.h"

#include "app_identity.h"

#include <QCursor>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QPalette>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <QtGlobal>

namespace helmbay::facilities {

using bridge::Answer;
using bridge::ArgReader;
using bridge::Responder;

namespace {

// The value is captured by copy, so every call answers the same JSON fixed at registration; the
// call's arguments are ignored.
void addConstant(bridge::CommandRouter& router, const QString& name, const QJsonValue& value) {
    router.add(name, [value](const QJsonObject&, const Responder& respond) {
        respond(Answer::result(value));
    });
}

// Shape shared by every size answer here: {"width", "height"} in the widget's or screen's own
// units.
QJsonObject sizeOf(const QSize& size) {
    return QJsonObject{{QStringLiteral("width"), size.width()},
                       {QStringLiteral("height"), size.height()}};
}

// Shape shared by every position answer here: {"x", "y"}.
QJsonObject positionOf(const QPoint& point) {
    return QJsonObject{{QStringLiteral("x"), point.x()}, {QStringLiteral("y"), point.y()}};
}

// A null screen answers JSON null rather than an object, for example a window that is on no screen
// or a desktop without a primary screen.
QJsonValue monitorOf(const QScreen* screen) {
    if (screen == nullptr) {
        return QJsonValue::Null;
    }
    return QJsonObject{{QStringLiteral("name"), screen->name()},
                       {QStringLiteral("size"), sizeOf(screen->geometry().size())},
                       {QStringLiteral("position"), positionOf(screen->geometry().topLeft())},
                       {QStringLiteral("scaleFactor"), screen->devicePixelRatio()}};
}

// The cursor in physical pixels of the desktop. Qt keeps a screen's top-left corner in device
// pixels and scales only the distances inside it, so the offset from the screen's corner is
// scaled by that screen's ratio.
QPoint physicalCursorPosition() {
    // Example: a screen whose corner is at (1920, 0) with ratio 2, and a logical cursor at (2020,
    // 50). The offset (100, 50) scales to (200, 100), so the result is (2120, 100).
    const QPoint logical = QCursor::pos();
    const QScreen* screen = QGuiApplication::screenAt(logical);
    if (screen == nullptr) {
        // The cursor lies over no screen, so the primary screen's ratio is used instead.
        screen = QGuiApplication::primaryScreen();
    }
    if (screen == nullptr) {
        // With no screen at all, the logical position is returned unscaled.
        return logical;
    }
    const QPoint origin = screen->geometry().topLeft();
    const QPointF offset = QPointF(logical - origin) * screen->devicePixelRatio();
    return origin + offset.toPoint();
}

}  // namespace

void registerAppInfo(bridge::CommandRouter& router) {
    addConstant(router, QStringLiteral("app.version"), AppIdentity::version());
    addConstant(router, QStringLiteral("app.name"), AppIdentity::productName());
    addConstant(router, QStringLiteral("app.identifier"), AppIdentity::identifier());
    // The answer is "Qt " followed by the runtime version string that qVersion reports.
    addConstant(router, QStringLiteral("app.framework_version"),
                QStringLiteral("Qt %1").arg(QString::fromLatin1(qVersion())));
    // Built and run from a plain executable, not from an installer package.
    addConstant(router, QStringLiteral("app.bundle_type"), QStringLiteral("executable"));
    // The shell has one window only (see window.all_windows), so this is fixed at false.
    addConstant(router, QStringLiteral("app.supports_multiple_windows"), false);
}

void registerEvents(bridge::CommandBridge& bridge) {
    // The guard keeps an event from being emitted into a bridge that is gone. The command still
    // answers success in that case.
    QPointer<bridge::CommandBridge> target(&bridge);
    // Shared by both commands. withTarget adds the check that the target names the single window
    // "main".
    const auto emitter = [target](const QJsonObject& args, const Responder& respond,
                                  bool withTarget) {
        ArgReader reader(args);
        const QString name = reader.string(QStringLiteral("event"));
        if (withTarget) {
            const QString to = reader.string(QStringLiteral("target"));
            // The check is skipped when reading already failed, so the reader's own error is the
            // one answered below.
            if (!reader.failed() && to != QLatin1String("main")) {
                respond(Answer::error(QStringLiteral("No window or web view named %1").arg(to)));
                return;
            }
        }
        // An empty event name becomes an argument error of the same form the reader produces for a
        // wrong type.
        if (!reader.failed() && name.isEmpty()) {
            reader.fail(QStringLiteral("event"), QStringLiteral("non-empty string"));
        }
        if (reader.failed()) {
            respond(Answer::error(reader.error()));
            return;
        }
        if (target) {
            // A missing payload is sent as null. A payload that is present is forwarded as given,
            // including an explicit null.
            target->emitEvent(name, args.value(QStringLiteral("payload")).isUndefined()
                                        ? QJsonValue(QJsonValue::Null)
                                        : args.value(QStringLiteral("payload")));
        }
        respond(Answer::result());
    };
    bridge.router().add(
        QStringLiteral("event.emit"),
        [emitter](const QJsonObject& a, const Responder& r) { emitter(a, r, false); });
    bridge.router().add(
        QStringLiteral("event.emit_to"),
        [emitter](const QJsonObject& a, const Responder& r) { emitter(a, r, true); });
}

void registerWindowOperations(bridge::CommandRouter& router, QWidget* window) {
    // Each command checks this guard before running, so a destroyed window answers "The window is
    // gone." instead of being dereferenced.
    QPointer<QWidget> w(window);
    // The router is captured by reference, which holds because operation is only called inside
    // this function. Every command it registers ignores its arguments and answers run's value.
    const auto operation = [&router, w](const QString& name,
                                        std::function<QJsonValue(QWidget&)> run) {
        router.add(name, [w, run](const QJsonObject&, const Responder& respond) {
            if (!w) {
                respond(Answer::error(QStringLiteral("The window is gone.")));
                return;
            }
            respond(Answer::result(run(*w)));
        });
    };
    // The label is fixed; there is no other window to name.
    operation(QStringLiteral("window.label"), [](QWidget&) { return QStringLiteral("main"); });
    operation(QStringLiteral("window.title"), [](QWidget& x) { return x.windowTitle(); });
    operation(QStringLiteral("window.is_fullscreen"), [](QWidget& x) { return x.isFullScreen(); });
    operation(QStringLiteral("window.is_maximized"), [](QWidget& x) { return x.isMaximized(); });
    operation(QStringLiteral("window.is_minimized"), [](QWidget& x) { return x.isMinimized(); });
    operation(QStringLiteral("window.is_visible"), [](QWidget& x) { return x.isVisible(); });
    operation(QStringLiteral("window.is_focused"), [](QWidget& x) { return x.isActiveWindow(); });
    operation(QStringLiteral("window.is_decorated"),
              [](QWidget& x) { return !x.windowFlags().testFlag(Qt::FramelessWindowHint); });
    // The answer is true whatever the widget's flags or size limits are.
    operation(QStringLiteral("window.is_resizable"), [](QWidget&) { return true; });
    // The inner size is the widget's client area. The outer size below comes from frameGeometry
    // and so includes the window frame.
    operation(QStringLiteral("window.inner_size"), [](QWidget& x) { return sizeOf(x.size()); });
    operation(QStringLiteral("window.outer_size"),
              [](QWidget& x) { return sizeOf(x.frameGeometry().size()); });
    // The inner position is the client area's corner. The outer position uses pos(), which for a
    // top-level widget includes the frame.
    operation(QStringLiteral("window.inner_position"),
              [](QWidget& x) { return positionOf(x.geometry().topLeft()); });
    operation(QStringLiteral("window.outer_position"),
              [](QWidget& x) { return positionOf(x.pos()); });
    // Answered as a real number, for example 1.25 on a fractional display scale.
    operation(QStringLiteral("window.scale_factor"),
              [](QWidget& x) { return x.devicePixelRatioF(); });
    operation(QStringLiteral("window.theme"), [](QWidget& x) {
        // Qt 6.4 has no colour-scheme hint: a dark window palette means a dark theme.
        return x.palette().color(QPalette::Window).lightness() < 128 ? QStringLiteral("dark")
                                                                     : QStringLiteral("light");
    });
    operation(QStringLiteral("window.current_monitor"),
              [](QWidget& x) { return monitorOf(x.screen()); });
    operation(QStringLiteral("window.primary_monitor"),
              [](QWidget&) { return monitorOf(QGuiApplication::primaryScreen()); });
    operation(QStringLiteral("window.available_monitors"), [](QWidget&) {
        QJsonArray monitors;
        for (const QScreen* screen : QGuiApplication::screens()) {
            monitors.append(monitorOf(screen));
        }
        return monitors;
    });
    // Unlike the other positions, which are in logical pixels, this one is in physical desktop
    // pixels (see physicalCursorPosition).
    operation(QStringLiteral("window.cursor_position"),
              [](QWidget&) { return positionOf(physicalCursorPosition()); });
    operation(QStringLiteral("window.all_windows"),
              [](QWidget&) { return QJsonArray{QStringLiteral("main")}; });
    operation(QStringLiteral("window.internal_toggle_maximize"), [](QWidget& x) {
        // A fullscreen window stays as it is; otherwise only the maximized flag flips (a
        // minimized window stays minimized).
        if (!x.isFullScreen()) {
            // XOR flips only the maximized bit. For example, WindowMinimized | WindowMaximized
            // becomes WindowMinimized, and WindowNoState becomes WindowMaximized.
            x.setWindowState(x.windowState() ^ Qt::WindowMaximized);
        }
        // The toggle answers null whether or not it changed anything.
        return QJsonValue(QJsonValue::Null);
    });
    // Nothing else may change or destroy the window: window.destroy, window.set_title,
    // window.close, … are refused by the router.
    router.seal(QStringLiteral("window."));
}

// The window and view pointers are guarded separately. Losing either one makes every widget-based
// command answer "The web view is gone."
void registerWebViewOperations(bridge::CommandRouter& router, QWidget* window, QWidget* view,
                               std::function<void()> toggleDevTools) {
    QPointer<QWidget> w(window);
    QPointer<QWidget> v(view);
    const auto operation = [&router, w, v](const QString& name,
                                           std::function<QJsonValue(QWidget&, QWidget&)> run) {
        router.add(name, [w, v, run](const QJsonObject&, const Responder& respond) {
            if (!w || !v) {
                respond(Answer::error(QStringLiteral("The web view is gone.")));
                return;
            }
            respond(Answer::result(run(*w, *v)));
        });
    };
    operation(QStringLiteral("webview.all_webviews"), [](QWidget&, QWidget&) {
        return QJsonArray{QJsonObject{{QStringLiteral("label"), QStringLiteral("main")},
                                      {QStringLiteral("windowLabel"), QStringLiteral("main")}}};
    });
    // Inside the window's client area, in logical pixels.
    operation(QStringLiteral("webview.position"),
              [](QWidget& win, QWidget& web) { return positionOf(web.mapTo(&win, QPoint(0, 0))); });
    // The web view widget's own size, in logical pixels.
    operation(QStringLiteral("webview.size"),
              [](QWidget&, QWidget& web) { return sizeOf(web.size()); });
    // This command is added directly rather than through operation because it needs neither
    // widget, so it works even after they are gone.
    router.add(QStringLiteral("webview.internal_toggle_devtools"),
               [toggleDevTools](const QJsonObject&, const Responder& respond) {
                   // An empty std::function marks a build without developer tools.
                   if (!toggleDevTools) {
                       respond(Answer::error(
                           QStringLiteral("developer tools are not part of this build")));
                       return;
                   }
                   toggleDevTools();
                   respond(Answer::result());
               });
    // Sealed like the window facility, so only the webview commands added above are answered.
    router.seal(QStringLiteral("webview."));
}

}  // namespace helmbay::facilities
