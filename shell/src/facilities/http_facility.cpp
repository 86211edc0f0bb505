/*
 * Implements a streamed HTTP client for the page. http.fetch checks the arguments and URL scope
 * and opens a FetchRequest under a numeric rid. http.fetch_send answers the response head, each
 * http.fetch_read_body answers one base64 chunk, and the cancel commands end the request.
 * HttpFacility owns the rid-to-request map and caps it at kMaxOpenRequests by evicting the
 * longest-unused idle request, while a sweep timer ends requests left alone for kIdleLimitMs. A
 * request leaves the map through onEnded once its final answer reached the page; forget clears
 * that callback before the deferred delete.
 */
#include "facilities/http_facility.h"

#include "logging.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>

namespace helmbay::facilities {

using bridge::Answer;
using bridge::ArgReader;
using bridge::Responder;

namespace {

// The check uses the HTTP token characters: letters, digits and the listed punctuation. An empty
// text is not a token. It is applied to methods and header names.
bool isToken(const QByteArray& text) {
    if (text.isEmpty()) {
        return false;
    }
    static const QByteArray kExtra = "!#$%&'*+-.^_`|~";
    for (char c : text) {
        const bool alnum =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!alnum && !kExtra.contains(c)) {
            return false;
        }
    }
    return true;
}

// Rejecting CR, LF and NUL keeps a value from ending its header line and starting another.
bool isHeaderValue(const QByteArray& text) {
    for (char c : text) {
        if (c == '\r' || c == '\n' || c == '\0') {
            return false;
        }
    }
    return true;
}

// 304 is absent because it carries no new location to follow.
bool isRedirectStatus(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

// On failure, the reader's error is written to *error, so error must not be null. On success the
// filled spec is returned.
std::optional<FetchSpec> parseFetchArguments(const QJsonObject& args, QString* error) {
    ArgReader reader(args);
    FetchSpec spec;
    const QString method = reader.string(QStringLiteral("method"));
    const QString url = reader.string(QStringLiteral("url"));
    const QJsonArray headers = reader.array(QStringLiteral("headers"));
    const auto body = reader.optionalString(QStringLiteral("body"));
    // The limits are 0 to 100 redirects and a connect time-out of 0 to 3,600,000 ms. An absent
    // value keeps the FetchSpec default.
    const auto redirects = reader.optionalInteger(QStringLiteral("maxRedirections"), 0, 100);
    const auto timeout = reader.optionalInteger(QStringLiteral("connectTimeout"), 0, 3'600'000);
    const auto proxy = reader.optionalObject(QStringLiteral("proxy"));
    if (!reader.failed() && !isToken(method.toLatin1())) {
        reader.fail(QStringLiteral("method"), QStringLiteral("an HTTP method name"));
    }
    // The method is upper-cased after the token check, so "patch" is sent as "PATCH".
    spec.method = method.toUpper().toLatin1();
    spec.url = QUrl(url, QUrl::StrictMode);
    // A URL such as "/api/x" parses as valid but relative, and is rejected here.
    if (!reader.failed() && (!spec.url.isValid() || spec.url.isRelative())) {
        reader.fail(QStringLiteral("url"), QStringLiteral("an absolute URL"));
    }
    for (const QJsonValue& header : headers) {
        const QJsonArray pair = header.toArray();
        // Header checking stops at the first bad entry, and that entry's error is the one
        // recorded.
        if (!header.isArray() || pair.size() != 2 || !pair[0].isString() || !pair[1].isString()) {
            reader.fail(QStringLiteral("headers"), QStringLiteral("[name, value] string pairs"));
            break;
        }
        const QByteArray name = pair[0].toString().toLatin1();
        // The name is checked as Latin-1 token text, while the value is kept as UTF-8 bytes.
        const QByteArray value = pair[1].toString().toUtf8();
        if (!isToken(name) || !isHeaderValue(value)) {
            reader.fail(QStringLiteral("headers"),
                        QStringLiteral("header names and values without line breaks"));
            break;
        }
        spec.headers.append({name, value});
    }
    if (body) {
        // Decoding aborts on any character outside base64, so malformed text fails instead of
        // being partly decoded.
        auto decoded = QByteArray::fromBase64Encoding(body->toLatin1(),
                                                      QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded) {
            reader.fail(QStringLiteral("body"), QStringLiteral("base64 text or null"));
        } else {
            spec.body = *decoded;
        }
    }
    if (redirects) {
        spec.maxRedirections = static_cast<int>(*redirects);
    }
    if (timeout) {
        spec.connectTimeoutMs = static_cast<int>(*timeout);
    }
    // Only proxy.all is read; other keys are ignored. A proxy object without "all" leaves the
    // request unproxied.
    if (proxy && proxy->contains(QStringLiteral("all"))) {
        const QJsonValue all = proxy->value(QStringLiteral("all"));
        const QUrl proxyUrl(all.toString(), QUrl::StrictMode);
        const QString scheme = proxyUrl.scheme();
        if (!all.isString() || !proxyUrl.isValid() || proxyUrl.host().isEmpty() ||
            (scheme != QLatin1String("http") && scheme != QLatin1String("socks5"))) {
            reader.fail(QStringLiteral("proxy.all"), QStringLiteral("an http:// or socks5:// URL"));
        } else {
            // When the URL names no port, the default is 80 for http and 1080 for socks5. User
            // name and password come from the URL's user info.
            spec.proxy = QNetworkProxy(
                scheme == QLatin1String("http") ? QNetworkProxy::HttpProxy
                                                : QNetworkProxy::Socks5Proxy,
                proxyUrl.host(),
                static_cast<quint16>(proxyUrl.port(scheme == QLatin1String("http") ? 80 : 1080)),
                proxyUrl.userName(), proxyUrl.password());
        }
    }
    if (reader.failed()) {
        *error = reader.error();
        return std::nullopt;
    }
    return spec;
}

// One request in flight: the reply of its current hop, its answered head and its body read in
// chunks. Redirects are followed here, one new request per hop, so that every target is checked
// against the scope before anything is sent to it and the number of hops is counted exactly.
class FetchRequest : public QObject {
public:
    // A request with a proxy gets its own manager, parented to itself, because the shared one is
    // fixed at NoProxy. The first hop is sent from the constructor, so it is already under way
    // when fetch answers the rid.
    FetchRequest(qint64 rid, FetchSpec spec, const UrlScope& scope, QNetworkAccessManager* shared,
                 QObject* parent)
        : QObject(parent), rid_(rid), spec_(std::move(spec)), scope_(scope), network_(shared) {
        if (spec_.proxy) {
            network_ = new QNetworkAccessManager(this);
            network_->setProxy(*spec_.proxy);
        }
        sendHop();
    }

    // Answers with the response head once it is there.
    void send(const Responder& respond) {
        // A failed request answers its failure and ends, which removes it from the facility. A
        // ready head is answered at once, and again on repeated calls. Otherwise the call waits
        // for onMetaData or fail.
        if (!failure_.isEmpty()) {
            respond(Answer::error(failure_));
            end();
        } else if (headReady_) {
            respond(Answer::result(head()));
        } else {
            sendWaiters_.append(respond);
        }
    }

    // Answers with the next chunk of the body, or done at its end.
    void readBody(const Responder& respond) {
        // One read may wait at a time. A second concurrent read gets an error, while the first
        // keeps waiting.
        if (readWaiter_) {
            respond(Answer::error(QStringLiteral("A body read is already waiting")));
            return;
        }
        readWaiter_ = respond;
        serveRead();
    }

    void cancel() {
        // Setting cancelled_ makes fail end the request even when no call of the page was waiting.
        cancelled_ = true;
        fail(QStringLiteral("Request cancelled"));
    }

    // Whether a call of the page waits for this request to answer.
    bool waiting() const { return !sendWaiters_.isEmpty() || static_cast<bool>(readWaiter_); }

    bool ended() const { return ended_; }
    std::function<void()> onEnded;
    // Milliseconds from the facility's clock. Eviction and the idle sweep compare these values.
    qint64 lastUsed = 0;  // when the page last called for it (set by the facility)

private:
    void sendHop() {
        // The flag is reset for each hop, because only the new reply's finished signal may set it
        // again.
        finished_ = false;
        QNetworkRequest request(spec_.url);
        for (const auto& [name, value] : spec_.headers) {
            request.setRawHeader(name, value);
        }
        // The service is reached without cookies and without caching.
        request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
        request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                             QNetworkRequest::AlwaysNetwork);
        request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
        // Manual redirects let followRedirect check each target against the scope and count the
        // hops.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             QNetworkRequest::ManualRedirectPolicy);
        reply_ = spec_.body ? network_->sendCustomRequest(request, spec_.method, *spec_.body)
                            : network_->sendCustomRequest(request, spec_.method);
        // Parented so the reply is destroyed with the request if the request goes first.
        reply_->setParent(this);
        // A 1 MiB buffer caps how much of the body is read ahead of the page's chunk reads.
        reply_->setReadBufferSize(1024 * 1024);

        connect(reply_, &QNetworkReply::metaDataChanged, this, &FetchRequest::onMetaData);
        // Data may be ready before metaDataChanged is handled, so the head is settled first; only
        // then can a waiting read be served.
        connect(reply_, &QNetworkReply::readyRead, this, [this] {
            onMetaData();
            if (headReady_) {
                serveRead();
            }
        });
        connect(reply_, &QNetworkReply::finished, this, &FetchRequest::onFinished);
        // A time-out of 0 means no connect limit.
        if (spec_.connectTimeoutMs > 0) {
            // The limit covers reaching the server (TCP, TLS and proxy) on every hop: it ends
            // once the request is on its way, so a slow answer is not cut short.
            auto* connectTimer = new QTimer(reply_);
            connectTimer->setSingleShot(true);
            connect(connectTimer, &QTimer::timeout, this, [this, ms = spec_.connectTimeoutMs] {
                // The timer does nothing once a head is out or another failure came first.
                if (!headReady_ && failure_.isEmpty()) {
                    fail(QStringLiteral("Could not connect within the connect time-out of %1 ms")
                             .arg(ms));
                }
            });
            connect(reply_, &QNetworkReply::requestSent, connectTimer, &QTimer::stop);
            connectTimer->start(spec_.connectTimeoutMs);
        }
    }

    QJsonObject head() const {
        QJsonArray headers;
        // The headers and status are those of the current hop. url is the final URL after any
        // redirects.
        for (const auto& [name, value] : reply_->rawHeaderPairs()) {
            headers.append(QJsonArray{QString::fromLatin1(name), QString::fromUtf8(value)});
        }
        return QJsonObject{
            {QStringLiteral("status"),
             reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt()},
            {QStringLiteral("statusText"),
             QString::fromUtf8(
                 reply_->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray())},
            {QStringLiteral("url"), spec_.url.toString(QUrl::FullyEncoded)},
            {QStringLiteral("headers"), headers},
            {QStringLiteral("rid"), rid_},
        };
    }

    // A status arrived: either the answer the page gets, or a redirect to follow.
    void onMetaData() {
        // Runs from metaDataChanged, readyRead and onFinished. Once the head is out or the request
        // failed, later calls do nothing.
        if (headReady_ || !failure_.isEmpty()) {
            return;
        }
        const QVariant status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid() || status.toInt() < 200) {
            return;  // no final status yet (1xx answers are interim)
        }
        // With maxRedirections at 0, or without a Location header, a redirect status is answered
        // to the page as the head.
        if (spec_.maxRedirections > 0 && isRedirectStatus(status.toInt()) &&
            reply_->hasRawHeader("Location")) {
            followRedirect(status.toInt(), reply_->rawHeader("Location"));
            return;
        }
        headReady_ = true;
        // The list is taken before answering, so a send arriving during the loop is answered
        // directly through headReady_.
        const auto waiters = std::exchange(sendWaiters_, {});
        for (const Responder& respond : waiters) {
            respond(Answer::result(head()));
        }
    }

