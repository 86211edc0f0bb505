#pragma once

#include "bridge/command_router.h"

#include <QObject>

#include <functional>

namespace helmbay::bridge {

// The object the Deck UI sees through QWebChannel as "helmbayShell". Calls start a command;
// answers and events come back as signals (see shell/BRIDGE.md).
class CommandBridge : public QObject {
    Q_OBJECT
public:
    explicit CommandBridge(QObject* parent);

    CommandRouter& router() { return router_; }

    // Decides whether the page that holds the channel may be answered at all.
    void setCallerCheck(std::function<bool()> check) { callerAllowed_ = std::move(check); }

    // Pushes an event to the page.
    void emitEvent(const QString& name, const QJsonValue& payload);

    Q_INVOKABLE void call(int id, const QString& command, const QString& argsJson);

signals:
    void answered(int id, bool ok, const QString& resultJson);
    void event(const QString& name, const QString& payloadJson);

private:
    CommandRouter router_;
    std::function<bool()> callerAllowed_;
};

}  // namespace helmbay::bridge
