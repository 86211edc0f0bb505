#pragma once

#include "bridge/command_bridge.h"

#include <QStringList>

namespace helmbay::facilities {

// Deep-link reception for the product's URL scheme. The links of the launch that started the
// process answer "get current"; each later delivery raises one "new URL" event.
//
// The page subscribes to the event first and then asks for the current links once. A delivery
// that arrives before it asked (a second launch while the first instance is still starting) has
// nobody to receive its event yet, so it is kept and becomes part of the answer instead.
class DeepLinks {
public:
    static constexpr const char* kNewUrlEvent = "deep-link://new-url";
    // Links kept for a page that has not asked yet; older ones make room for newer ones.
    static constexpr int kMaxKeptLinks = 32;

    DeepLinks(bridge::CommandBridge& bridge, const QStringList& startArguments);

    void registerOperations();

    // A later delivery (a second launch's arguments). Raises the event when any link is among
    // them, or keeps the links while the page has not asked for the current ones; returns
    // whether there was a link.
    bool deliver(const QStringList& arguments);

    const QStringList& startLinks() const { return startLinks_; }

    // The arguments that are links of the product's scheme, in order.
    static QStringList linksIn(const QStringList& arguments);

private:
    bridge::CommandBridge& bridge_;
    QStringList startLinks_;
    QStringList keptLinks_;
    bool pageAsked_ = false;
};

}  // namespace helmbay::facilities
