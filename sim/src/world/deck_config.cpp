/*
 * Checks a deck setup JSON value member by member and builds the normalised copy that is stored.
 * The checks run in a fixed order (widgets, bindings, control_keys, shortcuts), and the first
 * failure stops everything: it writes a message prefixed with the JSON path of the offending
 * member into *error and returns nothing. On success the result always holds all four members,
 * with defaults filled in and unknown members dropped.
 */
#include "world/deck_config.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QSet>

namespace sim::world {

std::optional<QJsonObject> normaliseDeckConfig(const QJsonValue& value, QString* error) {
    // Writes "path: why" into *error and gives nullopt; error must be non-null whenever a check
    // can fail.
    const auto bad = [error](const QString& path, const QString& why) {
        *error = QStringLiteral("%1: %2").arg(path, why);
        return std::nullopt;
    };
    if (!value.isObject()) return bad("$", QStringLiteral("the setup must be a JSON object"));
    const QJsonObject config = value.toObject();

    // With widgets or widgets.servo absent the servo widget defaults to native; a non-string servo
    // reads as empty text and is refused.
    QString servo = QStringLiteral("native");
    const QJsonValue widgets = config.value("widgets");
    if (!widgets.isUndefined()) {
        if (!widgets.isObject()) return bad("$.widgets", QStringLiteral("must be an object"));
        const QJsonValue s = widgets.toObject().value("servo");
        if (!s.isUndefined()) {
            if (s.toString() != QLatin1String("native") &&
                s.toString() != QLatin1String("servo-slider"))
                return bad("$.widgets.servo", QStringLiteral("must be native or servo-slider"));
            servo = s.toString();
        }
    }

    QJsonObject bindings;
    const QJsonValue b = config.value("bindings");
    if (!b.isUndefined()) {
        if (!b.isObject()) return bad("$.bindings", QStringLiteral("must be an object"));
        const QJsonObject in = b.toObject();
        if (in.size() > kMaxBindings)
            return bad("$.bindings", QStringLiteral("at most %1 bindings").arg(kMaxBindings));
        for (auto it = in.begin(); it != in.end(); ++it) {
            const QString path = QStringLiteral("$.bindings[\"%1\"]").arg(it.key());
            // Binding keys are limited to 64 characters; the values must be non-empty strings of
            // at most kMaxProfileIdLength.
            if (it.key().isEmpty() || it.key().size() > 64)
                return bad(path, QStringLiteral("binding ids have 1 to 64 characters"));
            const QString id = it.value().toString();
            if (!it.value().isString() || id.isEmpty() || id.size() > kMaxProfileIdLength)
                return bad(path, QStringLiteral("must be a profile id of 1 to %1 characters")
                                     .arg(kMaxProfileIdLength));
            bindings.insert(it.key(), id);
        }
    }

    // control_keys is only checked to be an object; the result always carries an empty object in
    // its place.
    const QJsonValue ck = config.value("control_keys");
    if (!ck.isUndefined() && !ck.isObject())
        return bad("$.control_keys", QStringLiteral("must be an object"));

    QJsonArray shortcuts;
    const QJsonValue sc = config.value("shortcuts");
    if (!sc.isUndefined()) {
        if (!sc.isArray()) return bad("$.shortcuts", QStringLiteral("must be an array"));
        const QJsonArray in = sc.toArray();
        if (in.size() > kMaxShortcuts)
            return bad("$.shortcuts",
                       QStringLiteral("at most %1 keyboard commands").arg(kMaxShortcuts));
        // An id starts with a letter or digit, then up to 63 more letters, digits, - or _, so 1 to
        // 64 characters in all.
        static const QRegularExpression idRe(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9_-]{0,63}$"));
        // ids and keys catch duplicates across the array; each is recorded only after both of an
        // entry's checks pass.
        QSet<QString> ids, keys;
        for (int i = 0; i < in.size(); ++i) {
            const QString at = QStringLiteral("$.shortcuts[%1]").arg(i);
            if (!in[i].isObject()) return bad(at, QStringLiteral("must be an object"));
            const QJsonObject s = in[i].toObject();
            const QString id = s.value("id").toString();
            if (!idRe.match(id).hasMatch())
                return bad(at + ".id", QStringLiteral("must be 1 to 64 letters, digits, - or _"));
            if (ids.contains(id)) return bad(at + ".id", QStringLiteral("is used twice"));
            const QString key = s.value("key").toString();
            // The key must be a single character from kShortcutKeys, so "b" and "BB" are both
            // refused.
            if (key.size() != 1 || !QByteArray(kShortcutKeys).contains(key.toLatin1()))
                return bad(at + ".key",
                           QStringLiteral("must be one of %1").arg(QLatin1String(kShortcutKeys)));
            if (keys.contains(key)) return bad(at + ".key", QStringLiteral("is used twice"));
            ids.insert(id);
            keys.insert(key);
            // behavior is optional and defaults to trigger.
            const QString behavior = s.value("behavior").toString(QStringLiteral("trigger"));
            if (behavior != "trigger" && behavior != "hold" && behavior != "toggle")
                return bad(at + ".behavior", QStringLiteral("must be trigger, hold or toggle"));
            QJsonObject out{{"id", id}, {"key", key}, {"behavior", behavior}};
            // Both profile ids are optional: absent or null is stored as empty text, so every
            // output shortcut has both members.
            for (const char* name : {"profile_id", "off_profile_id"}) {
                const QJsonValue v = s.value(QLatin1String(name));
                if (!v.isUndefined() && !v.isNull() &&
                    (!v.isString() || v.toString().size() > kMaxProfileIdLength))
                    return bad(at + '.' + QLatin1String(name),
                               QStringLiteral("must be a profile id of at most %1 characters")
                                   .arg(kMaxProfileIdLength));
                out.insert(QLatin1String(name), v.toString());
            }
            const QJsonValue label = s.value("label");
            if (!label.isUndefined() && !label.isNull() &&
                (!label.isString() || label.toString().size() > kMaxLabelLength))
                return bad(
                    at + ".label",
                    QStringLiteral("must be text of at most %1 characters").arg(kMaxLabelLength));
            // As with the profile ids, a missing or null label becomes empty text.
            out.insert("label", label.toString());
            shortcuts.append(out);
        }
    }

    // The result is rebuilt from a fixed set of members, so anything not named above is left out.
    return QJsonObject{{"widgets", QJsonObject{{"servo", servo}}},
                       {"bindings", bindings},
                       {"control_keys", QJsonObject{}},
                       {"shortcuts", shortcuts}};
}

}  // namespace sim::world