    void followRedirect(int status, const QByteArray& location) {
        const QUrl target = spec_.url.resolved(QUrl::fromEncoded(location.trimmed()));
        // The hop just answered is finished with: its body belongs to no one.
        reply_->disconnect(this);
        reply_->abort();
        // Example: with maxRedirections 3, the fourth redirect makes redirects_ 4, which exceeds 3
        // and fails.
        if (++redirects_ > spec_.maxRedirections) {
            fail(QStringLiteral("Too many redirects"));
            return;
        }
        if (!target.isValid() || target.isRelative()) {
            fail(QStringLiteral("The server redirected to an invalid address"));
            return;
        }
        if (!scope_.allows(target)) {
            qCWarning(appLib).noquote() << "http: redirect outside the URL scope refused";
            fail(QStringLiteral("Redirect to %1 is outside the allowed URL scope")
                     .arg(target.toString(QUrl::RemoveUserInfo | QUrl::FullyEncoded)));
            return;
        }
        // As the web platform does: 303 (and 301/302 after a POST) continue as a GET without
        // the body, and credentials do not follow the request to another origin.
        const bool toGet = (status == 303 && spec_.method != "HEAD") ||
                           ((status == 301 || status == 302) && spec_.method == "POST");
        if (toGet) {
            spec_.method = "GET";
            spec_.body.reset();
            static const QList<QByteArray> kBodyHeaders = {"content-type", "content-length",
                                                           "content-encoding", "content-language",
                                                           "content-location"};
            // Header names are compared in lower case, so "Content-Type" is removed as well.
            spec_.headers.removeIf(
                [](const auto& header) { return kBodyHeaders.contains(header.first.toLower()); });
        }
        // The origins compare scheme, host and effective port. A move from http to https on the
        // same host therefore also drops Authorization.
        if (originOf(target) != originOf(spec_.url)) {
            spec_.headers.removeIf(
                [](const auto& header) { return header.first.toLower() == "authorization"; });
        }
        spec_.url = target;
        // The old reply is deleted later because this code runs inside one of its signal handlers.
        QNetworkReply* previous = reply_;
        sendHop();
        previous->deleteLater();
    }

