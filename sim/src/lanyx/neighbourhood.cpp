/*
 * Models one Skerrit's Lanyx devices as live state: signal levels from a log-distance loss around
 * the dock, menus built from the scenario spec plus a per-device revision count, item executions,
 * payment intents, hails and chat requests. exec and claim bump the revision of the device they
 * touch, and menu() folds that count into the version it reports. Intents and chats are kept by id
 * until settled, and every expiry test compares a caller-supplied clock against a stored deadline.
 * Hail and chat ids come from one shared serial.
 */
#include "lanyx/neighbourhood.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QUrl>
#include <QUuid>
#include <algorithm>
#include <cmath>

namespace sim::lanyx {

namespace {

// Free-space loss with a little clutter: 22 dB per decade of distance.
constexpr double kPathLossPerDecade = 22.0;
// Distances are clamped to this minimum so a device standing at the Skerrit never reaches
// log10(0).
constexpr double kNearestMetres = 0.3;
constexpr double kStepTolerance = 1e-8;

// Renders service milliseconds as an ISO 8601 UTC timestamp with milliseconds, as intents carry
// `expiresAt`.
QString isoUtc(qint64 ms) {
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs);
}

// Depth-first, parents before their children; returns the first item with the id, or null when no
// item at any depth has it.
MenuItemSpec* findIn(QList<MenuItemSpec>& items, const QString& id) {
    for (MenuItemSpec& item : items) {
        if (item.id == id) return &item;
        if (MenuItemSpec* found = findIn(item.children, id)) return found;
    }
    return nullptr;
}

QString formatNumber(double v) { return QString::number(v, 'g', 12); }

// Why a value does not suit an input, or nothing when it does (the console's own rules).
std::optional<QString> inputProblem(const InputSpec& in, const QJsonValue& value) {
    // Number inputs check bounds first, then steps counted from minValue (or 0). With minValue 0.5
    // and step 0.25, 1.0 gives 2 steps and passes, while 1.1 gives 2.4 and fails.
    if (in.mode == "number") {
        const double v = value.toDouble();
        if (in.minValue && v < *in.minValue) return QStringLiteral("BELOW %1").arg(*in.minValue);
        if (in.maxValue && v > *in.maxValue) return QStringLiteral("ABOVE %1").arg(*in.maxValue);
        if (in.step && *in.step > 0) {
            const double steps = (v - in.minValue.value_or(0)) / *in.step;
            if (std::abs(steps - std::round(steps)) > kStepTolerance)
                return QStringLiteral("NOT IN STEPS OF %1").arg(*in.step);
        }
        return std::nullopt;
    }
    // Length limits apply to text only. Without maxLength the limit is 18 characters.
    const QString text = value.toString();
    const qsizetype maxLength = in.maxLength.value_or(18);
    // The minimum counts the trimmed text and is never below one, so an all-blank value is always
    // too short even with minLength 0. The maximum counts the text untrimmed.
    if (text.trimmed().size() < std::max(1, in.minLength.value_or(1)))
        return QStringLiteral("TOO SHORT");
    if (text.size() > maxLength) return QStringLiteral("TOO LONG");
    if (in.allowedPattern && !QRegularExpression(*in.allowedPattern).match(text).hasMatch())
        return QStringLiteral("NOT ALLOWED");
    return std::nullopt;
}

}  // namespace

QJsonObject PaymentIntent::wire() const {
    return {{"id", id},
            {"amountCents", amountCents},
            {"qrPayload", qrPayload},
            {"expiresAt", isoUtc(expiresAtMs)}};
}

QJsonObject PaymentIntent::describe(qint64 nowMs) const {
    QJsonObject o = wire();
    o["device_id"] = deviceId;
    o["item_id"] = itemId;
    o["paid"] = paid;
    o["claimed"] = claimed;
    // A payment counts as expired from the very millisecond its deadline is reached.
    o["expired"] = nowMs >= expiresAtMs;
    return o;
}

Neighbourhood::Neighbourhood(NeighbourhoodSpec spec, QPointF dock)
    : spec_(std::move(spec)), dock_(dock), beacon_(spec_.beacon) {}

// Level is txPower − 22·log10(distance). A −45 dBm device 10 m away gives −67, and 100 m gives
// −89. At 1000 m it gives −111, below kRangeFloorDbm, so such a device drops out beyond about 316
// m.
int Neighbourhood::rssi(const DeviceSpec& device, QPointF position) const {
    const QPointF d = dock_ + device.offset - position;
    const double metres = std::max(kNearestMetres, std::hypot(d.x(), d.y()));
    return static_cast<int>(
        std::lround(device.txPowerDbm - kPathLossPerDecade * std::log10(metres)));
}

