#pragma once

#include "bridge/command_router.h"
#include "facilities/url_scope.h"

#include <QHash>
#include <QNetworkProxy>
#include <QObject>

#include <optional>

class QNetworkAccessManager;

namespace helmbay::facilities {

class FetchRequest;

// A parsed and checked fetch: everything needed to send it.
struct FetchSpec {
    QByteArray method;
    QUrl url;
    QList<std::pair<QByteArray, QByteArray>> headers;
    std::optional<QByteArray> body;
    int maxRedirections = 20;
    int connectTimeoutMs = 0;  // 0: no limit of our own
    std::optional<QNetworkProxy> proxy;
};

// Reads the arguments of http.fetch; returns the error message in `error` when one is wrong.
// The URL scope is not checked here.
std::optional<FetchSpec> parseFetchArguments(const QJsonObject& args, QString* error);

// HTTP requests for the Deck UI within the URL scope: the URL of the request and of every
// redirect target must be in scope, otherwise nothing is sent to it.
class HttpFacility : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxOpenRequests = 256;
    static constexpr qint64 kChunkSize = 64 * 1024;

    HttpFacility(UrlScope scope, QObject* parent);
    ~HttpFacility() override;

    void registerOperations(bridge::CommandRouter& router);

    const UrlScope& scope() const { return scope_; }

private:
    void fetch(const QJsonObject& args, const bridge::Responder& respond);
    FetchRequest* requestFor(const QJsonObject& args, const bridge::Responder& respond);
    void forget(qint64 rid);

    UrlScope scope_;
    QNetworkAccessManager* network_;
    QHash<qint64, FetchRequest*> requests_;
    qint64 nextRid_ = 1;
};

}  // namespace helmbay::facilities
