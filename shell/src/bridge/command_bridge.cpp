#include "bridge/command_bridge.h"

#include "logging.h"

#include <QPointer>

namespace helmbay::bridge {

CommandBridge::CommandBridge(QObject* parent) : QObject(parent) {}

void CommandBridge::emitEvent(const QString& name, const QJsonValue& payload) {
    emit event(name, toJsonText(payload));
}

void CommandBridge::call(int id, const QString& command, const QString& argsJson) {
    if (callerAllowed_ && !callerAllowed_()) {
        qCWarning(appLib) << "bridge call refused for a page outside the app's origin:" << command;
        return;
    }
    QPointer<CommandBridge> self(this);
    // An answer may come later (HTTP); it is dropped when the bridge is gone, and sent once.
    auto sent = std::make_shared<bool>(false);
    router_.dispatch(command, argsJson, [self, id, sent](const Answer& answer) {
        if (!self || *sent) {
            return;
        }
        *sent = true;
        emit self->answered(id, answer.ok, toJsonText(answer.value));
    });
}

}  // namespace helmbay::bridge
