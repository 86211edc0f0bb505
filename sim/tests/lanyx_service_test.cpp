// The hub's Lanyx service against a fake hub: what a cockpit with and without a live lease gets
// back for each request, delayed answers, faults and the scenario's chat request.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>

#include "lanyx/lanyx_service.h"

using namespace sim::lanyx;

namespace {

// One record per hub send; a payload is kept both as object and as array because events carry
// either, and QJsonValue gives an empty object or array for the other shape.
struct Sent {
    QString cockpit;
    QString event;
    QJsonObject payload;
    QJsonArray list;
};

// Stands in for the hub with public fields the tests change directly: clock feeds now(), live
// decides who holds a lease, holder is the controller (empty means none), and online and at are
// answered the same whatever cockpit or device is asked about.
class FakeHub : public HubAccess {
public:
    // Milliseconds, as the chat test shows: the scenario's afterSeconds 2 fires at +1999 +1, not
    // at +1999.
    qint64 clock = 1'797'000'000'000;
    // Only c1 holds a lease at the start; tests clear the set to refuse everything or insert c2 to
    // let a second cockpit in.
    QSet<QString> live{"c1"};
    QString holder = "c1";
    bool online = true;
    QPointF at{0, 0};
    // Every send in order, read back through events() and last().
    QList<Sent> sent;

    qint64 now() const override { return clock; }
    bool holdsLiveLease(const QString& cockpit) const override { return live.contains(cockpit); }
    std::optional<QString> controller(const QString&) const override {
        return holder.isEmpty() ? std::nullopt : std::optional<QString>(holder);
    }
    bool isOnline(const QString&) const override { return online; }
    std::optional<QPointF> position(const QString&) const override { return at; }
    void send(const QString& cockpit, const QString& event, const QJsonValue& payload) override {
        sent.append({cockpit, event, payload.toObject(), payload.toArray()});
    }

    // Event names in send order, so a test can compare the whole sequence or a tail of it with
    // mid().
    QStringList events() const {
        QStringList out;
        for (const Sent& s : sent) out.append(s.event);
        return out;
    }
    // Scans from the newest send backwards so repeated events give the latest one; returns nullptr
    // when the event was never sent, which until() polls for.
    const Sent* last(const QString& event) const {
        for (auto it = sent.rbegin(); it != sent.rend(); ++it)
            if (it->event == event) return &*it;
        return nullptr;
    }
};

// Runs the event loop until `done` holds (or five seconds pass).
template <typename F>
bool until(F done) {
    // Each pass lets queued events run for up to 10 ms so the service's timers (scan delay 30 ms,
    // hail delay 20 ms) can fire; done() is asked once more after the loop so a timeout reports
    // false.
    QDeadlineTimer deadline(5000);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

// One neighbourhood: ksk-1 at x=3 with a toggle, a payment row of 450 cents and a request item,
// and far at x=5000; std::get throws if parsing returned the other alternative, so a bad spec
// stops the test at once.
NeighbourhoodSpec spec() {
    const auto doc = QJsonDocument::fromJson(R"({
      "scanDelayMs": 30,
      "chat": {"from": "ksk-1", "afterSeconds": 2},
      "devices": [
        {"id": "ksk-1", "name": "KIOSK", "x": 3, "hail": {"answer": "accept", "delayMs": 20},
         "items": [
           {"id": "lamp", "label": "Lamp", "interaction": {"kind": "toggle", "currentValue": false}},
           {"id": "tea", "label": "Tea", "rowLabel": "PAYMENT", "amountCents": 450},
           {"id": "hail", "label": "Hail", "interaction": {"kind": "request"}}
         ]},
        {"id": "far", "x": 5000}
      ]})");
    return std::get<NeighbourhoodSpec>(parseNeighbourhood(doc.object(), "$"));
}

// hub is declared before service so it is built first, as the service is constructed from it; the
// Skerrit SKR-1 starts at the origin and send() defaults to cockpit c1.
struct Fixture {
    FakeHub hub;
    LanyxService service{hub};
    Fixture() { service.addSkerrit("SKR-1", spec(), QPointF(0, 0)); }
    QString send(const QString& event, const QJsonValue& payload, const QString& cockpit = "c1") {
        return service.handle(cockpit, "SKR-1", event, payload);
    }
};

// The control command that starts a BLE scan.
const QJsonObject kScan{{"type", "system"}, {"action", "ble_scan"}};

}  // namespace

