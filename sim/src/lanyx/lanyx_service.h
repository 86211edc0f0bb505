#pragma once

// The Lanyx side of the control hub: BLE scans, cloud menus and their executions, payments,
// hails and chat requests for the cockpit that holds a Skerrit, answered on that cockpit's hub
// connection. Every Lanyx event needs a live lease at the Skerrit; without one the answer is an
// error, never an effect.

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QPointF>
#include <QSet>
#include <QString>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <variant>

#include "lanyx/neighbourhood.h"

namespace sim::lanyx {

// What the Lanyx service needs of the hub it is part of.
class HubAccess {
public:
    virtual ~HubAccess() = default;
    // The hub's clock, service milliseconds.
    virtual qint64 now() const = 0;
    // The cockpit holds control of its Skerrit and its last lease has not run out.
    virtual bool holdsLiveLease(const QString& cockpitId) const = 0;
    // The cockpit that controls the Skerrit now, if any.
    virtual std::optional<QString> controller(const QString& skerritId) const = 0;
    virtual bool isOnline(const QString& skerritId) const = 0;
    // Where the Skerrit stands (metres, the yard's frame).
    virtual std::optional<QPointF> position(const QString& skerritId) const = 0;
    // Sends an event to a cockpit; nothing happens when it has gone.
    virtual void send(const QString& cockpitId, const QString& event,
                      const QJsonValue& payload) = 0;
};

struct LanyxFaults {
    enum class Menu { Normal, Invalid, Deep, WrongDevice };
    // Requests that get no answer at all (event names, or every Lanyx request with `all`).
    QSet<QString> silent;
    bool silentAll = false;
    Menu menu = Menu::Normal;
    // Answer every Lanyx request with this `lanyx:error` code instead.
    QString errorCode;

    bool isSilent(const QString& event) const { return silentAll || silent.contains(event); }
    // Applies the members given (`silence`, `menu`, `error`); false with a message otherwise.
    bool apply(const QJsonObject& body, QString* error);
    QJsonObject toJson() const;
};

class LanyxService : public QObject {
    Q_OBJECT
public:
    explicit LanyxService(HubAccess& hub, QObject* parent = nullptr);
    ~LanyxService() override;

    // A Skerrit and its neighbourhood around its dock; a Skerrit without one scans nothing and
    // reports no beacon.
    void addSkerrit(const QString& skerritId, std::optional<NeighbourhoodSpec> spec, QPointF dock);
    Neighbourhood* neighbourhood(const QString& skerritId);

    // Whether an event is the service's (`control_command` and every `lanyx:` event).
    static bool handles(const QString& event);
    // Handles an event from an authenticated cockpit of a Skerrit; answers what the Skerrit's
    // command record keeps as its result.
    QString handle(const QString& cockpitId, const QString& skerritId, const QString& event,
                   const QJsonValue& payload);
    // The cockpit has gone: its pending answers are dropped.
    void cockpitLeft(const QString& cockpitId);

    // The Skerrit's beacon as telemetry reports it; nothing for a Skerrit without Lanyx.
    std::optional<bool> beacon(const QString& skerritId) const;
    bool setBeacon(const QString& skerritId, bool advertising);
    struct ChatStart {
        QString requestId;
        QString error;  // empty when the request went out
    };
    // Sends a chat request from a device (the first of the neighbourhood when empty) to the
    // cockpit that controls the Skerrit.
    ChatStart startChat(const QString& skerritId, const QString& senderId);
    // Pays an intent of any Skerrit's neighbourhood; an error text when it cannot be paid.
    std::optional<QString> pay(const QString& intentId);

    LanyxFaults& faults() { return faults_; }
    QJsonObject state() const;

    // Sends the scenario's chat requests whose time has come (the service's own timer calls it).
    void tick();

private:
    struct Site {
        std::unique_ptr<Neighbourhood> neighbourhood;
        bool hasLanyx = false;
        // When the current controller took the Skerrit, and whether its chat has gone out.
        QString controller;
        qint64 controlSinceMs = 0;
        bool chatSent = false;
    };

    void answer(const QString& cockpitId, const QString& event, const QJsonValue& payload);
    void later(const QString& cockpitId, int delayMs, std::function<void()> fn);
    QJsonObject menuMessage(Neighbourhood& n, const QString& deviceId) const;
    QString refuse(const QString& cockpitId, const QString& code, const QString& targetId = {});
    QString scan(const QString& cockpitId, Site& site, const QString& skerritId,
                 const QJsonObject& o);
    QString lanyx(const QString& cockpitId, Site& site, const QString& skerritId,
                  const QString& event, const QJsonObject& o);

    HubAccess& hub_;
    std::map<QString, Site> sites_;  // by Skerrit id
    LanyxFaults faults_;
    // Timers of delayed answers, by cockpit: dropped with it.
    QHash<QString, QList<QTimer*>> pending_;
    QTimer chatTimer_;
};

}  // namespace sim::lanyx
