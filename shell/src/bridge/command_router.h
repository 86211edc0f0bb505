#pragma once

#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>

namespace helmbay::bridge {

// One answer of a command: a JSON result, or a plain error message.
struct Answer {
    bool ok = true;
    QJsonValue value;  // the result when ok, the message (a string) otherwise

    static Answer result(QJsonValue v = QJsonValue::Null) { return {true, std::move(v)}; }
    static Answer error(const QString& message) { return {false, message}; }
    QString errorMessage() const { return ok ? QString() : value.toString(); }
};

using Responder = std::function<void(const Answer&)>;
using Handler = std::function<void(const QJsonObject& args, const Responder& respond)>;

// Reads named arguments and records the first type error in the bridge's wording:
// "Invalid argument NAME: expected TYPE".
class ArgReader {
public:
    explicit ArgReader(const QJsonObject& args) : args_(args) {}

    QString string(const QString& name);
    std::optional<QString> optionalString(const QString& name);
    // Absent or null gives nullopt; anything else must be an integer within [min, max].
    std::optional<std::int64_t> optionalInteger(const QString& name, std::int64_t min,
                                                std::int64_t max);
    QJsonArray array(const QString& name);
    std::optional<QJsonObject> optionalObject(const QString& name);
    bool optionalBool(const QString& name, bool fallback);

    bool failed() const { return !error_.isEmpty(); }
    const QString& error() const { return error_; }
    void fail(const QString& name, const QString& expected);

private:
    const QJsonObject& args_;
    QString error_;
};

// Routes a command name to its handler by exact match. Own commands and facility operations
// share one name space; each name is registered once.
//
// A facility whose permissions are granted operation by operation is sealed once its granted
// operations are registered: every other name under its prefix is refused with "NAME is not
// allowed" by the router itself (no handler runs), and no handler may be added under it later.
// A name outside every sealed prefix that has no handler answers "Unknown command: NAME".
class CommandRouter {
public:
    // Throws std::logic_error when the name is already taken or lies under a sealed prefix.
    void add(const QString& name, Handler handler);
    bool has(const QString& name) const { return handlers_.contains(name); }

    // Seals the facility whose names start with prefix (for example "window.").
    void seal(const QString& prefix);
    bool refuses(const QString& name) const;

    // Parses the argument text (one JSON object; empty text means {}) and runs the handler.
    void dispatch(const QString& name, const QString& argsJson, const Responder& respond) const;

private:
    QHash<QString, Handler> handlers_;
    QStringList sealedPrefixes_;
};

// JSON text of any value, including bare strings, numbers and null.
QString toJsonText(const QJsonValue& value);

}  // namespace helmbay::bridge