    static QString originOf(const QUrl& url) {
        return url.scheme() + QStringLiteral("://") + url.host() + QLatin1Char(':') +
               QString::number(url.port(url.scheme() == QLatin1String("https") ? 443 : 80));
    }

    void onFinished() {
        finished_ = true;
        if (!failure_.isEmpty()) {
            return;
        }
        // If onMetaData follows a redirect, redirects_ changes and the new hop's signals take
        // over; this handler then stops.
        const int hop = redirects_;
        onMetaData();
        if (redirects_ != hop || !failure_.isEmpty()) {
            return;  // a redirect was followed (or refused) instead
        }
        if (!headReady_) {
            const QVariant status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            // Without a final status, a transport error answers its message. Otherwise the answer
            // names the last status seen, or 0 if there was none.
            fail(reply_->error() != QNetworkReply::NoError
                     ? reply_->errorString()
                     : QStringLiteral("The server answered no final status (%1)")
                           .arg(status.isValid() ? status.toInt() : 0));
            return;
        }
        // An HTTP error status still has a readable body; only a broken transfer fails it.
        if (reply_->error() != QNetworkReply::NoError && reply_->error() < 200) {
            bodyError_ = reply_->errorString();
        }
        serveRead();
    }

    // Called from readBody, readyRead and onFinished. Each waiting read receives at most one
    // answer.
    void serveRead() {
        if (!readWaiter_) {
            return;
        }
        if (!failure_.isEmpty()) {
            std::exchange(readWaiter_, {})(Answer::error(failure_));
            end();
            return;
        }
        if (!headReady_) {
            return;
        }
        if (reply_->bytesAvailable() > 0) {
            // A chunk holds up to kChunkSize bytes and is sent as base64 text with done false.
            const QByteArray chunk = reply_->read(HttpFacility::kChunkSize);
            std::exchange(readWaiter_, {})(Answer::result(
                QJsonObject{{QStringLiteral("chunk"), QString::fromLatin1(chunk.toBase64())},
                            {QStringLiteral("done"), false}}));
            return;
        }
        // When no bytes are buffered and the reply is still running, the read keeps waiting for
        // readyRead or finished.
        if (finished_) {
            auto respond = std::exchange(readWaiter_, {});
            if (!bodyError_.isEmpty()) {
                respond(Answer::error(bodyError_));
            } else {
                respond(Answer::result(QJsonObject{{QStringLiteral("chunk"), QString()},
                                                   {QStringLiteral("done"), true}}));
            }
            end();
        }
    }

