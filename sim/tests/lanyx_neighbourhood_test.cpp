// The simulated Lanyx neighbourhood: scenario rules, signal by distance, menus and what their
// items do, payments, hails and chat requests.

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "lanyx/neighbourhood.h"
#include "lanyx/neighbourhood_scenario.h"

using namespace sim::lanyx;

namespace {

// Milliseconds since the epoch, fixed so the expiry checks do not depend on the clock.
constexpr qint64 kNow = 1'797'000'000'000;

// Parses the fixture text to an array or an object; text that fails to parse gives an empty
// object.
QJsonValue json(const char* text) {
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(text));
    return doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object());
}

// ksk-1 stands 2 m from the dock and its hails decline after 800 ms. Its nine top-level items
// cover the interaction kinds the tests use: a submenu with a toggle, number and text inputs, a
// payment, a request, two actions (one failing) and two info rows. far-1 lies 400 m from the dock.
const char* kKiosk = R"({
  "scanDelayMs": 500,
  "chat": {"from": "ksk-1", "afterSeconds": 5},
  "devices": [
    {"id": "ksk-1", "name": "QUAY KIOSK", "x": 2, "y": 0, "txPowerDbm": -45, "menuVersion": "4",
     "hail": {"answer": "decline", "delayMs": 800},
     "items": [
       {"id": "lights", "label": "Lights", "children": [
         {"id": "lamp", "label": "Lamp", "rowLabel": "TOGGLE",
          "interaction": {"kind": "toggle", "currentValue": true}}]},
       {"id": "temp", "label": "Set temp", "interaction": {"kind": "input",
          "input": {"mode": "number", "prompt": ["TEMP C"], "minValue": 16, "maxValue": 28,
                    "step": 1, "maxLength": 2}}},
       {"id": "code", "label": "Code", "interaction": {"kind": "input",
          "input": {"mode": "text", "minLength": 2, "allowedPattern": "^[A-Z]+$"}}},
       {"id": "tea", "label": "Tea", "rowLabel": "PAYMENT", "amountCents": 450,
        "interaction": {"kind": "payment"}, "paymentTtlSeconds": 60},
       {"id": "hail", "label": "Hail", "rowLabel": "REQUEST", "interaction": {"kind": "request"}},
       {"id": "ping", "label": "Ping", "rowLabel": "EXECUTION", "interaction": {"kind": "action"},
        "result": ["[OK] PONG"]},
       {"id": "jam", "label": "Jam", "interaction": {"kind": "action"}, "fails": true},
       {"id": "about", "label": "About", "rowLabel": "INFO", "details": "ONE\nTWO"},
       {"id": "status", "label": "Status", "interaction": {"kind": "info"}, "details": "UP\r\nOK"}
     ]},
    {"id": "far-1", "x": 400, "y": 0, "txPowerDbm": -60}
  ]
})";

// Parses the fixture under the $.lanyx root. If parsing fails, the error path is recorded and an
// empty spec is used so the test carries on. The dock sits at (10, 10), and device positions are
// offsets from it.
Neighbourhood kiosk() {
    auto parsed = parseNeighbourhood(json(kKiosk), "$.lanyx");
    const auto* spec = std::get_if<NeighbourhoodSpec>(&parsed);
    if (!spec) ADD_FAILURE() << std::get<SpecError>(parsed).path.toStdString();
    return Neighbourhood(spec ? *spec : NeighbourhoodSpec{}, QPointF(10, 10));
}

// Returns the accepted value, or records the refusal code as a failure and returns a default T.
template <typename T>
const T& ok(const std::variant<T, Refusal>& v) {
    if (const auto* r = std::get_if<Refusal>(&v)) ADD_FAILURE() << r->code.toStdString();
    // Static, so the returned reference stays valid after the call.
    static const T empty{};
    const T* value = std::get_if<T>(&v);
    return value ? *value : empty;
}

template <typename T>
QString refusal(const std::variant<T, Refusal>& v) {
    const auto* r = std::get_if<Refusal>(&v);
    return r ? r->code : QStringLiteral("(accepted)");
}

}  // namespace

