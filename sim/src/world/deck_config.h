#pragma once

// What the setup service accepts as a deck setup (`config` of a save, the wire form): widgets,
// bindings, control_keys, shortcuts. It stores a normalised copy: members in wire order,
// revision and updated_at (which only the service sets) and unknown members left out.

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <optional>

namespace sim::world {

constexpr int kMaxShortcuts = 32;
constexpr int kMaxProfileIdLength = 128;
constexpr int kMaxLabelLength = 48;
constexpr int kMaxBindings = 64;
inline constexpr char kShortcutKeys[] = "BCEFGHIJKLMNOPQRTUVXYZ0123456789";

// The normalised config, or nothing with *error naming the bad member as a JSON path
// ("$.shortcuts[2].key: ...").
std::optional<QJsonObject> normaliseDeckConfig(const QJsonValue& config, QString* error);

}  // namespace sim::world
