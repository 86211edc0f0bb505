#pragma once

#include "updater/semver.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>
#include <variant>

namespace helmbay::updater {

// What the running program tells the feed about itself.
struct FeedContext {
    SemVer currentVersion;
    QString target;      // operating system and processor, e.g. "linux-x86_64"
    QString arch;        // processor, e.g. "x86_64"
    QString bundleType;  // how this copy was installed; empty when it was not installed
};

// A newer release announced by the feed.
struct UpdateOffer {
    QString version;
    QString notes;
    QString pubDate;  // RFC 3339 text, or empty
    QUrl url;
    QByteArray signature;
    QJsonObject raw;  // the feed's answer as it came
};

// The answer of a check: an offer, no update (nullopt), or the error message.
using FeedOutcome = std::variant<std::optional<UpdateOffer>, QString>;

inline constexpr qsizetype kMaxFeedBytes = 1024 * 1024;

// The endpoint with its placeholders ({{current_version}}, {{target}}, {{arch}},
// {{bundle_type}}, also percent-encoded) replaced.
QString expandEndpoint(const QString& endpoint, const FeedContext& context);

// The platform keys tried after the target when `platforms` lacks it.
QStringList fallbackKeys(const FeedContext& context);

// Reads the feed's answer (its HTTP status and body).
FeedOutcome readFeed(int status, const QByteArray& body, const FeedContext& context);

}  // namespace helmbay::updater
