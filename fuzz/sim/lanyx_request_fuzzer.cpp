// Sequences of Lanyx requests from a cockpit (scans, menus, executions, payments, hails, chat
// answers) against the demo scenario's neighbourhood of SKR-2041. Ids the service handed out
// (devices, menu items, payment intents, requests) are fed back so that sequences reach deep
// states. Every request is answered at once; a cockpit without a live lease, or a Skerrit
// offline, gets only refusals, never an effect.

#include "fuzz_support.h"
#include "lanyx/lanyx_service.h"
#include "lanyx/neighbourhood_scenario.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

using sim::lanyx::HubAccess;
using sim::lanyx::LanyxService;
using sim::lanyx::NeighbourhoodSpec;

namespace {

// The only Skerrit and cockpit in play. FakeHub grants a lease to kCockpit alone, and its send
// requires every answer to go there.
const QString kSkerrit = QStringLiteral("SKR-2041");
const QString kCockpit = QStringLiteral("cockpit-1");

// A HubAccess whose answers come from public fields that the loop sets before each request. send
// records every event, so the loop can see exactly what one request produced.
class FakeHub : public HubAccess {
public:
    // Milliseconds. Each step adds 0 to 600000, so 32 steps move the clock at most 5.33 hours.
    qint64 clock = 1'797'000'000'000;
    bool live = true;
    bool online = true;
    QPointF at;
    QList<std::pair<QString, QJsonValue>> sent;

    qint64 now() const override { return clock; }
    bool holdsLiveLease(const QString& cockpit) const override {
        return live && cockpit == kCockpit;
    }
    // Every Skerrit is reported as controlled by kCockpit, whatever its name.
    std::optional<QString> controller(const QString&) const override { return kCockpit; }
    bool isOnline(const QString&) const override { return online; }
    std::optional<QPointF> position(const QString&) const override { return at; }
    void send(const QString& cockpit, const QString& event, const QJsonValue& payload) override {
        fuzz::require(cockpit == kCockpit, "answers go to the cockpit that asked");
        sent.append({event, payload});
    }
};

// Reads the built-in demo.json, finds the skerrit whose id is SKR-2041 and parses its "lanyx"
// member under the path "$.lanyx". The harness fails if the resource is missing, the entry is
// absent or the parse gives an error instead of a spec.
NeighbourhoodSpec demoSpec() {
    QFile file(QStringLiteral(":/sim/scenarios/demo.json"));
    fuzz::require(file.open(QIODevice::ReadOnly), "the demo scenario is built in");
    const QJsonArray skerrits = QJsonDocument::fromJson(file.readAll())["skerrits"].toArray();
    for (const QJsonValue& s : skerrits) {
        if (s["id"].toString() == kSkerrit) {
            auto parsed = sim::lanyx::parseNeighbourhood(s["lanyx"], QStringLiteral("$.lanyx"));
            fuzz::require(std::holds_alternative<NeighbourhoodSpec>(parsed),
                          "the demo neighbourhood reads");
            return std::get<NeighbourhoodSpec>(parsed);
        }
    }
    fuzz::require(false, "the demo scenario has SKR-2041");
    return {};
}

// Every "id"-like text of an answer, so that later requests can name it.
void harvest(const QJsonValue& value, QStringList* ids) {
    // Takes each string value whose key ends in "id" ("id", "item_id", "payment_intent_id", but
    // also a key like "paid"), skipping duplicates. It then recurses into every value, at any
    // depth and through arrays.
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (it.key().endsWith(QLatin1String("id")) && it.value().isString() &&
                !ids->contains(it.value().toString())) {
                ids->append(it.value().toString());
            }
            harvest(it.value(), ids);
        }
    } else if (value.isArray()) {
        for (const QJsonValue& v : value.toArray()) {
            harvest(v, ids);
        }
    }
}