// The scan is confirmed synchronously, while the roster only comes after scanDelayMs, so exactly
// one event exists right after the call.
TEST(LanyxService, ScanConfirmsAtOnceAndListsDevicesInReachAfterTheDelay) {
    Fixture f;
    EXPECT_EQ(f.send("control_command", kScan), "ok");
    ASSERT_EQ(f.hub.events(), QStringList{"ble_action_result"});
    EXPECT_EQ(f.hub.sent[0].payload,
              (QJsonObject{{"success", true}, {"message", "BLE SCAN STARTED"}}));
    // The Skerrit moves before the answer: the roster is heard where it then stands.
    f.hub.at = QPointF(3, 0);
    // The hub now reports (3,0), so ksk-1 is at distance 0 and far at 4997; only ksk-1 is heard,
    // with the rssi the service gives at that spot.
    ASSERT_TRUE(until([&] { return f.hub.last("ble_roster") != nullptr; }));
    const QJsonArray roster = f.hub.last("ble_roster")->list;
    ASSERT_EQ(roster.size(), 1);
    EXPECT_EQ(roster[0].toObject()["id"].toString(), "ksk-1");
    EXPECT_EQ(roster[0].toObject()["rssi"].toInt(), -33);
}

// Each request runs on a fresh fixture with the lease set emptied while holder is still c1, so the
// refusal rests on the lease, not on who controls.
TEST(LanyxService, EveryRequestNeedsALiveLease) {
    struct Case {
        const char* event;
        QJsonObject payload;
        const char* answer;
    };
    const Case cases[] = {
        {"control_command", kScan, "ble_action_result"},
        {"lanyx:menu.get", {{"target_id", "ksk-1"}}, "lanyx:error"},
        {"lanyx:exec",
         {{"target_id", "ksk-1"}, {"item_id", "lamp"}, {"value", true}},
         "lanyx:error"},
        {"lanyx:payment.init", {{"target_id", "ksk-1"}, {"item_id", "tea"}}, "lanyx:error"},
        {"lanyx:request", {{"target_device_id", "ksk-1"}, {"kind", "chat"}}, "lanyx:error"},
        {"lanyx:request.respond", {{"request_id", "chat-0001"}, {"accepted", true}}, "lanyx:error"},
    };
    for (const Case& c : cases) {
        Fixture f;
        // The cockpit is still the controller here; only its live lease is taken away.
        f.hub.live.clear();
        EXPECT_EQ(f.send(c.event, c.payload), "NO CONTROL") << c.event;
        ASSERT_EQ(f.hub.events(), QStringList{c.answer}) << c.event;
        const QJsonObject answer = f.hub.sent[0].payload;
        // The scan refuses in ble_action_result form (success false with a message); the lanyx
        // events refuse through a code member, so either shape is accepted.
        EXPECT_TRUE(answer == QJsonObject({{"success", false}, {"message", "NO CONTROL"}}) ||
                    answer.value("code").toString() == "NO CONTROL")
            << c.event;
        // Nothing happened: the lamp is still off.
        const QJsonObject menu = f.service.neighbourhood("SKR-1")->menu("ksk-1");
        // items[0] is the lamp; its currentValue staying false shows the refused exec changed
        // nothing.
        EXPECT_EQ(menu["items"][0]["interaction"]["currentValue"], QJsonValue(false)) << c.event;
    }
}

TEST(LanyxService, ToggleAnswersThenPushesTheChangedMenu) {
    Fixture f;
    // The menu request comes first so mid(1) can skip its reply and check only what exec sends.
    f.send("lanyx:menu.get", QJsonObject{{"target_id", "ksk-1"}});
    EXPECT_EQ(f.hub.last("lanyx:menu")->payload["menu"]["device"]["id"].toString(), "ksk-1");
    f.send("lanyx:exec", QJsonObject{{"target_id", "ksk-1"}, {"item_id", "lamp"}, {"value", true}});
    // The result is sent before the pushed menu update, in that order.
    EXPECT_EQ(f.hub.events().mid(1), (QStringList{"lanyx:result", "lanyx:menu.updated"}));
    EXPECT_EQ(f.hub.last("lanyx:result")->payload,
              (QJsonObject{{"target_id", "ksk-1"},
                           {"item_id", "lamp"},
                           {"success", true},
                           {"lines", QJsonArray{"[OK] LAMP // ON"}}}));
    const QJsonObject updated = f.hub.last("lanyx:menu.updated")->payload;
    EXPECT_EQ(updated["menu"]["items"][0]["interaction"]["currentValue"], QJsonValue(true));
}

