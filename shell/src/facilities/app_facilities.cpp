#include "facilities/app_facilities.h"

#include "app_identity.h"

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

void addConstant(bridge::CommandRouter& router, const QString& name, const QJsonValue& value) {
    router.add(name, [value](const QJsonObject&, const Responder& respond) {
        respond(Answer::result(value));
    });
}

QJsonObject sizeOf(const QSize& size) {
    return QJsonObject{{QStringLiteral("width"), size.width()},
                       {QStringLiteral("height"), size.height()}};
}

QJsonObject positionOf(const QPoint& point) {
    return QJsonObject{{QStringLiteral("x"), point.x()}, {QStringLiteral("y"), point.y()}};
}

}  // namespace

void registerAppInfo(bridge::CommandRouter& router) {
    addConstant(router, QStringLiteral("app.version"), AppIdentity::version());
    addConstant(router, QStringLiteral("app.name"), AppIdentity::productName());
    addConstant(router, QStringLiteral("app.identifier"), AppIdentity::identifier());
    addConstant(router, QStringLiteral("app.framework_version"),
                QStringLiteral("Qt %1").arg(QString::fromLatin1(qVersion())));
    // Built and run from a plain executable, not from an installer package.
    addConstant(router, QStringLiteral("app.bundle_type"), QStringLiteral("executable"));
    addConstant(router, QStringLiteral("app.supports_multiple_windows"), false);
}

void registerEvents(bridge::CommandBridge& bridge) {
    QPointer<bridge::CommandBridge> target(&bridge);
    const auto emitter = [target](const QJsonObject& args, const Responder& respond,
                                  bool withTarget) {
        ArgReader reader(args);
        const QString name = reader.string(QStringLiteral("event"));
        if (withTarget) {
            const QString to = reader.string(QStringLiteral("target"));
            if (!reader.failed() && to != QLatin1String("main")) {
                respond(Answer::error(QStringLiteral("No window or web view named %1").arg(to)));
                return;
            }
        }
        if (!reader.failed() && name.isEmpty()) {
            reader.fail(QStringLiteral("event"), QStringLiteral("non-empty string"));
        }
        if (reader.failed()) {
            respond(Answer::error(reader.error()));
            return;
        }
        if (target) {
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

void registerWindowQueries(bridge::CommandRouter& router, QWidget* window) {
    QPointer<QWidget> w(window);
    const auto query = [&router, w](const QString& name, std::function<QJsonValue(QWidget&)> read) {
        router.add(name, [w, read](const QJsonObject&, const Responder& respond) {
            if (!w) {
                respond(Answer::error(QStringLiteral("The window is gone.")));
                return;
            }
            respond(Answer::result(read(*w)));
        });
    };
    query(QStringLiteral("window.label"), [](QWidget&) { return QStringLiteral("main"); });
    query(QStringLiteral("window.title"), [](QWidget& x) { return x.windowTitle(); });
    query(QStringLiteral("window.is_fullscreen"), [](QWidget& x) { return x.isFullScreen(); });
    query(QStringLiteral("window.is_maximized"), [](QWidget& x) { return x.isMaximized(); });
    query(QStringLiteral("window.is_minimized"), [](QWidget& x) { return x.isMinimized(); });
    query(QStringLiteral("window.is_visible"), [](QWidget& x) { return x.isVisible(); });
    query(QStringLiteral("window.is_focused"), [](QWidget& x) { return x.isActiveWindow(); });
    query(QStringLiteral("window.is_decorated"),
          [](QWidget& x) { return !x.windowFlags().testFlag(Qt::FramelessWindowHint); });
    query(QStringLiteral("window.is_resizable"), [](QWidget&) { return true; });
    query(QStringLiteral("window.inner_size"), [](QWidget& x) { return sizeOf(x.size()); });
    query(QStringLiteral("window.outer_size"),
          [](QWidget& x) { return sizeOf(x.frameGeometry().size()); });
    query(QStringLiteral("window.inner_position"),
          [](QWidget& x) { return positionOf(x.geometry().topLeft()); });
    query(QStringLiteral("window.outer_position"), [](QWidget& x) { return positionOf(x.pos()); });
    query(QStringLiteral("window.scale_factor"), [](QWidget& x) { return x.devicePixelRatioF(); });
    query(QStringLiteral("window.theme"), [](QWidget& x) {
        // Qt 6.4 has no colour-scheme hint: a dark window palette means a dark theme.
        return x.palette().color(QPalette::Window).lightness() < 128 ? QStringLiteral("dark")
                                                                     : QStringLiteral("light");
    });
    query(QStringLiteral("window.current_monitor"), [](QWidget& x) -> QJsonValue {
        const QScreen* screen = x.screen();
        if (screen == nullptr) {
            return QJsonValue::Null;
        }
        return QJsonObject{{QStringLiteral("name"), screen->name()},
                           {QStringLiteral("size"), sizeOf(screen->geometry().size())},
                           {QStringLiteral("position"), positionOf(screen->geometry().topLeft())},
                           {QStringLiteral("scaleFactor"), screen->devicePixelRatio()}};
    });
    query(QStringLiteral("window.all_windows"),
          [](QWidget&) { return QJsonArray{QStringLiteral("main")}; });
    router.add(QStringLiteral("window.destroy"), [](const QJsonObject&, const Responder& respond) {
        respond(Answer::error(QStringLiteral("window.destroy is not allowed")));
    });
}

}  // namespace helmbay::facilities
