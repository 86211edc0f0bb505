#pragma once

#include "bridge/command_bridge.h"

#include <QStringList>

namespace helmbay::facilities {

// Deep-link reception for the product's URL scheme. The links of the launch that started the
// process answer "get current"; each later delivery raises one "new URL" event.
class DeepLinks {
public:
    static constexpr const char* kNewUrlEvent = "deep-link://new-url";

    DeepLinks(bridge::CommandBridge& bridge, const QStringList& startArguments);

    void registerOperations();

    // A later delivery (a second launch's arguments). Raises the event when any link is among
    // them; returns whether it did.
    bool deliver(const QStringList& arguments);

    const QStringList& startLinks() const { return startLinks_; }

    // The arguments that are links of the product's scheme, in order.
    static QStringList linksIn(const QStringList& arguments);

private:
    bridge::CommandBridge& bridge_;
    QStringList startLinks_;
};

}  // namespace helmbay::facilities
