#pragma once

// The nearby Lanyx devices of one Skerrit as a scenario describes them: where each device stands
// around the Skerrit's dock, how strongly it sends, its cloud menu with the state of its toggles,
// and how it answers hails and sends chat requests.

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <optional>
#include <variant>

namespace sim::lanyx {

// The deepest level a menu item may stand at (the top level is 0).
constexpr int kMaxMenuDepth = 8;

struct InputSpec {
    QString mode;  // "number" or "text"
    QStringList prompt;
    std::optional<double> minValue;
    std::optional<double> maxValue;
    std::optional<double> step;
    std::optional<int> minLength;
    std::optional<int> maxLength;
    std::optional<QString> allowedPattern;
};

struct MenuItemSpec {
    QString id;
    QString label;
    QString rowLabel;                  // empty: none (sent as null)
    QString kind;                      // interaction kind, empty without interaction
    std::optional<bool> currentValue;  // toggles
    std::optional<QString> requestKind;
    std::optional<InputSpec> input;
    bool hasChildren = false;
    QList<MenuItemSpec> children;
    std::optional<QString> details;
    // What the simulated device does with it (never sent to the console).
    QStringList resultLines;  // lines of a successful execution
    bool fails = false;       // executions fail
    int amountCents = 0;      // payments
    int paymentTtlSeconds = 600;
};

struct HailSpec {
    bool accepts = true;
    int delayMs = 1500;
};

struct DeviceSpec {
    QString id;
    QString name;             // empty: the device advertises no name
    QPointF offset;           // metres from the Skerrit's dock
    double txPowerDbm = -45;  // signal strength at one metre
    QString menuVersion = QStringLiteral("1");
    QList<MenuItemSpec> items;
    HailSpec hail;
};

struct ChatSpec {
    QString from;          // a device id of the neighbourhood
    int afterSeconds = 0;  // after a cockpit takes control of the Skerrit
};

struct NeighbourhoodSpec {
    bool beacon = true;  // the Skerrit's own Lanyx beacon advertises
    int scanDelayMs = 1200;
    std::optional<ChatSpec> chat;
    QList<DeviceSpec> devices;
};

struct SpecError {
    QString path;
    QString message;
};

// Reads a Skerrit's `lanyx` member; every bad member is reported with its JSON path.
std::variant<NeighbourhoodSpec, SpecError> parseNeighbourhood(const QJsonValue& value,
                                                              const QString& path);

// The wire form of an item (what the console receives), without the simulator's own members.
QJsonObject itemWire(const MenuItemSpec& item);

}  // namespace sim::lanyx
