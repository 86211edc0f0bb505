#pragma once

// The Lanyx devices around one Skerrit while the simulator runs: their signal at the Skerrit's
// position, their cloud menus and what executing an item does, payment intents, hails and chat
// requests. Pure state: time comes in as service milliseconds and the owner runs the timers.

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <optional>
#include <variant>

#include "lanyx/neighbourhood_scenario.h"

namespace sim::lanyx {

// Devices weaker than this at the Skerrit are out of reach: not listed, not reachable.
constexpr int kRangeFloorDbm = -100;
constexpr qint64 kChatLifetimeMs = 60'000;

// A refusal the hub answers with `lanyx:error` (its code, upper case).
struct Refusal {
    QString code;
};

struct ExecOutcome {
    bool success = true;
    QStringList lines;
    bool menuChanged = false;  // the device's menu changed: the hub pushes it
};

struct PaymentIntent {
    QString id;
    QString deviceId;
    QString itemId;
    int amountCents = 0;
    QString qrPayload;
    qint64 expiresAtMs = 0;
    bool paid = false;
    bool claimed = false;

    QJsonObject wire() const;
    QJsonObject describe(qint64 nowMs) const;
};

struct ClaimOutcome {
    bool success = false;
    QString state;             // "claimed", "pending", "expired"
    bool menuChanged = false;  // the first claim of an intent changes the device's menu
};

struct Hail {
    QString requestId;
    QString deviceId;
    bool accepts = true;
    int delayMs = 0;
};

struct Chat {
    QString requestId;
    QString senderId;
    QString cockpit;  // the connection it was sent to
    qint64 expiresAtMs = 0;
};

class Neighbourhood {
public:
    Neighbourhood(NeighbourhoodSpec spec, QPointF dock);

    const NeighbourhoodSpec& spec() const { return spec_; }
    bool beacon() const { return beacon_; }
    void setBeacon(bool on) { beacon_ = on; }

    // Received signal strength of a device at the Skerrit's position, dBm (whole numbers).
    int rssi(const DeviceSpec& device, QPointF position) const;
    // The `ble_roster` payload: every device in reach, nearest first.
    QJsonArray roster(QPointF position) const;
    const DeviceSpec* device(const QString& id) const;
    bool inReach(const QString& id, QPointF position) const;

    // The device's cloud menu as `lanyx:menu` carries it.
    QJsonObject menu(const QString& deviceId) const;
    std::variant<ExecOutcome, Refusal> exec(const QString& deviceId, const QString& itemId,
                                            const QJsonValue& value);

    std::variant<PaymentIntent, Refusal> createIntent(const QString& deviceId,
                                                      const QString& itemId, qint64 nowMs);
    // Pays an intent from outside the console (the control endpoint).
    std::optional<Refusal> pay(const QString& intentId, qint64 nowMs);
    std::variant<ClaimOutcome, Refusal> claim(const QString& intentId, const QString& deviceId,
                                              qint64 nowMs);
    const PaymentIntent* intent(const QString& id) const;
    QJsonArray describePayments(qint64 nowMs) const;

    std::variant<Hail, Refusal> hail(const QString& deviceId, const QString& kind);

    Chat openChat(const QString& senderId, const QString& cockpit, qint64 nowMs);
    // Answers "accepted" or "declined" for the request, which is then settled.
    std::variant<QString, Refusal> respond(const QString& requestId, const QString& cockpit,
                                           bool accepted, qint64 nowMs);
    QJsonArray describeChats(qint64 nowMs) const;

private:
    MenuItemSpec* findItem(const QString& deviceId, const QString& itemId);
    QString nextId(const QString& prefix);

    NeighbourhoodSpec spec_;
    QPointF dock_;
    bool beacon_;
    QHash<QString, int> revisions_;  // by device id: menu changes so far
    QHash<QString, PaymentIntent> intents_;
    QHash<QString, Chat> chats_;
    quint64 serial_ = 0;
};

}  // namespace sim::lanyx