// Only these two events count as answers without effect. Any other event sent while the hub
// refuses action breaks the invariant below.
bool isEffect(const QString& event) {
    return event != QLatin1String("lanyx:error") && event != QLatin1String("ble_action_result");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::silenceQtLogging();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Parsed once per process. Each input then builds a new FakeHub and LanyxService around it.
    static const NeighbourhoodSpec spec = demoSpec();
    // "lanyx:other" is an event the service is not expected to know. It must still be answered at
    // once, and with no effect when action is refused.
    static const QStringList kEvents = {
        "control_command",       "lanyx:menu.get",      "lanyx:exec",
        "lanyx:payment.init",    "lanyx:payment.claim", "lanyx:request",
        "lanyx:request.respond", "lanyx:other"};
    static const QStringList kKeys = {"target_id",        "item_id",    "payment_intent_id",
                                      "target_device_id", "request_id", "kind"};

    FuzzedDataProvider provider(data, size);
    FakeHub hub;
    LanyxService service(hub);
    service.addSkerrit(kSkerrit, spec, QPointF(0, 0));
    QStringList ids;
    // Seeded with the spec's device ids, so even the first request can name a real target.
    for (const auto& device : spec.devices) {
        ids << device.id;
    }
    QStringList events = kEvents;
    for (int step = 0; step < 32 && provider.remaining_bytes() > 0; ++step) {
        // Value 0 of 0..7 switches each condition off, so the lease is lost in one step of eight
        // and the Skerrit is offline in another, drawn independently.
        hub.live = provider.ConsumeIntegralInRange(0, 7) != 0;
        hub.online = provider.ConsumeIntegralInRange(0, 7) != 0;
        hub.at = QPointF(provider.ConsumeIntegralInRange(-60, 60),
                         provider.ConsumeIntegralInRange(-60, 60));
        hub.clock += provider.ConsumeIntegralInRange<qint64>(0, 600'000);
        const QString event =
            events[provider.ConsumeIntegralInRange<qsizetype>(0, events.size() - 1)];

        QJsonObject payload;
        // control_command always carries a ble_scan system command. Other events start from an
        // empty payload.
        if (event == QLatin1String("control_command")) {
            payload = {{"type", "system"}, {"action", "ble_scan"}};
        }
        // Keys may repeat, and a later draw overwrites an earlier value. A value is either a
        // harvested id or up to 40 arbitrary characters.
        while (provider.ConsumeBool()) {
            const QString key =
                kKeys[provider.ConsumeIntegralInRange<qsizetype>(0, kKeys.size() - 1)];
            if (!ids.isEmpty() && provider.ConsumeBool()) {
                payload[key] = ids[provider.ConsumeIntegralInRange<qsizetype>(0, ids.size() - 1)];
            } else {
                payload[key] = QString::fromStdString(provider.ConsumeRandomLengthString(40));
            }
        }
        switch (provider.ConsumeIntegralInRange(0, 3)) {
            case 0:
                payload["accepted"] = provider.ConsumeBool();
                break;
            case 1:
                // A failed parse, or JSON that is not an object, gives an empty object here.
                payload["value"] =
                    QJsonDocument::fromJson(
                        QByteArray::fromStdString(provider.ConsumeRandomLengthString(64)))
                        .object();
                break;
            case 2:
                payload["value"] = provider.ConsumeFloatingPoint<double>();
                break;
            default:
                break;
        }

        const qsizetype before = hub.sent.size();
        // Read before handle, from the same fields the hub will report during the call.
        const bool mayAct = hub.live && hub.online;
        service.handle(kCockpit, kSkerrit, event, payload);
        // Even an unknown event or a refusal must send at least one event during the call.
        fuzz::require(hub.sent.size() > before, "every request is answered at once", event);
        for (qsizetype i = before; i < hub.sent.size(); ++i) {
            const auto& [answer, body] = hub.sent[i];
            if (!mayAct) {
                fuzz::require(!isEffect(answer),
                              "no effect without a live lease at an online Skerrit", answer);
                // A scan refused without a live lease or an online Skerrit may still answer
                // ble_action_result, but only with success false.
                if (answer == QLatin1String("ble_action_result")) {
                    fuzz::require(!body[QStringLiteral("success")].toBool(),
                                  "no scan without a live lease at an online Skerrit");
                }
            }
            // Ids from every answer, refusals included, feed later steps, e.g. a payment intent id
            // reused in lanyx:payment.claim.
            harvest(body, &ids);
        }
    }
    // Runs at the end of every input, so departure is handled from whatever state the steps left.
    service.cockpitLeft(kCockpit);
    return 0;
}
