/*
 * Simulates the Lanyx side of each Skerrit for the hub, answering cockpit requests with events
 * sent through HubAccess. Each Skerrit id maps to a Site that holds its Neighbourhood, which
 * models the devices, menus, payments and chats. handle checks the lease, whether the Skerrit is
 * online and any injected faults, and then delegates to the Neighbourhood. Delayed replies use
 * per-cockpit single-shot timers that cockpitLeft cancels. A 250 ms tick sends each scripted chat
 * request once its controller has held control for long enough. LanyxFaults holds the injected
 * behaviour that the control endpoint changes.
 */
#include "lanyx/lanyx_service.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcLanyx, "sim.lanyx")

namespace sim::lanyx {

namespace {

constexpr int kChatTickMs = 250;
// Submenus wrapped around the items of a too-deep menu: its items then stand at depth 9.
constexpr int kDeepMenuLevels = kMaxMenuDepth + 1;

const char* menuFaultName(LanyxFaults::Menu m) {
    switch (m) {
        case LanyxFaults::Menu::Invalid:
            return "invalid";
        case LanyxFaults::Menu::Deep:
            return "deep";
        case LanyxFaults::Menu::WrongDevice:
            return "wrong_device";
        case LanyxFaults::Menu::Normal:
            break;
    }
    return "normal";
}

// A missing field or one that is not a string reads as an empty string, so callers only have to
// check for emptiness.
QString text(const QJsonObject& o, const char* name) {
    const QJsonValue v = o.value(QLatin1String(name));
    return v.isString() ? v.toString() : QString();
}

}  // namespace

bool LanyxFaults::apply(const QJsonObject& body, QString* error) {
    // Changes are made on a copy and assigned only after every key passes, so a failing body
    // leaves the faults as they were.
    LanyxFaults next = *this;
    for (auto it = body.begin(); it != body.end(); ++it) {
        const QString& key = it.key();
        const QJsonValue v = it.value();
        if (key == "silence") {
            // Every "silence" value replaces the earlier one instead of adding to it.
            next.silent.clear();
            next.silentAll = false;
            if (v.isString() && v.toString() == "all") {
                next.silentAll = true;
            } else if (v.isArray()) {
                for (const QJsonValue& e : v.toArray()) {
                    // Names are checked with handles(), so only "control_command" or
                    // "lanyx:"-prefixed events can be silenced.
                    if (!e.isString() || !LanyxService::handles(e.toString())) {
                        *error = "$.silence must be \"all\" or a list of Lanyx request names";
                        return false;
                    }
                    next.silent.insert(e.toString());
                }
            } else {
                *error = "$.silence must be \"all\" or a list of Lanyx request names";
                return false;
            }
        } else if (key == "menu") {
            // A value that is not a string converts to an empty string and falls through to the
            // error.
            const QString m = v.toString();
            if (m == "normal")
                next.menu = Menu::Normal;
            else if (m == "invalid")
                next.menu = Menu::Invalid;
            else if (m == "deep")
                next.menu = Menu::Deep;
            else if (m == "wrong_device")
                next.menu = Menu::WrongDevice;
            else {
                *error = "$.menu must be normal, invalid, deep or wrong_device";
                return false;
            }
        } else if (key == "error") {
            if (!v.isString()) {
                *error = "$.error must be a code (\"\" for none)";
                return false;
            }
            // Codes are normalised, so " timeout " becomes "TIMEOUT". An empty string clears the
            // error fault.
            next.errorCode = v.toString().trimmed().toUpper();
        } else {
            *error =
                QStringLiteral("$.%1 is not a Lanyx fault (known: silence, menu, error)").arg(key);
            return false;
        }
    }
    *this = next;
    return true;
}

QJsonObject LanyxFaults::toJson() const {
    QJsonValue silence = QJsonArray::fromStringList(QStringList(silent.begin(), silent.end()));
    // The "all" setting takes precedence over the stored list in the output.
    if (silentAll) silence = QStringLiteral("all");
    return {{"silence", silence}, {"menu", menuFaultName(menu)}, {"error", errorCode}};
}

LanyxService::LanyxService(HubAccess& hub, QObject* parent) : QObject(parent), hub_(hub) {
    connect(&chatTimer_, &QTimer::timeout, this, &LanyxService::tick);
    chatTimer_.start(kChatTickMs);
}

LanyxService::~LanyxService() = default;

void LanyxService::addSkerrit(const QString& skerritId, std::optional<NeighbourhoodSpec> spec,
                              QPointF dock) {
    Site site;
    site.hasLanyx = spec.has_value();
    // A Skerrit without a spec still gets a neighbourhood built from the default spec, but
    // hasLanyx stays false, so state and beacon ignore it. Adding an existing id replaces its site
    // completely.
    site.neighbourhood = std::make_unique<Neighbourhood>(spec.value_or(NeighbourhoodSpec{}), dock);
    sites_[skerritId] = std::move(site);
}

Neighbourhood* LanyxService::neighbourhood(const QString& skerritId) {
    auto it = sites_.find(skerritId);
    return it == sites_.end() ? nullptr : it->second.neighbourhood.get();
}

bool LanyxService::handles(const QString& event) {
    return event == QLatin1String("control_command") || event.startsWith(QLatin1String("lanyx:"));
}

void LanyxService::answer(const QString& cockpitId, const QString& event,
                          const QJsonValue& payload) {
    hub_.send(cockpitId, event, payload);
}

void LanyxService::later(const QString& cockpitId, int delayMs, std::function<void()> fn) {
    // The timers are owned by this service and listed per cockpit, so cockpitLeft can stop replies
    // that are still pending.
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    pending_[cockpitId].append(timer);
    connect(timer, &QTimer::timeout, this, [this, cockpitId, timer, fn = std::move(fn)] {
        auto it = pending_.find(cockpitId);
        // The fired timer is unlisted, and the cockpit's entry is erased once it is empty.
        // deleteLater is used because the timer is still emitting timeout.
        if (it != pending_.end() && it->removeOne(timer) && it->isEmpty()) pending_.erase(it);
        timer->deleteLater();
        fn();
    });
    timer->start(delayMs);
}

void LanyxService::cockpitLeft(const QString& cockpitId) {
    // take removes the cockpit's list, so callbacks of stopped timers can never run.
    for (QTimer* timer : pending_.take(cockpitId)) {
        timer->stop();
        timer->deleteLater();
    }
}

QString LanyxService::refuse(const QString& cockpitId, const QString& code,
                             const QString& targetId) {
    QJsonObject error{{"code", code}};
    if (!targetId.isEmpty()) error["target_id"] = targetId;
    answer(cockpitId, QStringLiteral("lanyx:error"), error);
    return code;
}

QJsonObject LanyxService::menuMessage(Neighbourhood& n, const QString& deviceId) const {
    QJsonObject menu = n.menu(deviceId);
    switch (faults_.menu) {
        case LanyxFaults::Menu::Normal:
            break;
        case LanyxFaults::Menu::Invalid:
            menu["protocolVersion"] = 2;
            break;
        case LanyxFaults::Menu::Deep: {
            QJsonArray items = menu.value("items").toArray();
            // The menu is wrapped from the innermost level outward, so level-1 ends up outermost.
            // With two levels the result is [level-1 → level-2 → original items].
            for (int level = kDeepMenuLevels; level >= 1; --level)
                items = QJsonArray{QJsonObject{{"id", QStringLiteral("level-%1").arg(level)},
                                               {"label", QStringLiteral("LEVEL %1").arg(level)},
                                               {"children", items}}};
            menu["items"] = items;
            break;
        }
        case LanyxFaults::Menu::WrongDevice: {
            QJsonObject device = menu.value("device").toObject();
            // The menu names a device id that differs from the requested target_id.
            device["id"] = deviceId + QStringLiteral("-X");
            menu["device"] = device;
            break;
        }
    }
    return {{"target_id", deviceId}, {"menu", menu}};
}

QString LanyxService::handle(const QString& cockpitId, const QString& skerritId,
                             const QString& event, const QJsonValue& payload) {
    auto it = sites_.find(skerritId);
    // An unknown Skerrit gets no reply event; only the returned code reports it.
    if (it == sites_.end()) return QStringLiteral("UNKNOWN SKERRIT");
    const QJsonObject o = payload.toObject();
    if (event == QLatin1String("control_command")) return scan(cockpitId, it->second, skerritId, o);
    return lanyx(cockpitId, it->second, skerritId, event, o);
}

QString LanyxService::scan(const QString& cockpitId, Site& site, const QString& skerritId,
                           const QJsonObject& o) {
    const auto result = [&](bool success, const QString& message) {
        answer(cockpitId, QStringLiteral("ble_action_result"),
               QJsonObject{{"success", success}, {"message", message}});
        // The returned string is the outcome for the caller: "ok" on success, otherwise the
        // failure message that was also sent.
        return success ? QStringLiteral("ok") : message;
    };
    if (text(o, "type") != "system" || text(o, "action") != "ble_scan")
        return result(false, QStringLiteral("UNKNOWN COMMAND"));
    if (!hub_.holdsLiveLease(cockpitId)) return result(false, QStringLiteral("NO CONTROL"));
    if (!hub_.isOnline(skerritId)) return result(false, QStringLiteral("SKERRIT OFFLINE"));
    // A silenced scan sends nothing back, not even ble_action_result.
    if (faults_.isSilent(QStringLiteral("control_command"))) return QStringLiteral("silenced");
    Neighbourhood* n = site.neighbourhood.get();
    // The roster is built when the timer fires, using the Skerrit's position at that moment rather
    // than at request time.
    later(cockpitId, n->spec().scanDelayMs, [this, cockpitId, skerritId, n] {
        const QPointF at = hub_.position(skerritId).value_or(QPointF());
        answer(cockpitId, QStringLiteral("ble_roster"), n->roster(at));
    });
    return result(true, QStringLiteral("BLE SCAN STARTED"));
}

QString LanyxService::lanyx(const QString& cockpitId, Site& site, const QString& skerritId,
                            const QString& event, const QJsonObject& o) {
    Neighbourhood& n = *site.neighbourhood;
    const QString target = text(o, "target_id");
    if (!hub_.holdsLiveLease(cockpitId)) return refuse(cockpitId, "NO CONTROL", target);
    if (!hub_.isOnline(skerritId)) return refuse(cockpitId, "SKERRIT OFFLINE", target);
    if (faults_.isSilent(event)) return QStringLiteral("silenced");
    // An injected error code refuses every request that is not silenced, once the lease and online
    // checks have passed.
    if (!faults_.errorCode.isEmpty()) return refuse(cockpitId, faults_.errorCode, target);
    const qint64 now = hub_.now();
    const QPointF at = hub_.position(skerritId).value_or(QPointF());

    // The device a request concerns must be in reach of the Skerrit.
    const auto reach = [&](const QString& deviceId) -> std::optional<QString> {
        if (deviceId.isEmpty()) return QStringLiteral("INVALID REQUEST");
        if (!n.device(deviceId)) return QStringLiteral("UNKNOWN DEVICE");
        if (!n.inReach(deviceId, at)) return QStringLiteral("OUT OF RANGE");
        return std::nullopt;
    };

    if (event == QLatin1String("lanyx:menu.get")) {
        // Reach failures are checked in order: empty id gives INVALID REQUEST, unknown device
        // gives UNKNOWN DEVICE, and a device too far away gives OUT OF RANGE.
        if (auto problem = reach(target)) return refuse(cockpitId, *problem, target);
        answer(cockpitId, QStringLiteral("lanyx:menu"), menuMessage(n, target));
        return QStringLiteral("ok");
    }
    if (event == QLatin1String("lanyx:exec")) {
        const QString item = text(o, "item_id");
        if (auto problem = reach(target)) return refuse(cockpitId, *problem, target);
        const auto outcome = n.exec(target, item, o.value("value"));
        if (const auto* r = std::get_if<Refusal>(&outcome))
            return refuse(cockpitId, r->code, target);
        const ExecOutcome& done = std::get<ExecOutcome>(outcome);
        answer(cockpitId, QStringLiteral("lanyx:result"),
               QJsonObject{{"target_id", target},
                           {"item_id", item},
                           {"success", done.success},
                           {"lines", QJsonArray::fromStringList(done.lines)}});
        // When the item changed the menu, the cockpit also receives the refreshed menu, with menu
        // faults still applied.
        if (done.menuChanged)
            answer(cockpitId, QStringLiteral("lanyx:menu.updated"), menuMessage(n, target));
        return done.success ? QStringLiteral("ok") : QStringLiteral("failed");
    }
    if (event == QLatin1String("lanyx:payment.init")) {
        const QString item = text(o, "item_id");
        if (auto problem = reach(target)) return refuse(cockpitId, *problem, target);
        const auto intent = n.createIntent(target, item, now);
        if (const auto* r = std::get_if<Refusal>(&intent))
            return refuse(cockpitId, r->code, target);
        const PaymentIntent& created = std::get<PaymentIntent>(intent);
        qCInfo(lcLanyx).noquote() << "payment intent" << created.id << "for" << target << item
                                  << created.amountCents << "cents";
        answer(cockpitId, QStringLiteral("lanyx:payment.ready"),
               QJsonObject{
                   {"target_id", target}, {"item_id", item}, {"payment_intent", created.wire()}});
        return QStringLiteral("ok");
    }
    if (event == QLatin1String("lanyx:payment.claim")) {
        const QString intentId = text(o, "payment_intent_id");
        // Claiming needs no reach check, but the menu update is sent only while the target is
        // still in reach.
        const auto claimed = n.claim(intentId, target, now);
        if (const auto* r = std::get_if<Refusal>(&claimed))
            return refuse(cockpitId, r->code, target);
        const ClaimOutcome& c = std::get<ClaimOutcome>(claimed);
        answer(cockpitId, QStringLiteral("lanyx:payment.claimed"),
               QJsonObject{
                   {"payment_intent_id", intentId}, {"success", c.success}, {"state", c.state}});
        if (c.menuChanged && n.inReach(target, at))
            answer(cockpitId, QStringLiteral("lanyx:menu.updated"), menuMessage(n, target));
        return c.state;
    }
    if (event == QLatin1String("lanyx:request")) {
        const QString device = text(o, "target_device_id");
        if (auto problem = reach(device)) return refuse(cockpitId, *problem, device);
        // The request targets target_device_id instead of target_id, and its kind defaults to
        // "chat".
        const auto hailed = n.hail(device, o.value("kind").toString(QStringLiteral("chat")));
        if (const auto* r = std::get_if<Refusal>(&hailed))
            return refuse(cockpitId, r->code, device);
        const Hail h = std::get<Hail>(hailed);
        answer(cockpitId, QStringLiteral("lanyx:request.sent"),
               QJsonObject{{"request_id", h.requestId}, {"target_device_id", device}});
        // Whether the device accepts is decided by the Hail value; its resolution is delivered
        // after delayMs, unless the cockpit leaves first.
        later(cockpitId, h.delayMs, [this, cockpitId, h] {
            answer(cockpitId, QStringLiteral("lanyx:request.resolved"),
                   QJsonObject{{"request_id", h.requestId}, {"accepted", h.accepts}});
        });
        return h.requestId;
    }
    if (event == QLatin1String("lanyx:request.respond")) {
        const QString requestId = text(o, "request_id");
        // No target is passed, so this refusal carries no target_id.
        if (!o.value("accepted").isBool()) return refuse(cockpitId, "INVALID REQUEST");
        const auto status = n.respond(requestId, cockpitId, o.value("accepted").toBool(), now);
        if (const auto* r = std::get_if<Refusal>(&status)) return refuse(cockpitId, r->code);
        answer(cockpitId, QStringLiteral("lanyx:request.ack"),
               QJsonObject{{"request_id", requestId}, {"status", std::get<QString>(status)}});
        return std::get<QString>(status);
    }
    return refuse(cockpitId, "UNSUPPORTED REQUEST", target);
}

std::optional<bool> LanyxService::beacon(const QString& skerritId) const {
    auto it = sites_.find(skerritId);
    if (it == sites_.end() || !it->second.hasLanyx) return std::nullopt;
    // Returns nullopt for unknown Skerrits and for sites that have no Lanyx spec.
    return it->second.neighbourhood->beacon();
}

bool LanyxService::setBeacon(const QString& skerritId, bool advertising) {
    auto it = sites_.find(skerritId);
    if (it == sites_.end()) return false;
    it->second.hasLanyx = true;
    it->second.neighbourhood->setBeacon(advertising);
    return true;
}

LanyxService::ChatStart LanyxService::startChat(const QString& skerritId, const QString& senderId) {
    auto it = sites_.find(skerritId);
    if (it == sites_.end()) return {{}, QStringLiteral("no such Skerrit")};
    Neighbourhood& n = *it->second.neighbourhood;
    QString sender = senderId;
    // With no sender given, the first device in the spec is used. A spec without devices then
    // fails the check below.
    if (sender.isEmpty() && !n.spec().devices.isEmpty()) sender = n.spec().devices.first().id;
    if (sender.isEmpty() || !n.device(sender))
        return {{}, QStringLiteral("the sender must be a device near the Skerrit")};
    const auto cockpit = hub_.controller(skerritId);
    // A chat can only be opened when the Skerrit has a controller and that cockpit's lease is
    // still live.
    if (!cockpit || !hub_.holdsLiveLease(*cockpit))
        return {{}, QStringLiteral("no cockpit holds a live lease at ") + skerritId};
    const Chat chat = n.openChat(sender, *cockpit, hub_.now());
    qCInfo(lcLanyx).noquote() << "chat request" << chat.requestId << "from" << sender << "to"
                              << *cockpit;
    answer(*cockpit, QStringLiteral("lanyx:request.incoming"),
           QJsonObject{
               {"request_id", chat.requestId}, {"sender_device_id", sender}, {"kind", "chat"}});
    return {chat.requestId, {}};
}

std::optional<QString> LanyxService::pay(const QString& intentId) {
    // The first site whose neighbourhood knows the intent decides the result; intent ids are
    // looked up across all sites.
    for (auto& [id, site] : sites_) {
        if (!site.neighbourhood->intent(intentId)) continue;
        if (auto refusal = site.neighbourhood->pay(intentId, hub_.now())) return refusal->code;
        qCInfo(lcLanyx).noquote() << "payment intent" << intentId << "paid";
        return std::nullopt;
    }
    return QStringLiteral("UNKNOWN PAYMENT");
}

void LanyxService::tick() {
    const qint64 now = hub_.now();
    for (auto& [skerritId, site] : sites_) {
        const auto& chat = site.neighbourhood->spec().chat;
        if (!chat) continue;
        const QString controller = hub_.controller(skerritId).value_or(QString());
        // A change of controller, including a change to none, restarts the waiting period and
        // allows one more chat.
        if (controller != site.controller) {
            site.controller = controller;
            site.controlSinceMs = now;
            site.chatSent = false;
        }
        if (controller.isEmpty() || site.chatSent) continue;
        // For example, with afterSeconds 30 the chat goes out on the first tick at least 30000 ms
        // after the controller took over.
        if (now - site.controlSinceMs < qint64(chat->afterSeconds) * 1000) continue;
        if (!hub_.holdsLiveLease(controller)) continue;
        // chatSent is set before startChat and its result is ignored, so a failed attempt is not
        // retried until the controller changes.
        site.chatSent = true;
        startChat(skerritId, chat->from);
    }
}

QJsonObject LanyxService::state() const {
    const qint64 now = hub_.now();
    QJsonObject skerrits;
    for (const auto& [skerritId, site] : sites_) {
        // Only sites with Lanyx are reported. Device rssi and reach are computed from the
        // Skerrit's current position, or the origin when no position is known.
        if (!site.hasLanyx) continue;
        const Neighbourhood& n = *site.neighbourhood;
        const QPointF at = hub_.position(skerritId).value_or(QPointF());
        QJsonArray devices;
        for (const DeviceSpec& d : n.spec().devices)
            devices.append(QJsonObject{{"id", d.id},
                                       {"name", d.name},
                                       {"rssi", n.rssi(d, at)},
                                       {"in_reach", n.inReach(d.id, at)}});
        skerrits[skerritId] = QJsonObject{{"beacon", n.beacon()},
                                          {"devices", devices},
                                          {"payments", n.describePayments(now)},
                                          {"chats", n.describeChats(now)}};
    }
    return {{"skerrits", skerrits}, {"faults", faults_.toJson()}};
}

}  // namespace sim::lanyx