// far is known but out of reach from the origin, ghost is not in the spec; the two refusals carry
// different codes.
TEST(LanyxService, RequestsForDevicesOutOfReachOrUnknownAreRefused) {
    Fixture f;
    EXPECT_EQ(f.send("lanyx:menu.get", QJsonObject{{"target_id", "far"}}), "OUT OF RANGE");
    EXPECT_EQ(f.send("lanyx:menu.get", QJsonObject{{"target_id", "ghost"}}), "UNKNOWN DEVICE");
    // The error names the device that was asked for.
    EXPECT_EQ(f.hub.last("lanyx:error")->payload,
              (QJsonObject{{"code", "UNKNOWN DEVICE"}, {"target_id", "ghost"}}));
}

// The intent's amount comes from the tea row's amountCents; a claim before payment answers pending
// and changes nothing.
TEST(LanyxService, PaymentIsClaimedOnceItWasPaidFromOutside) {
    Fixture f;
    f.send("lanyx:payment.init", QJsonObject{{"target_id", "ksk-1"}, {"item_id", "tea"}});
    const QJsonObject intent =
        f.hub.last("lanyx:payment.ready")->payload["payment_intent"].toObject();
    const QString id = intent["id"].toString();
    EXPECT_EQ(intent["amountCents"].toInt(), 450);
    const QJsonObject claim{{"payment_intent_id", id}, {"target_id", "ksk-1"}};
    EXPECT_EQ(f.send("lanyx:payment.claim", claim), "pending");
    // pay() answers an error text for an unknown intent and nullopt on success, standing for
    // payment made outside the cockpit.
    EXPECT_EQ(f.service.pay("nope"), QStringLiteral("UNKNOWN PAYMENT"));
    EXPECT_EQ(f.service.pay(id), std::nullopt);
    EXPECT_EQ(f.send("lanyx:payment.claim", claim), "claimed");
    EXPECT_EQ(f.hub.last("lanyx:payment.claimed")->payload,
              (QJsonObject{{"payment_intent_id", id}, {"success", true}, {"state", "claimed"}}));
    // A claimed payment ends with a menu push, after the claimed event.
    EXPECT_EQ(f.hub.events().last(), "lanyx:menu.updated");
}

TEST(LanyxService, HailIsSentThenResolved) {
    Fixture f;
    // handle() returns the new request id, which the sent and resolved events both carry.
    const QString id =
        f.send("lanyx:request", QJsonObject{{"target_device_id", "ksk-1"}, {"kind", "chat"}});
    EXPECT_EQ(f.hub.last("lanyx:request.sent")->payload,
              (QJsonObject{{"request_id", id}, {"target_device_id", "ksk-1"}}));
    // ksk-1's hail answers accept after delayMs 20, so resolution needs the event loop.
    ASSERT_TRUE(until([&] { return f.hub.last("lanyx:request.resolved") != nullptr; }));
    EXPECT_EQ(f.hub.last("lanyx:request.resolved")->payload,
              (QJsonObject{{"request_id", id}, {"accepted", true}}));
}

// c1 starts a scan and a hail, then leaves before either delay runs out; their queued answers must
// not reach anyone.
TEST(LanyxService, DelayedAnswersDieWithTheirCockpit) {
    Fixture f;
    f.send("control_command", kScan);
    f.send("lanyx:request", QJsonObject{{"target_device_id", "ksk-1"}, {"kind", "chat"}});
    f.service.cockpitLeft("c1");
    // A later request of another cockpit is answered; the dropped ones never are.
    f.hub.live.insert("c2");
    f.send("control_command", kScan, "c2");
    ASSERT_TRUE(until([&] { return f.hub.last("ble_roster") != nullptr; }));
    // A further 50 ms covers both the 20 ms hail and 30 ms scan delays of c1, so any answer that
    // survived the leave would show up in sent.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    for (const Sent& s : f.hub.sent) {
        if (s.event == "ble_roster" || s.event == "lanyx:request.resolved") {
            EXPECT_EQ(s.cockpit, "c2") << s.event.toStdString();
        }
    }
}