    void fail(const QString& message) {
        // The first failure wins; later ones are ignored.
        if (!failure_.isEmpty()) {
            return;
        }
        failure_ = message;
        // A finished reply is not aborted; only a running one is.
        if (reply_ != nullptr && !reply_->isFinished()) {
            reply_->abort();
        }
        const auto waiters = std::exchange(sendWaiters_, {});
        bool reported = !waiters.isEmpty();
        for (const Responder& respond : waiters) {
            respond(Answer::error(message));
        }
        if (readWaiter_) {
            std::exchange(readWaiter_, {})(Answer::error(message));
            reported = true;
        }
        // Once the failure reached the page (or the page cancelled), nobody asks again.
        if (cancelled_ || reported) {
            end();
        }
    }

    void end() {
        // The guard lets onEnded run only once, however many paths reach end.
        if (!ended_) {
            ended_ = true;
            if (onEnded) {
                onEnded();
            }
        }
    }

    qint64 rid_;
    FetchSpec spec_;
    // Refers to the facility's scope. The request is a child of the facility and does not outlive
    // it.
    const UrlScope& scope_;
    QNetworkAccessManager* network_;
    QNetworkReply* reply_ = nullptr;
    int redirects_ = 0;
    bool headReady_ = false;
    bool finished_ = false;
    bool cancelled_ = false;
    bool ended_ = false;
    QString failure_;
    QString bodyError_;
    QList<Responder> sendWaiters_;
    Responder readWaiter_;
};

