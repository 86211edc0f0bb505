/*
 * Parses and routes bridge commands. dispatch() first refuses sealed, unregistered names, then
 * reports unknown ones, then parses the argument text into an object for the handler. ArgReader
 * keeps only the first type mismatch, so a handler can read every argument and check failed()
 * once.
 */
#include "bridge/command_router.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace helmbay::bridge {

void ArgReader::fail(const QString& name, const QString& expected) {
    // Later mismatches are ignored, so the error names the first bad argument read.
    if (error_.isEmpty()) {
        error_ = QStringLiteral("Invalid argument %1: expected %2").arg(name, expected);
    }
}

QString ArgReader::string(const QString& name) {
    const QJsonValue v = args_.value(name);
    // Missing and null both fail here; the empty string returned means nothing once failed() is
    // true.
    if (!v.isString()) {
        fail(name, QStringLiteral("string"));
        return {};
    }
    return v.toString();
}

std::optional<QString> ArgReader::optionalString(const QString& name) {
    const QJsonValue v = args_.value(name);
    if (v.isUndefined() || v.isNull()) {
        return std::nullopt;
    }
    if (!v.isString()) {
        fail(name, QStringLiteral("string or null"));
        return std::nullopt;
    }
    return v.toString();
}

std::optional<std::int64_t> ArgReader::optionalInteger(const QString& name, std::int64_t min,
                                                       std::int64_t max) {
    const QJsonValue v = args_.value(name);
    if (v.isUndefined() || v.isNull()) {
        return std::nullopt;
    }
    const double d = v.toDouble();
    if (!v.isDouble() || !std::isfinite(d) || std::floor(d) != d || d < double(min) ||
        d > double(max)) {
        fail(name, QStringLiteral("integer from %1 to %2 or null").arg(min).arg(max));
        return std::nullopt;
    }
    return static_cast<std::int64_t>(d);
}

QJsonArray ArgReader::array(const QString& name) {
    const QJsonValue v = args_.value(name);
    if (v.isUndefined() || v.isNull()) {
        // Absent or null reads as an empty array, the same as [].
        return {};
    }
    if (!v.isArray()) {
        fail(name, QStringLiteral("array"));
        return {};
    }
    return v.toArray();
}

std::optional<QJsonObject> ArgReader::optionalObject(const QString& name) {
    const QJsonValue v = args_.value(name);
    if (v.isUndefined() || v.isNull()) {
        return std::nullopt;
    }
    if (!v.isObject()) {
        fail(name, QStringLiteral("object or null"));
        return std::nullopt;
    }
    return v.toObject();
}

bool ArgReader::optionalBool(const QString& name, bool fallback) {
    const QJsonValue v = args_.value(name);
    if (v.isUndefined() || v.isNull()) {
        return fallback;
    }
    if (!v.isBool()) {
        fail(name, QStringLiteral("boolean"));
        return fallback;
    }
    return v.toBool();
}

void CommandRouter::add(const QString& name, Handler handler) {
    if (handlers_.contains(name)) {
        throw std::logic_error("command registered twice: " + name.toStdString());
    }
    // A name under an already sealed prefix cannot be added, so seal() must come after that
    // facility's granted operations are registered.
    if (refuses(name)) {
        throw std::logic_error("command lies in a sealed facility: " + name.toStdString());
    }
    handlers_.emplace(name, std::move(handler));
}

void CommandRouter::seal(const QString& prefix) {
    // Every name starts with the empty string, so it would refuse all unregistered commands.
    if (prefix.isEmpty()) {
        throw std::logic_error("an empty prefix would seal every command");
    }
    if (!sealedPrefixes_.contains(prefix)) {
        sealedPrefixes_.append(prefix);
    }
}

bool CommandRouter::refuses(const QString& name) const {
    // Registered names are exempt, so operations added before seal() keep working under the sealed
    // prefix.
    if (handlers_.contains(name)) {
        return false;
    }
    return std::any_of(sealedPrefixes_.cbegin(), sealedPrefixes_.cend(),
                       [&name](const QString& prefix) { return name.startsWith(prefix); });
}

void CommandRouter::dispatch(const QString& name, const QString& argsJson,
                             const Responder& respond) const {
    const auto it = handlers_.constFind(name);
    // Sealed is checked before unknown so the messages differ: with "window." sealed, an
    // unregistered "window.close" answers "window.close is not allowed", while "foo" answers
    // "Unknown command: foo".
    if (it == handlers_.constEnd() && refuses(name)) {
        respond(Answer::error(QStringLiteral("%1 is not allowed").arg(name)));
        return;
    }
    if (it == handlers_.constEnd()) {
        respond(Answer::error(QStringLiteral("Unknown command: %1").arg(name)));
        return;
    }
    QJsonObject args;
    // Blank or whitespace-only text stands for {}; any other text must parse as an object, so
    // "[1]" or "3" is refused before the handler runs.
    if (!argsJson.trimmed().isEmpty()) {
        QJsonParseError parseError{};
        const QJsonDocument doc = QJsonDocument::fromJson(argsJson.toUtf8(), &parseError);
        if (parseError.error != QJsonParseError::NoError || !doc.isObject()) {
            respond(Answer::error(QStringLiteral("Invalid arguments: expected a JSON object")));
            return;
        }
        args = doc.object();
    }
    (*it)(args, respond);
}

QString toJsonText(const QJsonValue& value) {
    // QJsonDocument only writes arrays and objects: write [value] and drop the brackets.
    const QByteArray text = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    // Strips the first and last byte: "hi" is written as ["hi"] and comes back as "hi" with its
    // quotes; null stays null.
    return QString::fromUtf8(text.mid(1, text.size() - 2));
}

}  // namespace helmbay::bridge
