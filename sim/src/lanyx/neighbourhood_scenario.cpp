/*
 * Reads the scenario's JSON neighbourhood into a NeighbourhoodSpec, checking every member and
 * rejecting unknown ones. It also turns a menu item back into its wire JSON. Each reader throws a
 * Failure carrying the dotted, indexed path of the offending member, such as
 * `devices[1].items[0].id`. parseNeighbourhood catches that throw and returns it as a SpecError,
 * so the first problem found is the only one reported. Nesting goes parseNeighbourhood →
 * readDevice → readItem (recursively) → readInput, each wrapping its object in a Members reader.
 */
#include "lanyx/neighbourhood_scenario.h"

#include <QRegularExpression>
#include <QSet>
#include <cmath>

namespace sim::lanyx {

namespace {

const QStringList kRowLabels = {"EXECUTION", "TOGGLE", "PAYMENT", "INFO", "REQUEST"};
const QStringList kKinds = {"action", "toggle", "input", "info", "payment", "request"};

struct Failure {
    SpecError error;
};

// Thrown rather than returned so that any nested reader can abort the whole parse. Only
// parseNeighbourhood catches it.
[[noreturn]] void fail(const QString& path, const QString& message) {
    throw Failure{{path, message}};
}

// One JSON object of the scenario's neighbourhood, with readers that fail with the member's path.
class Members {
public:
    Members(const QJsonValue& value, QString path) : path_(std::move(path)) {
        if (!value.isObject()) fail(path_, QStringLiteral("must be an object"));
        object_ = value.toObject();
    }

    QString at(const QString& name) const { return path_ + '.' + name; }

    // Absent and null are treated alike throughout: a null member counts as not given.
    bool has(const QString& name) const {
        const QJsonValue v = object_.value(name);
        return !v.isUndefined() && !v.isNull();
    }

    QJsonValue raw(const QString& name) const { return object_.value(name); }

    // Any member outside the list fails, and the message lists the known members.
    void only(const QStringList& allowed) const {
        for (auto it = object_.begin(); it != object_.end(); ++it)
            if (!allowed.contains(it.key()))
                fail(at(it.key()), QStringLiteral("is not a member of this record (known: %1)")
                                       .arg(allowed.join(", ")));
    }

    // A required text must be non-blank after trimming, but it is returned untrimmed. An optional
    // text that is absent comes back empty.
    QString text(const QString& name, bool required) const {
        const QJsonValue v = object_.value(name);
        if (v.isUndefined() || v.isNull()) {
            if (required) fail(at(name), QStringLiteral("is required"));
            return {};
        }
        if (!v.isString()) fail(at(name), QStringLiteral("must be a string"));
        if (required && v.toString().trimmed().isEmpty())
            fail(at(name), QStringLiteral("must not be empty"));
        return v.toString();
    }

    std::optional<double> number(const QString& name) const {
        const QJsonValue v = object_.value(name);
        if (v.isUndefined() || v.isNull()) return std::nullopt;
        // Non-numbers and non-finite values are rejected alike.
        if (!v.isDouble() || !std::isfinite(v.toDouble()))
            fail(at(name), QStringLiteral("must be a number"));
        return v.toDouble();
    }

    std::optional<int> whole(const QString& name, int low, int high) const {
        const QJsonValue v = object_.value(name);
        if (v.isUndefined() || v.isNull()) return std::nullopt;
        const double d = v.toDouble();
        // Needs an integral JSON number within the inclusive range. A value of 2.5, or a string,
        // fails with the range in the message.
        if (!v.isDouble() || d != std::floor(d) || d < low || d > high)
            fail(at(name),
                 QStringLiteral("must be a whole number from %1 to %2").arg(low).arg(high));
        return static_cast<int>(d);
    }

    std::optional<bool> flag(const QString& name) const {
        const QJsonValue v = object_.value(name);
        if (v.isUndefined() || v.isNull()) return std::nullopt;
        if (!v.isBool()) fail(at(name), QStringLiteral("must be true or false"));
        return v.toBool();
    }

    QStringList lines(const QString& name) const {
        const QJsonValue v = object_.value(name);
        if (v.isUndefined() || v.isNull()) return {};
        if (!v.isArray()) fail(at(name), QStringLiteral("must be an array of strings"));
        QStringList out;
        for (const QJsonValue& line : v.toArray()) {
            if (!line.isString()) fail(at(name), QStringLiteral("must be an array of strings"));
            out.append(line.toString());
        }
        return out;
    }