// Each path names the offending member, with array indices. A duplicate is reported at its second
// occurrence, and item ids also clash between a parent and its child. A PAYMENT row needs
// amountCents, and chat.from must name a listed device.
TEST(LanyxSpec, RefusesBadMembersWithTheirPath) {
    struct Case {
        const char* name;
        const char* json;
        const char* path;
    };
    const Case cases[] = {
        {"unknown member", R"({"devices": [], "color": 1})", "$.lanyx.color"},
        {"device without id", R"({"devices": [{"name": "X"}]})", "$.lanyx.devices[0].id"},
        {"same device twice", R"({"devices": [{"id": "a"}, {"id": "a"}]})",
         "$.lanyx.devices[1].id"},
        {"unknown row label",
         R"({"devices": [{"id": "a", "items": [{"id": "i", "label": "I", "rowLabel": "BUY"}]}]})",
         "$.lanyx.devices[0].items[0].rowLabel"},
        {"unknown kind",
         R"({"devices": [{"id": "a", "items": [{"id": "i", "label": "I",
             "interaction": {"kind": "buy"}}]}]})",
         "$.lanyx.devices[0].items[0].interaction.kind"},
        {"input without spec",
         R"({"devices": [{"id": "a", "items": [{"id": "i", "label": "I",
             "interaction": {"kind": "input"}}]}]})",
         "$.lanyx.devices[0].items[0].interaction.input"},
        {"bad pattern",
         R"({"devices": [{"id": "a", "items": [{"id": "i", "label": "I", "interaction":
             {"kind": "input", "input": {"mode": "text", "allowedPattern": "(["}}}]}]})",
         "$.lanyx.devices[0].items[0].interaction.input.allowedPattern"},
        {"payment without amount",
         R"({"devices": [{"id": "a", "items": [{"id": "i", "label": "I", "rowLabel": "PAYMENT"}]}]})",
         "$.lanyx.devices[0].items[0].amountCents"},
        {"item id twice in one menu",
         R"({"devices": [{"id": "a", "items": [{"id": "i", "label": "I", "children":
             [{"id": "i", "label": "J"}]}]}]})",
         "$.lanyx.devices[0].items[0].children[0].id"},
        {"chat from a stranger", R"({"devices": [{"id": "a"}], "chat": {"from": "b"}})",
         "$.lanyx.chat.from"},
        {"hail answer", R"({"devices": [{"id": "a", "hail": {"answer": "maybe"}}]})",
         "$.lanyx.devices[0].hail.answer"},
    };
    for (const Case& c : cases) {
        const auto parsed = parseNeighbourhood(json(c.json), "$.lanyx");
        const auto* error = std::get_if<SpecError>(&parsed);
        ASSERT_NE(error, nullptr) << c.name;
        EXPECT_EQ(error->path.toStdString(), c.path)
            << c.name << ": " << error->message.toStdString();
    }
}

TEST(LanyxSpec, RefusesItemsBelowTheDeepestLevel) {
    QJsonObject item{{"id", "leaf"}, {"label", "LEAF"}};
    // The loop wraps the leaf nine times with l9 innermost, so the leaf sits at depth 10 and the
    // spec is refused.
    for (int level = 9; level >= 1; --level)
        item = QJsonObject{{"id", QStringLiteral("l%1").arg(level)},
                           {"label", "L"},
                           {"children", QJsonArray{item}}};
    const QJsonObject spec{
        {"devices", QJsonArray{QJsonObject{{"id", "a"}, {"items", QJsonArray{item}}}}}};
    EXPECT_TRUE(std::holds_alternative<SpecError>(parseNeighbourhood(spec, "$")));
    // One level less is fine.
    QJsonObject shallower = item["children"].toArray().first().toObject();
    const QJsonObject ok{
        {"devices", QJsonArray{QJsonObject{{"id", "a"}, {"items", QJsonArray{shallower}}}}}};
    EXPECT_TRUE(std::holds_alternative<NeighbourhoodSpec>(parseNeighbourhood(ok, "$")));
}

// With txPowerDbm -45, the reading is -52 at 2 m and -74 at 20 m, 22 dB weaker for ten times the
// distance. Readings are whole dBm.
TEST(LanyxNeighbourhood, SignalFallsWithDistanceAndFarDevicesAreNotListed) {
    Neighbourhood n = kiosk();
    const DeviceSpec* d = n.device("ksk-1");
    ASSERT_NE(d, nullptr);
    // The kiosk stands 2 m east of the dock at (10, 10).
    EXPECT_EQ(n.rssi(*d, QPointF(12, 10)), -33);  // closer than 0.3 m counts as 0.3 m
    EXPECT_EQ(n.rssi(*d, QPointF(10, 10)), -52);  // 2 m
    EXPECT_EQ(n.rssi(*d, QPointF(12, 30)), -74);  // 20 m
    // The roster lists only devices in reach, each as id, name and rssi. far-1, 400 m off, is
    // missing.
    const QJsonArray roster = n.roster(QPointF(10, 10));
    ASSERT_EQ(roster.size(), 1);
    EXPECT_EQ(roster[0].toObject(),
              (QJsonObject{{"id", "ksk-1"}, {"name", "QUAY KIOSK"}, {"rssi", -52}}));
    EXPECT_FALSE(n.inReach("far-1", QPointF(10, 10)));
    // From (380, 10), far-1 is 30 m away and in reach. From (405, 10), 5 m away, it comes first in
    // the roster.
    EXPECT_TRUE(n.inReach("far-1", QPointF(380, 10)));
    EXPECT_EQ(n.roster(QPointF(405, 10)).first().toObject().value("id").toString(), "far-1");
}

