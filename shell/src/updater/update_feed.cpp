/*
 * Turns the update endpoint's HTTP answer into an offer, a no-update result or an error message,
 * and fills in the endpoint's placeholders before the request is sent. readFeed checks the status
 * and the body size, parses the JSON object, and checks version, notes and pub_date. It then takes
 * the url and signature from the target's `platforms` entry, a fallback key, or the top level.
 * Versions are compared only at the end, so a malformed feed is reported even when it announces
 * nothing newer.
 */
#include "updater/update_feed.h"

#include "logging.h"
#include "updater/rfc3339.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace helmbay::updater {

namespace {

QString fieldNotSet(const char* name) {
    return QStringLiteral("the `%1` field was not set on the updater response")
        .arg(QLatin1String(name));
}

QString invalidValue(const char* name, const QString& reason) {
    return QStringLiteral("invalid value for `%1`: %2").arg(QLatin1String(name), reason);
}

// Reads an optional text member into out (absent and null give an empty text); returns the error.
std::optional<QString> readOptionalText(const QJsonObject& object, const char* name, QString* out) {
    const QJsonValue value = object.value(QLatin1String(name));
    if (value.isUndefined() || value.isNull()) {
        out->clear();
        return std::nullopt;
    }
    if (!value.isString()) {
        return invalidValue(name, QStringLiteral("expected a string"));
    }
    *out = value.toString();
    return std::nullopt;
}

// url and signature of one download, from a platform entry or the top level.
std::variant<std::pair<QUrl, QByteArray>, QString> downloadOf(const QJsonObject& object) {
    // Both members must be strings; an absent, null or non-string value is reported as not set.
    const QJsonValue url = object.value(QStringLiteral("url"));
    if (!url.isString()) {
        return fieldNotSet("url");
    }
    const QJsonValue signature = object.value(QStringLiteral("signature"));
    if (!signature.isString()) {
        return fieldNotSet("signature");
    }
    const QUrl parsed(url.toString(), QUrl::StrictMode);
    const QString scheme = parsed.scheme();
    if (!parsed.isValid() || parsed.host().isEmpty() ||
        (scheme != QLatin1String("https") && scheme != QLatin1String("http"))) {
        return invalidValue("url", QStringLiteral("expected an http or https URL"));
    }
    return std::pair(parsed, signature.toString().toUtf8());
}

// {"linux-x86_64-tarball"} becomes ["linux-x86_64-tarball"], for the error message.
QString quotedList(const QStringList& keys) {
    QStringList quoted;
    for (const QString& key : keys) {
        quoted << QLatin1Char('"') + key + QLatin1Char('"');
    }
    return QLatin1Char('[') + quoted.join(QStringLiteral(", ")) + QLatin1Char(']');
}

}  // namespace

// Each placeholder is replaced both as written and in percent-encoded form. The value is
// percent-encoded first, so a version "1.0.0+b 5" is inserted as "1.0.0%2Bb%205".
QString expandEndpoint(const QString& endpoint, const FeedContext& context) {
    QString text = endpoint;
    const std::pair<const char*, QString> values[] = {
        {"current_version", context.currentVersion.toString()},
        {"target", context.target},
        {"arch", context.arch},
        {"bundle_type", context.bundleType},
    };
    for (const auto& [name, value] : values) {
        const QString plain = QStringLiteral("{{%1}}").arg(QLatin1String(name));
        const QString encoded = QStringLiteral("%7B%7B%1%7D%7D").arg(QLatin1String(name));
        const QString replacement = QString::fromLatin1(QUrl::toPercentEncoding(value));
        text.replace(plain, replacement);
        // The encoded form is matched case-insensitively because percent-encoded hex may be lower
        // case, as in "%7b%7btarget%7d%7d".
        text.replace(encoded, replacement, Qt::CaseInsensitive);
    }
    return text;
}

