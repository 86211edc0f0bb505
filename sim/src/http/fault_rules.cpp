/*
 * Parses, stores and applies HTTP fault rules. fromSpec() turns a command-line spec into the JSON
 * form that fromJson() validates. FaultRules keeps the rules in insertion order under ids it
 * assigns. take() gives a request the first matching rule and counts down that rule's remaining
 * uses.
 */
#include "http/fault_rules.h"

#include <QStringList>

#include "http/whole_number.h"

namespace sim::http {

bool FaultRule::matches(const QByteArray& requestMethod, const QString& requestPath) const {
    // Method comparison is exact. fromJson upper-cases the rule's method, so the request method
    // must be upper-case to match.
    if (method != "*" && method != requestMethod) return false;
    if (path.endsWith('*')) return requestPath.startsWith(path.left(path.size() - 1));
    return requestPath == path;
}

QJsonObject FaultRule::toJson() const {
    QJsonObject o{{"id", id},          {"method", QString::fromLatin1(method)},
                  {"path", path},      {"malformed", malformed},
                  {"drop", drop},      {"delay_ms", delayMs},
                  {"times", remaining}};
    // status 0 means no status override, so it is left out of the JSON.
    if (status) o.insert("status", status);
    return o;
}

std::optional<FaultRule> FaultRule::fromJson(const QJsonObject& o, QString* error) {
    FaultRule rule;
    const QJsonValue method = o.value("method");
    if (!method.isUndefined()) {
        if (!method.isString() || method.toString().isEmpty()) {
            *error = "$.method must be a method name or \"*\"";
            return std::nullopt;
        }
        // A missing method keeps the default "*"; "get" is stored as "GET".
        rule.method = method.toString().toUpper().toLatin1();
    }
    const QJsonValue path = o.value("path");
    if (!path.isString() || !path.toString().startsWith('/')) {
        *error = "$.path must be a path beginning with \"/\" (a trailing \"*\" makes it a prefix)";
        return std::nullopt;
    }
    rule.path = path.toString();
    // An absent member keeps the rule's default. A present one must be a whole number in [low,
    // high], or *error names it along with the range.
    const auto readInt = [&](const char* name, int low, int high, int* out) {
        const QJsonValue v = o.value(QLatin1String(name));
        if (v.isUndefined()) return true;
        const auto whole = wholeNumber(v, low, high);
        if (!whole) {
            *error = QStringLiteral("$.%1 must be an integer from %2 to %3")
                         .arg(QLatin1String(name))
                         .arg(low)
                         .arg(high);
            return false;
        }
        *out = static_cast<int>(*whole);
        return true;
    };
    const auto readBool = [&](const char* name, bool* out) {
        const QJsonValue v = o.value(QLatin1String(name));
        if (v.isUndefined()) return true;
        if (!v.isBool()) {
            *error = QStringLiteral("$.%1 must be true or false").arg(QLatin1String(name));
            return false;
        }
        *out = v.toBool();
        return true;
    };
    if (!readInt("status", 100, 599, &rule.status) || !readBool("malformed", &rule.malformed) ||
        !readBool("drop", &rule.drop) || !readInt("delay_ms", 0, 600'000, &rule.delayMs) ||
        !readInt("times", -1, 1'000'000, &rule.remaining))
        return std::nullopt;
    // Omitting times gives -1, without limit, but an explicit 0 is refused because the rule would
    // never apply.
    if (rule.remaining == 0) {
        *error = "$.times must be -1 (always) or a positive count";
        return std::nullopt;
    }
    // A rule with no action would change nothing.
    if (!rule.status && !rule.malformed && !rule.drop && !rule.delayMs) {
        *error = "a fault needs at least one of status, malformed, drop, delay_ms";
        return std::nullopt;
    }
    return rule;
}

std::optional<FaultRule> FaultRule::fromSpec(const QString& spec, QString* error) {
    // simplified() collapses runs of whitespace, so the spec must be exactly three tokens and a
    // path cannot contain spaces.
    const QStringList parts = spec.simplified().split(' ');
    if (parts.size() != 3) {
        *error = QStringLiteral("fault \"%1\": expected \"METHOD PATH ACTIONS\"").arg(spec);
        return std::nullopt;
    }
    QJsonObject o{{"method", parts[0]}, {"path", parts[1]}};
    for (const QString& action : parts[2].split(',', Qt::SkipEmptyParts)) {
        const int eq = action.indexOf('=');
        const QString name = eq < 0 ? action : action.left(eq);
        const QString value = eq < 0 ? QString() : action.mid(eq + 1);
        bool ok = true;
        if (name == "status") {
            // Only the number is parsed here, and fromJson checks its range below; "status=" and
            // "status=abc" both fail toInt.
            o.insert("status", value.toInt(&ok));
        } else if (name == "delay") {
            o.insert("delay_ms", value.toInt(&ok));
        } else if (name == "times") {
            o.insert("times", value.toInt(&ok));
        } else if (name == "malformed" && eq < 0) {
            // Reached only when there is no "=", so "malformed=1" and "drop=1" fall to the
            // unknown-action branch.
            o.insert("malformed", true);
        } else if (name == "drop" && eq < 0) {
            o.insert("drop", true);
        } else {
            ok = false;
        }
        if (!ok) {
            *error = QStringLiteral("fault \"%1\": unknown or bad action \"%2\"").arg(spec, action);
            return std::nullopt;
        }
    }
    QString inner;
    auto rule = fromJson(o, &inner);
    if (!rule) *error = QStringLiteral("fault \"%1\": %2").arg(spec, inner);
    return rule;
}

int FaultRules::add(FaultRule rule) {
    // Ids only grow, and clear() does not reset nextId_, so an id is never reused.
    rule.id = nextId_++;
    rules_.push_back(rule);
    return rule.id;
}

bool FaultRules::remove(int id) {
    for (auto it = rules_.begin(); it != rules_.end(); ++it) {
        if (it->id == id) {
            rules_.erase(it);
            return true;
        }
    }
    return false;
}

std::optional<FaultRule> FaultRules::take(const QByteArray& method, const QString& path) {
    for (auto it = rules_.begin(); it != rules_.end(); ++it) {
        if (!it->matches(method, path)) continue;
        FaultRule hit = *it;
        // hit is copied before the count drops. With times=2, the first take returns remaining 2
        // and leaves 1, and the second take erases the rule. Rules with -1 are never counted down.
        if (it->remaining > 0 && --it->remaining == 0) rules_.erase(it);
        return hit;
    }
    return std::nullopt;
}

QJsonArray FaultRules::toJson() const {
    QJsonArray list;
    for (const auto& r : rules_) list.append(r.toJson());
    return list;
}

}  // namespace sim::http