// The wire form drops members the console must not see: amountCents on tea and the result lines on
// ping (items[5], whose keys come back sorted). An item without rowLabel sends null. Only the nine
// top-level items are in items, and children stay nested.
TEST(LanyxNeighbourhood, MenuCarriesTheWireFormOnly) {
    Neighbourhood n = kiosk();
    const QJsonObject menu = n.menu("ksk-1");
    EXPECT_EQ(menu["protocolVersion"].toInt(), 1);
    EXPECT_EQ(menu["menuVersion"].toString(), "4");
    EXPECT_EQ(menu["device"].toObject(), (QJsonObject{{"id", "ksk-1"}, {"name", "QUAY KIOSK"}}));
    const QJsonArray items = menu["items"].toArray();
    EXPECT_EQ(items.size(), 9);
    const QJsonObject tea = items[3].toObject();
    EXPECT_FALSE(tea.contains("amountCents"));
    EXPECT_EQ(items[5].toObject().keys(), (QStringList{"id", "interaction", "label", "rowLabel"}));
    EXPECT_TRUE(items[0].toObject()["rowLabel"].isNull());
}

// A refusal covers type mismatches, unknown items, and items that are not executed on the device:
// submenus, payments and an INFO row with no interaction. Range, step, pattern and length failures
// still execute, returning success false and an [ERR] line that names the item by its upper-cased
// label. " A " counts as too short, so the input is trimmed before the minLength of 2 is checked.
// Info details split into lines on \n or \r\n.
TEST(LanyxNeighbourhood, ExecutionTable) {
    struct Case {
        const char* name;
        const char* item;
        QJsonValue value;
        const char* refusal;  // nullptr: executed
        bool success;
        QStringList lines;
    };
    const Case cases[] = {
        {"toggle off", "lamp", false, nullptr, true, {"[OK] LAMP // OFF"}},
        {"toggle needs a boolean", "lamp", 1, "INVALID VALUE", false, {}},
        {"number in range", "temp", 22, nullptr, true, {"[OK] SET TEMP // 22"}},
        {"number off the step",
         "temp",
         22.5,
         nullptr,
         false,
         {"[ERR] SET TEMP // NOT IN STEPS OF 1"}},
        {"number above", "temp", 30, nullptr, false, {"[ERR] SET TEMP // ABOVE 28"}},
        {"number as text", "temp", "22", "INVALID VALUE", false, {}},
        {"text matching", "code", "AB", nullptr, true, {"[OK] CODE // AB"}},
        {"text off pattern", "code", "ab", nullptr, false, {"[ERR] CODE // NOT ALLOWED"}},
        {"text too short", "code", " A ", nullptr, false, {"[ERR] CODE // TOO SHORT"}},
        {"action with lines", "ping", QJsonValue(), nullptr, true, {"[OK] PONG"}},
        {"failing action", "jam", QJsonValue(), nullptr, false, {"[ERR] JAM // FAILED"}},
        {"info read on the device", "status", QJsonValue(), nullptr, true, {"UP", "OK"}},
        {"info shown by the console", "about", QJsonValue(), "NOT EXECUTABLE", false, {}},
        {"action with a value", "ping", 3, "INVALID VALUE", false, {}},
        {"submenu", "lights", QJsonValue(), "NOT EXECUTABLE", false, {}},
        {"payment", "tea", QJsonValue(), "NOT EXECUTABLE", false, {}},
        {"unknown", "nope", QJsonValue(), "UNKNOWN ITEM", false, {}},
    };
    for (const Case& c : cases) {
        // A fresh neighbourhood per case keeps the toggle case from changing later ones.
        Neighbourhood n = kiosk();
        const auto outcome = n.exec("ksk-1", c.item, c.value);
        if (c.refusal) {
            EXPECT_EQ(refusal(outcome).toStdString(), c.refusal) << c.name;
            continue;
        }
        const auto* o = std::get_if<ExecOutcome>(&outcome);
        ASSERT_NE(o, nullptr) << c.name << ": " << refusal(outcome).toStdString();
        EXPECT_EQ(o->success, c.success) << c.name;
        EXPECT_EQ(o->lines, c.lines) << c.name;
    }
    Neighbourhood n = kiosk();
    EXPECT_EQ(refusal(n.exec("ghost", "ping", QJsonValue())), "UNKNOWN DEVICE");
}