// Without a bundle type there is no fallback. With target "linux-x86_64" and bundle type
// "tarball", the one key is "linux-x86_64-tarball".
QStringList fallbackKeys(const FeedContext& context) {
    if (context.bundleType.isEmpty()) {
        return {};
    }
    return {context.target + QLatin1Char('-') + context.bundleType};
}

FeedOutcome readFeed(int status, const QByteArray& body, const FeedContext& context) {
    // 204 means no update and is accepted before the body is looked at.
    if (status == 204) {
        qCInfo(appLib) << "updater: update endpoint returned 204 No Content";
        return std::optional<UpdateOffer>();
    }
    if (status < 200 || status > 299) {
        return QStringLiteral("update endpoint did not respond with a successful status code");
    }
    if (body.size() > kMaxFeedBytes) {
        return QStringLiteral("the update endpoint's answer is larger than %1 bytes")
            .arg(kMaxFeedBytes);
    }
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        return QStringLiteral("the update endpoint's answer is not a JSON object: %1")
            .arg(parseError.error != QJsonParseError::NoError ? parseError.errorString()
                                                              : QStringLiteral("not an object"));
    }
    const QJsonObject feed = document.object();

    UpdateOffer offer;
    offer.raw = feed;
    const QJsonValue version = feed.value(QStringLiteral("version"));
    if (!version.isString()) {
        return fieldNotSet("version");
    }
    // The version must parse as a semantic version, but the offer keeps the text exactly as sent.
    const auto announced = SemVer::parse(version.toString());
    if (!announced) {
        return invalidValue("version",
                            QStringLiteral("%1 is not a semantic version").arg(version.toString()));
    }
    offer.version = version.toString();

    if (auto error = readOptionalText(feed, "notes", &offer.notes)) {
        return *error;
    }
    if (auto error = readOptionalText(feed, "pub_date", &offer.pubDate)) {
        return *error;
    }
    // pub_date is checked only when present; absent or null leaves it empty.
    if (!offer.pubDate.isEmpty()) {
        if (auto problem = rfc3339Problem(offer.pubDate)) {
            return invalidValue("pub_date", *problem);
        }
    }

    QJsonObject source = feed;
    const QJsonValue platforms = feed.value(QStringLiteral("platforms"));
    // Without `platforms`, url and signature are read from the top level of the answer.
    if (!platforms.isUndefined() && !platforms.isNull()) {
        if (!platforms.isObject()) {
            return invalidValue("platforms", QStringLiteral("expected an object"));
        }
        const QJsonObject table = platforms.toObject();
        const QStringList fallbacks = fallbackKeys(context);
        QJsonValue entry = table.value(context.target);
        // Fallbacks are tried in order only while the lookup finds nothing. A null entry counts as
        // found, and then fails as not an object.
        for (qsizetype i = 0; entry.isUndefined() && i < fallbacks.size(); ++i) {
            entry = table.value(fallbacks[i]);
        }
        if (entry.isUndefined()) {
            if (fallbacks.isEmpty()) {
                return QStringLiteral(
                           "the platform `%1` was not found in the response `platforms` object")
                    .arg(context.target);
            }
            return QStringLiteral(
                       "None of the fallback platforms `%1` were found in the response "
                       "`platforms` object")
                .arg(quotedList(fallbacks));
        }
        if (!entry.isObject()) {
            return invalidValue(
                "platforms",
                QStringLiteral("the entry for `%1` is not an object").arg(context.target));
        }
        source = entry.toObject();
    }
    auto download = downloadOf(source);
    // Index 1 of the variant is the error message.
    if (download.index() == 1) {
        return std::get<1>(download);
    }
    std::tie(offer.url, offer.signature) = std::get<0>(download);

    // An equal or older version means no update. Build metadata does not count, so "1.2.0+b2"
    // against a running "1.2.0" gives no update.
    if (*announced <= context.currentVersion) {
        return std::optional<UpdateOffer>();
    }
    return std::optional(offer);
}

}  // namespace helmbay::updater
