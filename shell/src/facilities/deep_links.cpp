/*
 * Collects links of the product's URL scheme from the launch arguments and from later deliveries.
 * The page gets them either on request or as events. Start links are filtered once, at
 * construction. Deliveries that arrive before deep_link.get_current are buffered in keptLinks_,
 * which holds at most kMaxKeptLinks. After that command, each delivery emits kNewUrlEvent
 * directly.
 */
#include "facilities/deep_links.h"

#include "app_identity.h"
#include "instance/handover_protocol.h"
#include "logging.h"

#include <QJsonArray>

namespace helmbay::facilities {

using bridge::Answer;
using bridge::Responder;

DeepLinks::DeepLinks(bridge::CommandBridge& bridge, const QStringList& startArguments)
    : bridge_(bridge), startLinks_(linksIn(startArguments)) {}

QStringList DeepLinks::linksIn(const QStringList& arguments) {
    const QString prefix = AppIdentity::deepLinkScheme() + QLatin1Char(':');
    QStringList links;
    for (const QString& arg : arguments) {
        // The scheme and colon are matched in any letter case. An argument longer than
        // instance::kMaxItemLength is skipped without a log entry.
        if (arg.size() <= instance::kMaxItemLength && arg.startsWith(prefix, Qt::CaseInsensitive)) {
            links << arg;
        }
    }
    return links;
}

void DeepLinks::registerOperations() {
    bridge_.router().add(QStringLiteral("deep_link.get_current"),
                         [this](const QJsonObject&, const Responder& respond) {
                             // From now on the page hears of deliveries through the event.
                             pageAsked_ = true;
                             // Kept links are not cleared here, so a later call answers them again
                             // along with the start links. No links at all answers null, not an
                             // empty array.
                             const QStringList links = startLinks_ + keptLinks_;
                             if (links.isEmpty()) {
                                 respond(Answer::result(QJsonValue::Null));
                             } else {
                                 respond(Answer::result(QJsonArray::fromStringList(links)));
                             }
                         });
}

bool DeepLinks::deliver(const QStringList& arguments) {
    const QStringList links = linksIn(arguments);
    // Arguments without any link keep and emit nothing.
    if (links.isEmpty()) {
        return false;
    }
    if (!pageAsked_) {
        keptLinks_ += links;
        // Example: 30 links already kept plus a delivery of 5 gives 35. mid(3) then keeps the
        // newest 32 and drops the 3 oldest.
        if (keptLinks_.size() > kMaxKeptLinks) {
            qCWarning(appLib) << "deep links: more links than kept before the page started;"
                              << keptLinks_.size() - kMaxKeptLinks << "older ones dropped";
            keptLinks_ = keptLinks_.mid(keptLinks_.size() - kMaxKeptLinks);
        }
        return true;
    }
    bridge_.emitEvent(QString::fromLatin1(kNewUrlEvent), QJsonArray::fromStringList(links));
    return true;
}

}  // namespace helmbay::facilities