QJsonArray Neighbourhood::roster(QPointF position) const {
    QList<std::pair<int, const DeviceSpec*>> heard;
    for (const DeviceSpec& device : spec_.devices) {
        const int level = rssi(device, position);
        // Devices below the floor are left out entirely rather than listed weak.
        if (level >= kRangeFloorDbm) heard.append({level, &device});
    }
    // Strongest signal first. The stable sort keeps the spec's device order among equal levels.
    std::stable_sort(heard.begin(), heard.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    QJsonArray out;
    for (const auto& [level, device] : heard) {
        QJsonObject o{{"id", device->id}, {"rssi", level}};
        if (!device->name.isEmpty()) o["name"] = device->name;
        out.append(o);
    }
    return out;
}

const DeviceSpec* Neighbourhood::device(const QString& id) const {
    for (const DeviceSpec& device : spec_.devices)
        if (device.id == id) return &device;
    return nullptr;
}

bool Neighbourhood::inReach(const QString& id, QPointF position) const {
    const DeviceSpec* d = device(id);
    return d && rssi(*d, position) >= kRangeFloorDbm;
}

QJsonObject Neighbourhood::menu(const QString& deviceId) const {
    const DeviceSpec* d = device(deviceId);
    if (!d) return {};
    QJsonArray items;
    for (const MenuItemSpec& item : d->items) items.append(itemWire(item));
    // Each accepted toggle or first claim adds one to the revision. A device with menuVersion "2"
    // and three changes reports "2.3"; with none it reports the spec's version unchanged.
    const int revision = revisions_.value(deviceId);
    return {
        {"protocolVersion", 1},
        {"menuVersion", revision == 0 ? d->menuVersion
                                      : QStringLiteral("%1.%2").arg(d->menuVersion).arg(revision)},
        {"device", QJsonObject{{"id", d->id}, {"name", d->name.isEmpty() ? d->id : d->name}}},
        {"items", items}};
}

// Only the first device with the id is searched.
MenuItemSpec* Neighbourhood::findItem(const QString& deviceId, const QString& itemId) {
    for (DeviceSpec& device : spec_.devices)
        if (device.id == deviceId) return findIn(device.items, itemId);
    return nullptr;
}

// One serial is shared by hails and chats, so ids run hail-0001, chat-0002 and so on. The number
// is zero-padded to at least four digits.
QString Neighbourhood::nextId(const QString& prefix) {
    return QStringLiteral("%1-%2").arg(prefix).arg(++serial_, 4, 10, QLatin1Char('0'));
}

std::variant<ExecOutcome, Refusal> Neighbourhood::exec(const QString& deviceId,
                                                       const QString& itemId,
                                                       const QJsonValue& value) {
    if (!device(deviceId)) return Refusal{"UNKNOWN DEVICE"};
    MenuItemSpec* item = findItem(deviceId, itemId);
    if (!item) return Refusal{"UNKNOWN ITEM"};
    // Result lines show the item's label in upper case.
    const QString label = item->label.toUpper();
    ExecOutcome out;
    if (item->kind == "toggle") {
        if (!value.isBool()) return Refusal{"INVALID VALUE"};
        // A failing toggle keeps its value and the menu revision unchanged.
        if (item->fails) {
            out.success = false;
            out.lines = {QStringLiteral("[ERR] %1 // SWITCH FAILED").arg(label)};
            return out;
        }
        item->currentValue = value.toBool();
        ++revisions_[deviceId];
        out.menuChanged = true;
        out.lines = item->resultLines.isEmpty()
                        ? QStringList{QStringLiteral("[OK] %1 // %2")
                                          .arg(label, value.toBool() ? "ON" : "OFF")}
                        : item->resultLines;
        return out;
    }
    // An input item reports a result but never changes the menu or its own state.
    if (item->kind == "input" && item->input) {
        const bool number = item->input->mode == "number";
        // The JSON type must match the mode before any rule is checked. A wrong type is a refusal,
        // while a broken rule is an unsuccessful outcome with an [ERR] line.
        if (number ? !value.isDouble() : !value.isString()) return Refusal{"INVALID VALUE"};
        if (const auto problem = inputProblem(*item->input, value)) {
            out.success = false;
            out.lines = {QStringLiteral("[ERR] %1 // %2").arg(label, *problem)};
            return out;
        }
        const QString shown = number ? formatNumber(value.toDouble()) : value.toString();
        out.success = !item->fails;
        out.lines = item->fails ? QStringList{QStringLiteral("[ERR] %1 // REFUSED").arg(label)}
                    : item->resultLines.isEmpty()
                        ? QStringList{QStringLiteral("[OK] %1 // %2").arg(label, shown)}
                        : item->resultLines;
        return out;
    }
    if (item->kind == "action" || item->kind == "info") {
        // Action and info items take no value. Any value other than absent or null is refused.
        if (!value.isUndefined() && !value.isNull()) return Refusal{"INVALID VALUE"};
        out.success = !item->fails;
        if (item->fails)
            out.lines = {QStringLiteral("[ERR] %1 // FAILED").arg(label)};
        else if (!item->resultLines.isEmpty())
            out.lines = item->resultLines;
        else if (item->details)
            out.lines = item->details->split(QRegularExpression(QStringLiteral("\r?\n")));
        else
            out.lines = {QStringLiteral("[OK] %1").arg(label)};
        return out;
    }
    // Payment and request items, items without a kind, and input items lacking an input spec all
    // end here.
    return Refusal{"NOT EXECUTABLE"};
}

std::variant<PaymentIntent, Refusal> Neighbourhood::createIntent(const QString& deviceId,
                                                                 const QString& itemId,
                                                                 qint64 nowMs) {
    if (!device(deviceId)) return Refusal{"UNKNOWN DEVICE"};
    const MenuItemSpec* item = findItem(deviceId, itemId);
    if (!item) return Refusal{"UNKNOWN ITEM"};
    // Whether an item is a payment follows its rowLabel, not its interaction kind.
    if (item->rowLabel != "PAYMENT") return Refusal{"NOT A PAYMENT"};
    PaymentIntent intent;
    intent.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    intent.deviceId = deviceId;
    intent.itemId = itemId;
    intent.amountCents = item->amountCents;
    // The TTL is widened to 64 bits before scaling to milliseconds.
    intent.expiresAtMs = nowMs + qint64(item->paymentTtlSeconds) * 1000;
    // The device id is percent-encoded so that it cannot break the query string.
    intent.qrPayload = QStringLiteral("tavrune-pay:%1?amount=%2&currency=EUR&device=%3")
                           .arg(intent.id)
                           .arg(intent.amountCents)
                           .arg(QString::fromUtf8(QUrl::toPercentEncoding(deviceId)));
    intents_.insert(intent.id, intent);
    return intent;
}

std::optional<Refusal> Neighbourhood::pay(const QString& intentId, qint64 nowMs) {
    auto it = intents_.find(intentId);
    if (it == intents_.end()) return Refusal{"UNKNOWN PAYMENT"};
    // Paying again before expiry succeeds and changes nothing. Once the deadline is reached,
    // payment is refused even if the intent was paid before.
    if (nowMs >= it->expiresAtMs) return Refusal{"PAYMENT EXPIRED"};
    it->paid = true;
    return std::nullopt;
}

std::variant<ClaimOutcome, Refusal> Neighbourhood::claim(const QString& intentId,
                                                         const QString& deviceId, qint64 nowMs) {
    auto it = intents_.find(intentId);
    // An intent claimed for another device is answered as if it did not exist.
    if (it == intents_.end() || it->deviceId != deviceId) return Refusal{"UNKNOWN PAYMENT"};
    // Repeat claims succeed without another menu change, so only the first claim bumps the
    // revision.
    if (it->claimed) return ClaimOutcome{true, QStringLiteral("claimed"), false};
    // Paid is tested before expiry, so an intent paid in time can still be claimed after its
    // deadline.
    if (it->paid) {
        it->claimed = true;
        ++revisions_[deviceId];
        return ClaimOutcome{true, QStringLiteral("claimed"), true};
    }
    if (nowMs >= it->expiresAtMs) return ClaimOutcome{false, QStringLiteral("expired")};
    return ClaimOutcome{false, QStringLiteral("pending")};
}

const PaymentIntent* Neighbourhood::intent(const QString& id) const {
    auto it = intents_.constFind(id);
    return it == intents_.constEnd() ? nullptr : &*it;
}

QJsonArray Neighbourhood::describePayments(qint64 nowMs) const {
    QJsonArray out;
    for (const PaymentIntent& p : intents_) out.append(p.describe(nowMs));
    return out;
}

std::variant<Hail, Refusal> Neighbourhood::hail(const QString& deviceId, const QString& kind) {
    const DeviceSpec* d = device(deviceId);
    if (!d) return Refusal{"UNKNOWN DEVICE"};
    if (kind != "chat") return Refusal{"UNSUPPORTED REQUEST"};
    return Hail{nextId("hail"), deviceId, d->hail.accepts, d->hail.delayMs};
}

Chat Neighbourhood::openChat(const QString& senderId, const QString& cockpit, qint64 nowMs) {
    Chat chat{nextId("chat"), senderId, cockpit, nowMs + kChatLifetimeMs};
    chats_.insert(chat.requestId, chat);
    return chat;
}

std::variant<QString, Refusal> Neighbourhood::respond(const QString& requestId,
                                                      const QString& cockpit, bool accepted,
                                                      qint64 nowMs) {
    // A response from another cockpit leaves the request in place.
    auto it = chats_.find(requestId);
    if (it == chats_.end() || it->cockpit != cockpit) return Refusal{"UNKNOWN REQUEST"};
    const bool expired = nowMs >= it->expiresAtMs;
    // The request is removed before the expiry check, so a late answer settles it as well as being
    // refused.
    chats_.erase(it);
    if (expired) return Refusal{"REQUEST EXPIRED"};
    return accepted ? QStringLiteral("accepted") : QStringLiteral("declined");
}

QJsonArray Neighbourhood::describeChats(qint64 nowMs) const {
    QJsonArray out;
    for (const Chat& c : chats_)
        out.append(QJsonObject{{"request_id", c.requestId},
                               {"sender_device_id", c.senderId},
                               {"cockpit", c.cockpit},
                               {"expired", nowMs >= c.expiresAtMs}});
    return out;
}

}  // namespace sim::lanyx