TEST(LanyxService, ScenarioChatGoesToTheControllerAfterItsDelay) {
    Fixture f;
    // The first tick sees c1 as controller at the current clock; the chat is due afterSeconds 2
    // later, that is 2000 ms.
    f.service.tick();  // c1 takes control now
    f.hub.clock += 1999;
    f.service.tick();
    EXPECT_EQ(f.hub.last("lanyx:request.incoming"), nullptr);
    f.hub.clock += 1;
    f.service.tick();
    const Sent* chat = f.hub.last("lanyx:request.incoming");
    ASSERT_NE(chat, nullptr);
    EXPECT_EQ(chat->cockpit, "c1");
    EXPECT_EQ(chat->payload["sender_device_id"].toString(), "ksk-1");
    EXPECT_EQ(chat->payload["kind"].toString(), "chat");
    // Only once per holding.
    f.hub.clock += 10'000;
    f.service.tick();
    EXPECT_EQ(f.hub.events().count("lanyx:request.incoming"), 1);
    // The answer is acknowledged.
    const QString id = chat->payload["request_id"].toString();
    // Declining answers declined and is acknowledged with the same status.
    EXPECT_EQ(f.send("lanyx:request.respond", QJsonObject{{"request_id", id}, {"accepted", false}}),
              "declined");
    EXPECT_EQ(f.hub.last("lanyx:request.ack")->payload,
              (QJsonObject{{"request_id", id}, {"status", "declined"}}));
}

// Faults set through faults() change what the service answers until replaced.
TEST(LanyxService, FaultsSilenceAnswersOrBendMenus) {
    Fixture f;
    QString error;
    ASSERT_TRUE(
        f.service.faults().apply(QJsonObject{{"silence", QJsonArray{"lanyx:exec"}}}, &error));
    EXPECT_EQ(f.send("lanyx:exec",
                     QJsonObject{{"target_id", "ksk-1"}, {"item_id", "lamp"}, {"value", true}}),
              "silenced");
    // A silenced event sends nothing at all, not even a result or an error.
    EXPECT_TRUE(f.hub.sent.isEmpty());

    struct Case {
        const char* menu;
        std::function<bool(const QJsonObject&)> check;
    };
    // Each menu fault bends the next menu reply: invalid gives protocolVersion 2, wrong_device
    // appends -X to the id, deep buries the lamp under nine levels of children.
    const Case cases[] = {
        {"invalid", [](const QJsonObject& m) { return m["protocolVersion"].toInt() == 2; }},
        {"wrong_device",
         [](const QJsonObject& m) { return m["device"]["id"].toString() == "ksk-1-X"; }},
        {"deep",
         [](const QJsonObject& m) {
             QJsonValue v = m["items"];
             int depth = 0;
             // Follows the first item down while it has children; depth counts the levels and v
             // ends at the innermost items list.
             while (v.toArray().first().toObject().contains("children")) {
                 v = v.toArray().first()["children"];
                 ++depth;
             }
             return depth == 9 + 0 && v.toArray().first()["id"].toString() == "lamp";
         }},
    };
    for (const Case& c : cases) {
        // Each case applies one menu fault and checks only what that fault changes.
        ASSERT_TRUE(f.service.faults().apply(QJsonObject{{"menu", c.menu}}, &error)) << c.menu;
        f.send("lanyx:menu.get", QJsonObject{{"target_id", "ksk-1"}});
        EXPECT_TRUE(c.check(f.hub.last("lanyx:menu")->payload["menu"].toObject())) << c.menu;
    }

    ASSERT_TRUE(f.service.faults().apply(QJsonObject{{"error", "device busy"}}, &error));
    // The error fault's text comes back upper-cased as the answer code.
    EXPECT_EQ(f.send("lanyx:menu.get", QJsonObject{{"target_id", "ksk-1"}}), "DEVICE BUSY");
    // An unknown menu fault and a silence of an event this service does not handle are refused.
    EXPECT_FALSE(f.service.faults().apply(QJsonObject{{"menu", "odd"}}, &error));
    EXPECT_FALSE(
        f.service.faults().apply(QJsonObject{{"silence", QJsonArray{"video:open"}}}, &error));
    // The refused applies left the earlier error fault in place.
    EXPECT_EQ(f.service.faults().errorCode, "DEVICE BUSY");
}