// Executing a toggle stores the new value in the menu's currentValue and moves menuVersion from
// "4" to "4.1".
TEST(LanyxNeighbourhood, ToggleChangesTheMenuAndItsVersion) {
    Neighbourhood n = kiosk();
    const ExecOutcome o = ok(n.exec("ksk-1", "lamp", false));
    EXPECT_TRUE(o.menuChanged);
    const QJsonObject menu = n.menu("ksk-1");
    EXPECT_EQ(menu["menuVersion"].toString(), "4.1");
    const QJsonObject lamp = menu["items"][0]["children"][0].toObject();
    EXPECT_EQ(lamp["interaction"]["currentValue"], QJsonValue(false));
}

// An intent exists only for payment items and belongs to its device, so a claim from another
// device gets UNKNOWN PAYMENT. Expiry is paymentTtlSeconds (60) after creation, 60'000 ms past
// kNow. Claims before pay report pending, and pay returns an empty optional on success. Only the
// first claim after payment reports a menu change. At exactly creation plus 60'000 ms the intent
// is already expired for both claim and pay.
TEST(LanyxNeighbourhood, PaymentIsClaimedOnlyOncePaidAndBeforeExpiry) {
    Neighbourhood n = kiosk();
    EXPECT_EQ(refusal(n.createIntent("ksk-1", "ping", kNow)), "NOT A PAYMENT");
    const PaymentIntent intent = ok(n.createIntent("ksk-1", "tea", kNow));
    EXPECT_EQ(intent.amountCents, 450);
    EXPECT_TRUE(intent.qrPayload.startsWith("tavrune-pay:" + intent.id));
    EXPECT_EQ(intent.wire()["expiresAt"].toString(), "2026-12-11T14:41:00.000Z");

    EXPECT_EQ(ok(n.claim(intent.id, "ksk-1", kNow + 1000)).state, "pending");
    EXPECT_EQ(refusal(n.claim(intent.id, "far-1", kNow + 1000)), "UNKNOWN PAYMENT");
    EXPECT_FALSE(n.pay(intent.id, kNow + 2000).has_value());
    const ClaimOutcome claimed = ok(n.claim(intent.id, "ksk-1", kNow + 3000));
    EXPECT_TRUE(claimed.success);
    EXPECT_EQ(claimed.state, "claimed");
    EXPECT_TRUE(claimed.menuChanged);
    EXPECT_FALSE(ok(n.claim(intent.id, "ksk-1", kNow + 4000)).menuChanged);

    const PaymentIntent late = ok(n.createIntent("ksk-1", "tea", kNow));
    EXPECT_EQ(ok(n.claim(late.id, "ksk-1", kNow + 60'000)).state, "expired");
    EXPECT_EQ(n.pay(late.id, kNow + 60'000)->code, "PAYMENT EXPIRED");
    EXPECT_EQ(n.pay("nope", kNow)->code, "UNKNOWN PAYMENT");
}

// The hail follows the device's spec, declining after 800 ms, and a call request is refused. A
// chat request can be answered only by the cockpit it was opened for, and only once. An answer
// exactly kChatLifetimeMs after opening is too late.
TEST(LanyxNeighbourhood, HailsAndChatRequests) {
    Neighbourhood n = kiosk();
    const Hail h = ok(n.hail("ksk-1", "chat"));
    EXPECT_FALSE(h.accepts);
    EXPECT_EQ(h.delayMs, 800);
    EXPECT_EQ(refusal(n.hail("ksk-1", "call")), "UNSUPPORTED REQUEST");

    const Chat chat = n.openChat("ksk-1", "cockpit-a", kNow);
    EXPECT_EQ(refusal(n.respond(chat.requestId, "cockpit-b", true, kNow)), "UNKNOWN REQUEST");
    EXPECT_EQ(ok(n.respond(chat.requestId, "cockpit-a", true, kNow + 1000)), "accepted");
    EXPECT_EQ(refusal(n.respond(chat.requestId, "cockpit-a", true, kNow + 1000)),
              "UNKNOWN REQUEST");

    const Chat old = n.openChat("ksk-1", "cockpit-a", kNow);
    EXPECT_EQ(refusal(n.respond(old.requestId, "cockpit-a", false, kNow + kChatLifetimeMs)),
              "REQUEST EXPIRED");
}