namespace {

// The clock counts milliseconds from its creation. The shared_ptr keeps the timer alive in every
// copy of the returned function.
HttpFacility::Clock steadyClock() {
    auto timer = std::make_shared<QElapsedTimer>();
    timer->start();
    return [timer] { return timer->elapsed(); };
}

// The request id a fetch command names; nothing, with the error answered, when it is missing or
// not a whole number from 1.
std::optional<qint64> readRid(const QJsonObject& args, const Responder& respond) {
    ArgReader reader(args);
    // The upper bound of 2^52 keeps every rid exactly representable as a JSON number.
    const auto rid = reader.optionalInteger(QStringLiteral("rid"), 1, (qint64(1) << 52));
    if (reader.failed() || !rid) {
        respond(Answer::error(reader.failed()
                                  ? reader.error()
                                  : QStringLiteral("Invalid argument rid: expected integer")));
        return std::nullopt;
    }
    return rid;
}

}  // namespace

HttpFacility::HttpFacility(UrlScope scope, QObject* parent, Clock clock)
    : QObject(parent),
      scope_(std::move(scope)),
      clock_(clock ? std::move(clock) : steadyClock()),
      network_(new QNetworkAccessManager(this)) {
    // Requests go straight to their host unless a fetch names a proxy.
    network_->setProxy(QNetworkProxy::NoProxy);
    // The sweep runs every quarter of the idle limit, so an unused request ends between
    // kIdleLimitMs and 1.25 × kIdleLimitMs after its last use.
    auto* sweep = new QTimer(this);
    connect(sweep, &QTimer::timeout, this, &HttpFacility::dropIdleRequests);
    sweep->start(static_cast<int>(kIdleLimitMs / 4));
}

HttpFacility::~HttpFacility() = default;

void HttpFacility::registerOperations(bridge::CommandRouter& router) {
    router.add(QStringLiteral("http.fetch"),
               [this](const QJsonObject& args, const Responder& respond) { fetch(args, respond); });
    router.add(QStringLiteral("http.fetch_send"),
               [this](const QJsonObject& args, const Responder& respond) {
                   if (FetchRequest* request = requestFor(args, respond)) {
                       request->send(respond);
                   }
               });
    router.add(QStringLiteral("http.fetch_read_body"),
               [this](const QJsonObject& args, const Responder& respond) {
                   if (FetchRequest* request = requestFor(args, respond)) {
                       request->readBody(respond);
                   }
               });
    // Both cancel commands share this body. cancel ends the request, whose onEnded already forgets
    // it; the explicit forget then finds nothing.
    const auto cancel = [this](const QJsonObject& args, const Responder& respond) {
        const auto rid = readRid(args, respond);
        if (!rid) {
            return;
        }
        // Cancelling a request that already ended is not an error.
        if (FetchRequest* request = requests_.value(*rid)) {
            request->cancel();
            forget(*rid);
        }
        respond(Answer::result());
    };
    router.add(QStringLiteral("http.fetch_cancel"), cancel);
    router.add(QStringLiteral("http.fetch_cancel_body"), cancel);
}