    QJsonArray array(const QString& name, bool required) const {
        const QJsonValue v = object_.value(name);
        if (v.isUndefined() || v.isNull()) {
            if (required) fail(at(name), QStringLiteral("is required"));
            return {};
        }
        if (!v.isArray()) fail(at(name), QStringLiteral("must be an array"));
        return v.toArray();
    }

private:
    QJsonObject object_;
    QString path_;
};

QString indexed(const QString& path, qsizetype i) {
    return QStringLiteral("%1[%2]").arg(path).arg(i);
}

// Mode is required and must be number or text. The other members are optional and stay unset when
// absent.
InputSpec readInput(const QJsonValue& value, const QString& path) {
    const Members m(value, path);
    m.only({"mode", "prompt", "minValue", "maxValue", "step", "minLength", "maxLength",
            "allowedPattern"});
    InputSpec input;
    input.mode = m.text("mode", true);
    if (input.mode != "number" && input.mode != "text")
        fail(m.at("mode"), QStringLiteral("must be number or text"));
    input.prompt = m.lines("prompt");
    input.minValue = m.number("minValue");
    input.maxValue = m.number("maxValue");
    input.step = m.number("step");
    input.minLength = m.whole("minLength", 0, 1000);
    input.maxLength = m.whole("maxLength", 1, 1000);
    // The pattern must compile here, so the console's later matching never sees an invalid
    // expression.
    if (m.has("allowedPattern")) {
        const QString pattern = m.text("allowedPattern", false);
        if (!QRegularExpression(pattern).isValid())
            fail(m.at("allowedPattern"), QStringLiteral("is not a regular expression"));
        input.allowedPattern = pattern;
    }
    return input;
}

// Depth counts submenus from 0 at a device's top level, and nesting past kMaxMenuDepth fails. The
// ids set is shared across the device's whole tree, so an id may not repeat at any depth.
MenuItemSpec readItem(const QJsonValue& value, const QString& path, int depth, QSet<QString>* ids) {
    if (depth > kMaxMenuDepth)
        fail(path, QStringLiteral("stands deeper than %1 submenus").arg(kMaxMenuDepth));
    const Members m(value, path);
    m.only({"id", "label", "rowLabel", "interaction", "children", "details", "result", "fails",
            "amountCents", "paymentTtlSeconds"});
    MenuItemSpec item;
    item.id = m.text("id", true);
    if (ids->contains(item.id))
        fail(m.at("id"), QStringLiteral("\"%1\" is used twice in this menu").arg(item.id));
    ids->insert(item.id);
    item.label = m.text("label", true);
    if (m.has("rowLabel")) {
        item.rowLabel = m.text("rowLabel", false);
        if (!kRowLabels.contains(item.rowLabel))
            fail(m.at("rowLabel"), QStringLiteral("must be one of %1").arg(kRowLabels.join(", ")));
    }
    // Without an interaction the item has no kind, which exec refuses as not executable.
    if (m.has("interaction")) {
        const Members i(m.raw("interaction"), m.at("interaction"));
        i.only({"kind", "currentValue", "requestKind", "input"});
        item.kind = i.text("kind", true);
        if (!kKinds.contains(item.kind))
            fail(i.at("kind"), QStringLiteral("must be one of %1").arg(kKinds.join(", ")));
        item.currentValue = i.flag("currentValue");
        // A requestKind, when given, must be a non-empty string.
        if (i.has("requestKind")) item.requestKind = i.text("requestKind", true);
        if (i.has("input")) item.input = readInput(i.raw("input"), i.at("input"));
        if (item.kind == "input" && !item.input)
            fail(i.at("input"), QStringLiteral("is required for an input item"));
        // A toggle without currentValue starts off.
        if (item.kind == "toggle" && !item.currentValue) item.currentValue = false;
    }
    if (m.has("children")) {
        // A children member marks the item as a submenu even when its array is empty; itemWire
        // then emits an empty list.
        item.hasChildren = true;
        const QJsonArray children = m.array("children", false);
        for (qsizetype c = 0; c < children.size(); ++c)
            item.children.append(
                readItem(children.at(c), indexed(m.at("children"), c), depth + 1, ids));
    }
    if (m.has("details")) item.details = m.text("details", false);
    item.resultLines = m.lines("result");
    item.fails = m.flag("fails").value_or(false);
    item.amountCents = m.whole("amountCents", 0, 100'000'000).value_or(0);
    // A payment lasts 600 seconds unless paymentTtlSeconds says otherwise (1 to 86400).
    item.paymentTtlSeconds = m.whole("paymentTtlSeconds", 1, 86'400).value_or(600);
    // A payment row must state its amount explicitly, even when that amount is 0.
    if (item.rowLabel == "PAYMENT" && !m.has("amountCents"))
        fail(m.at("amountCents"), QStringLiteral("is required for a payment item"));
    return item;
}

DeviceSpec readDevice(const QJsonValue& value, const QString& path) {
    const Members m(value, path);
    m.only({"id", "name", "x", "y", "txPowerDbm", "menuVersion", "items", "hail"});
    DeviceSpec device;
    device.id = m.text("id", true);
    device.name = m.text("name", false);
    device.offset = QPointF(m.number("x").value_or(0), m.number("y").value_or(0));
    // Transmit power defaults to −45 dBm and must lie from −100 to 10.
    device.txPowerDbm = m.number("txPowerDbm").value_or(-45);
    if (device.txPowerDbm < -100 || device.txPowerDbm > 10)
        fail(m.at("txPowerDbm"), QStringLiteral("must be from -100 to 10"));
    // Without menuVersion the DeviceSpec's own default is kept.
    if (m.has("menuVersion")) device.menuVersion = m.text("menuVersion", true);
    // Each device gets its own id set, so item ids need only be unique within one device.
    QSet<QString> ids;
    const QJsonArray items = m.array("items", false);
    for (qsizetype i = 0; i < items.size(); ++i)
        device.items.append(readItem(items.at(i), indexed(m.at("items"), i), 0, &ids));
    if (m.has("hail")) {
        const Members h(m.raw("hail"), m.at("hail"));
        h.only({"answer", "delayMs"});
        const QString answer = h.text("answer", false);
        if (!answer.isEmpty() && answer != "accept" && answer != "decline")
            fail(h.at("answer"), QStringLiteral("must be accept or decline"));
        // An absent or empty answer means the device accepts hails. The delay keeps the spec
        // default unless it is given.
        device.hail.accepts = answer != "decline";
        device.hail.delayMs = h.whole("delayMs", 0, 600'000).value_or(device.hail.delayMs);
    }
    return device;
}

}  // namespace

std::variant<NeighbourhoodSpec, SpecError> parseNeighbourhood(const QJsonValue& value,
                                                              const QString& path) {
    try {
        const Members m(value, path);
        m.only({"beacon", "scanDelayMs", "chat", "devices"});
        NeighbourhoodSpec spec;
        // The beacon advertises unless the scenario turns it off.
        spec.beacon = m.flag("beacon").value_or(true);
        spec.scanDelayMs = m.whole("scanDelayMs", 0, 60'000).value_or(spec.scanDelayMs);
        QSet<QString> deviceIds;
        const QJsonArray devices = m.array("devices", false);
        for (qsizetype i = 0; i < devices.size(); ++i) {
            DeviceSpec device = readDevice(devices.at(i), indexed(m.at("devices"), i));
            if (deviceIds.contains(device.id))
                fail(indexed(m.at("devices"), i) + ".id",
                     QStringLiteral("\"%1\" is used twice").arg(device.id));
            deviceIds.insert(device.id);
            spec.devices.append(std::move(device));
        }
        // Chat is read after all devices, so `from` may name a device wherever it stands in the
        // array.
        if (m.has("chat")) {
            const Members c(m.raw("chat"), m.at("chat"));
            c.only({"from", "afterSeconds"});
            ChatSpec chat;
            chat.from = c.text("from", true);
            if (!deviceIds.contains(chat.from))
                fail(c.at("from"), QStringLiteral("must name one of the devices"));
            // Without afterSeconds the chat is due at once.
            chat.afterSeconds = c.whole("afterSeconds", 0, 86'400).value_or(0);
            spec.chat = chat;
        }
        return spec;
    } catch (const Failure& failure) {
        return failure.error;
    }
}

QJsonObject itemWire(const MenuItemSpec& item) {
    // An item without a rowLabel carries an explicit null rather than omitting the member.
    QJsonObject o{{"id", item.id},
                  {"label", item.label},
                  {"rowLabel", item.rowLabel.isEmpty() ? QJsonValue() : QJsonValue(item.rowLabel)}};
    // The interaction object appears only for items with a kind, and it carries only the members
    // that were set.
    if (!item.kind.isEmpty()) {
        QJsonObject interaction{{"kind", item.kind}};
        if (item.currentValue) interaction["currentValue"] = *item.currentValue;
        if (item.requestKind) interaction["requestKind"] = *item.requestKind;
        if (item.input) {
            const InputSpec& in = *item.input;
            // The prompt is always sent, as an empty array when the scenario gave none.
            QJsonObject input{{"mode", in.mode}, {"prompt", QJsonArray::fromStringList(in.prompt)}};
            if (in.minValue) input["minValue"] = *in.minValue;
            if (in.maxValue) input["maxValue"] = *in.maxValue;
            if (in.step) input["step"] = *in.step;
            if (in.minLength) input["minLength"] = *in.minLength;
            if (in.maxLength) input["maxLength"] = *in.maxLength;
            if (in.allowedPattern) input["allowedPattern"] = *in.allowedPattern;
            interaction["input"] = input;
        }
        o["interaction"] = interaction;
    }
    // Children go out in wire form at every depth, ordered as in the scenario.
    if (item.hasChildren) {
        QJsonArray children;
        for (const MenuItemSpec& child : item.children) children.append(itemWire(child));
        o["children"] = children;
    }
    if (item.details) o["details"] = *item.details;
    return o;
}

}  // namespace sim::lanyx
