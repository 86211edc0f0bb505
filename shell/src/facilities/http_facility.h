#pragma once

#include "bridge/command_router.h"
#include "facilities/url_scope.h"

#include <QHash>
#include <QNetworkProxy>
#include <QObject>

#include <functional>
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
//
// A request stays open until its body was read to the end, it was cancelled or its failure was
// reported. A page may also simply drop an answer it does not want (an error status whose body
// nobody reads): such a request must not hold its slot and its buffers for the rest of the run.
// A request that the page has left alone (no call of the page waiting on it) is therefore ended
// once it was untouched for kIdleLimitMs, and, when all kMaxOpenRequests slots are taken, the
// one left alone the longest makes room for the new one. Only when every open request has a call
// of the page waiting on it is a new one refused.
class HttpFacility : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxOpenRequests = 256;
    static constexpr qint64 kChunkSize = 64 * 1024;
    static constexpr qint64 kIdleLimitMs = 60'000;

    // A monotonic clock in milliseconds; tests pass their own.
    using Clock = std::function<qint64()>;

    HttpFacility(UrlScope scope, QObject* parent, Clock clock = {});
    ~HttpFacility() override;

    void registerOperations(bridge::CommandRouter& router);

    const UrlScope& scope() const { return scope_; }
    int openRequests() const { return static_cast<int>(requests_.size()); }

    // Ends the requests that were left alone for kIdleLimitMs or longer. Runs by itself every
    // quarter of the limit.
    void dropIdleRequests();

private:
    void fetch(const QJsonObject& args, const bridge::Responder& respond);
    FetchRequest* requestFor(const QJsonObject& args, const bridge::Responder& respond);
    bool makeRoom();
    void drop(qint64 rid);
    void forget(qint64 rid);

    UrlScope scope_;
    Clock clock_;
    QNetworkAccessManager* network_;
    QHash<qint64, FetchRequest*> requests_;
    qint64 nextRid_ = 1;
    bool droppedOnce_ = false;
};

}  // namespace helmbay::facilities