void HttpFacility::fetch(const QJsonObject& args, const Responder& respond) {
    QString error;
    auto spec = parseFetchArguments(args, &error);
    if (!spec) {
        respond(Answer::error(error));
        return;
    }
    // Only the first URL is checked here. Each redirect target is checked in followRedirect.
    if (!scope_.allows(spec->url)) {
        qCWarning(appLib).noquote() << "http: request outside the URL scope refused";
        respond(
            Answer::error(QStringLiteral("URL %1 is outside the allowed URL scope")
                              .arg(spec->url.toString(QUrl::RemoveUserInfo | QUrl::FullyEncoded))));
        return;
    }
    // At the limit, the longest-unused idle request is evicted. The fetch is refused only when
    // every open request has a waiting call.
    if (requests_.size() >= kMaxOpenRequests && !makeRoom()) {
        respond(Answer::error(QStringLiteral("Too many open requests")));
        return;
    }
    // rids only increase, so a rid is not reused while the facility lives.
    const qint64 rid = nextRid_++;
    auto* request = new FetchRequest(rid, std::move(*spec), scope_, network_, this);
    // When the request ends by itself, this callback removes it from the map.
    request->onEnded = [this, rid] { forget(rid); };
    request->lastUsed = clock_();
    requests_.insert(rid, request);
    respond(Answer::result(QJsonObject{{QStringLiteral("rid"), rid}}));
}

FetchRequest* HttpFacility::requestFor(const QJsonObject& args, const Responder& respond) {
    const auto rid = readRid(args, respond);
    if (!rid) {
        return nullptr;
    }
    FetchRequest* request = requests_.value(*rid);
    if (request == nullptr) {
        respond(Answer::error(QStringLiteral("No open request with id %1").arg(*rid)));
        return nullptr;
    }
    // Every call that names a request counts as use and restarts its idle time.
    request->lastUsed = clock_();
    return request;
}

// Ends the open request that was left alone the longest; false when every one is in use.
bool HttpFacility::makeRoom() {
    FetchRequest* oldest = nullptr;
    qint64 oldestRid = 0;
    for (auto it = requests_.cbegin(); it != requests_.cend(); ++it) {
        // Requests with a waiting call are never evicted. Among equal lastUsed values, the first
        // one found is taken.
        if (!it.value()->waiting() &&
            (oldest == nullptr || it.value()->lastUsed < oldest->lastUsed)) {
            oldest = it.value();
            oldestRid = it.key();
        }
    }
    if (oldest == nullptr) {
        return false;
    }
    drop(oldestRid);
    return true;
}

void HttpFacility::dropIdleRequests() {
    const qint64 now = clock_();
    QList<qint64> idle;
    for (auto it = requests_.cbegin(); it != requests_.cend(); ++it) {
        if (it.value()->waiting()) {
            // A call of the page is waiting: the request is in use, and its idle time starts
            // again once that call is answered.
            it.value()->lastUsed = now;
        } else if (now - it.value()->lastUsed >= kIdleLimitMs) {
            idle << it.key();
        }
    }
    for (const qint64 rid : idle) {
        drop(rid);
    }
}

void HttpFacility::drop(qint64 rid) {
    // The log entry is written only on the first drop.
    if (!droppedOnce_) {
        droppedOnce_ = true;
        qCInfo(appLib).noquote() << "http: ending requests whose answers the page left unread";
    }
    if (FetchRequest* request = requests_.value(rid)) {
        // cancel answers any waiting call with "Request cancelled" before the request is
        // forgotten.
        request->cancel();
    }
    forget(rid);
}

void HttpFacility::forget(qint64 rid) {
    if (FetchRequest* request = requests_.take(rid)) {
        // onEnded is cleared so a later end cannot reach the map. deleteLater is used because this
        // may run inside the request's own call stack.
        request->onEnded = nullptr;
        request->deleteLater();
    }
}

}  // namespace helmbay::facilities
