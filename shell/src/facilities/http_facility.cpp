#include "facilities/http_facility.h"

#include "logging.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

#include <functional>

namespace helmbay::facilities {

using bridge::Answer;
using bridge::ArgReader;
using bridge::Responder;

namespace {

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

bool isHeaderValue(const QByteArray& text) {
    for (char c : text) {
        if (c == '\r' || c == '\n' || c == '\0') {
            return false;
        }
    }
    return true;
}

bool isRedirectStatus(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

std::optional<FetchSpec> parseFetchArguments(const QJsonObject& args, QString* error) {
    ArgReader reader(args);
    FetchSpec spec;
    const QString method = reader.string(QStringLiteral("method"));
    const QString url = reader.string(QStringLiteral("url"));
    const QJsonArray headers = reader.array(QStringLiteral("headers"));
    const auto body = reader.optionalString(QStringLiteral("body"));
    const auto redirects = reader.optionalInteger(QStringLiteral("maxRedirections"), 0, 100);
    const auto timeout = reader.optionalInteger(QStringLiteral("connectTimeout"), 0, 3'600'000);
    const auto proxy = reader.optionalObject(QStringLiteral("proxy"));
    if (!reader.failed() && !isToken(method.toLatin1())) {
        reader.fail(QStringLiteral("method"), QStringLiteral("an HTTP method name"));
    }
    spec.method = method.toUpper().toLatin1();
    spec.url = QUrl(url, QUrl::StrictMode);
    if (!reader.failed() && (!spec.url.isValid() || spec.url.isRelative())) {
        reader.fail(QStringLiteral("url"), QStringLiteral("an absolute URL"));
    }
    for (const QJsonValue& header : headers) {
        const QJsonArray pair = header.toArray();
        if (!header.isArray() || pair.size() != 2 || !pair[0].isString() || !pair[1].isString()) {
            reader.fail(QStringLiteral("headers"), QStringLiteral("[name, value] string pairs"));
            break;
        }
        const QByteArray name = pair[0].toString().toLatin1();
        const QByteArray value = pair[1].toString().toUtf8();
        if (!isToken(name) || !isHeaderValue(value)) {
            reader.fail(QStringLiteral("headers"),
                        QStringLiteral("header names and values without line breaks"));
            break;
        }
        spec.headers.append({name, value});
    }
    if (body) {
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
    if (proxy && proxy->contains(QStringLiteral("all"))) {
        const QJsonValue all = proxy->value(QStringLiteral("all"));
        const QUrl proxyUrl(all.toString(), QUrl::StrictMode);
        const QString scheme = proxyUrl.scheme();
        if (!all.isString() || !proxyUrl.isValid() || proxyUrl.host().isEmpty() ||
            (scheme != QLatin1String("http") && scheme != QLatin1String("socks5"))) {
            reader.fail(QStringLiteral("proxy.all"), QStringLiteral("an http:// or socks5:// URL"));
        } else {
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

// One request in flight: its reply, its answered head and its body read in chunks.
class FetchRequest : public QObject {
public:
    FetchRequest(qint64 rid, const FetchSpec& spec, const UrlScope& scope,
                 QNetworkAccessManager* shared, QObject* parent)
        : QObject(parent), rid_(rid), scope_(scope) {
        QNetworkAccessManager* network = shared;
        if (spec.proxy) {
            network = new QNetworkAccessManager(this);
            network->setProxy(*spec.proxy);
        }
        QNetworkRequest request(spec.url);
        for (const auto& [name, value] : spec.headers) {
            request.setRawHeader(name, value);
        }
        // The service is reached without cookies and without caching.
        request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
        request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                             QNetworkRequest::AlwaysNetwork);
        request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
        followRedirects_ = spec.maxRedirections > 0;
        if (followRedirects_) {
            request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                                 QNetworkRequest::UserVerifiedRedirectPolicy);
            request.setMaximumRedirectsAllowed(spec.maxRedirections);
        } else {
            request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                                 QNetworkRequest::ManualRedirectPolicy);
        }
        reply_ = spec.body ? network->sendCustomRequest(request, spec.method, *spec.body)
                           : network->sendCustomRequest(request, spec.method);
        reply_->setParent(this);
        reply_->setReadBufferSize(1024 * 1024);

        connect(reply_, &QNetworkReply::redirected, this, &FetchRequest::onRedirected);
        connect(reply_, &QNetworkReply::metaDataChanged, this, [this] {
            const QVariant status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            if (status.isValid() && !(followRedirects_ && isRedirectStatus(status.toInt()) &&
                                      reply_->hasRawHeader("Location"))) {
                markHead();
            }
        });
        connect(reply_, &QNetworkReply::readyRead, this, [this] {
            markHead();
            serveRead();
        });
        connect(reply_, &QNetworkReply::finished, this, &FetchRequest::onFinished);
        if (spec.connectTimeoutMs > 0) {
            // The limit covers reaching the server (TCP, TLS and proxy): it ends once the
            // request is on its way, so a slow answer is not cut short.
            auto* connectTimer = new QTimer(this);
            connectTimer->setSingleShot(true);
            connect(connectTimer, &QTimer::timeout, this, [this, ms = spec.connectTimeoutMs] {
                if (!headReady_ && !finished_) {
                    fail(QStringLiteral("Could not connect within the connect time-out of %1 ms")
                             .arg(ms));
                }
            });
            connect(reply_, &QNetworkReply::requestSent, connectTimer, &QTimer::stop);
            connectTimer->start(spec.connectTimeoutMs);
        }
    }

    // Answers with the response head once it is there.
    void send(const Responder& respond) {
        if (!failure_.isEmpty()) {
            respond(Answer::error(failure_));
            end();
        } else if (headReady_) {
            respond(Answer::result(head()));
        } else {
            sendWaiters_.append(respond);
        }
    }

    // Answers with the next chunk of the body, or done at its end. Returns true when the
    // request is finished with (the body was read to its end or failed).
    void readBody(const Responder& respond) {
        if (readWaiter_) {
            respond(Answer::error(QStringLiteral("A body read is already waiting")));
            return;
        }
        readWaiter_ = respond;
        serveRead();
    }

    void cancel() {
        cancelled_ = true;
        fail(QStringLiteral("Request cancelled"));
    }

    bool ended() const { return ended_; }
    std::function<void()> onEnded;

private:
    QJsonObject head() const {
        QJsonArray headers;
        for (const auto& [name, value] : reply_->rawHeaderPairs()) {
            headers.append(QJsonArray{QString::fromLatin1(name), QString::fromUtf8(value)});
        }
        return QJsonObject{
            {QStringLiteral("status"),
             reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt()},
            {QStringLiteral("statusText"),
             QString::fromUtf8(
                 reply_->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray())},
            {QStringLiteral("url"), reply_->url().toString(QUrl::FullyEncoded)},
            {QStringLiteral("headers"), headers},
            {QStringLiteral("rid"), rid_},
        };
    }

    void markHead() {
        if (headReady_ || !failure_.isEmpty() ||
            !reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) {
            return;
        }
        headReady_ = true;
        const auto waiters = std::exchange(sendWaiters_, {});
        for (const Responder& respond : waiters) {
            respond(Answer::result(head()));
        }
    }

    void onRedirected(const QUrl& target) {
        const QUrl absolute = reply_->url().resolved(target);
        if (!scope_.allows(absolute)) {
            qCWarning(appLib).noquote() << "http: redirect outside the URL scope refused";
            fail(QStringLiteral("Redirect to %1 is outside the allowed URL scope")
                     .arg(absolute.toString(QUrl::RemoveUserInfo | QUrl::FullyEncoded)));
            return;
        }
        emit reply_->redirectAllowed();
    }

    void onFinished() {
        finished_ = true;
        if (!failure_.isEmpty()) {
            return;
        }
        markHead();
        if (!headReady_) {
            fail(reply_->error() == QNetworkReply::TooManyRedirectsError
                     ? QStringLiteral("Too many redirects")
                     : reply_->errorString());
            return;
        }
        // An HTTP error status still has a readable body; only a broken transfer fails it.
        if (reply_->error() != QNetworkReply::NoError && reply_->error() < 200) {
            bodyError_ = reply_->errorString();
        }
        serveRead();
    }

    void serveRead() {
        if (!readWaiter_) {
            return;
        }
        if (!failure_.isEmpty()) {
            std::exchange(readWaiter_, {})(Answer::error(failure_));
            end();
            return;
        }
        if (reply_->bytesAvailable() > 0) {
            const QByteArray chunk = reply_->read(HttpFacility::kChunkSize);
            std::exchange(readWaiter_, {})(Answer::result(
                QJsonObject{{QStringLiteral("chunk"), QString::fromLatin1(chunk.toBase64())},
                            {QStringLiteral("done"), false}}));
            return;
        }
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
        if (!failure_.isEmpty()) {
            return;
        }
        failure_ = message;
        if (!finished_) {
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
        if (!ended_) {
            ended_ = true;
            if (onEnded) {
                onEnded();
            }
        }
    }

    qint64 rid_;
    const UrlScope& scope_;
    QNetworkReply* reply_ = nullptr;
    bool followRedirects_ = true;
    bool headReady_ = false;
    bool finished_ = false;
    bool cancelled_ = false;
    bool ended_ = false;
    QString failure_;
    QString bodyError_;
    QList<Responder> sendWaiters_;
    Responder readWaiter_;
};

HttpFacility::HttpFacility(UrlScope scope, QObject* parent)
    : QObject(parent), scope_(std::move(scope)), network_(new QNetworkAccessManager(this)) {
    // Requests go straight to their host unless a fetch names a proxy.
    network_->setProxy(QNetworkProxy::NoProxy);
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
    const auto cancel = [this](const QJsonObject& args, const Responder& respond) {
        ArgReader reader(args);
        const auto rid = reader.optionalInteger(QStringLiteral("rid"), 1, (qint64(1) << 52));
        if (reader.failed() || !rid) {
            respond(Answer::error(reader.failed()
                                      ? reader.error()
                                      : QStringLiteral("Invalid argument rid: expected integer")));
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
    const auto spec = parseFetchArguments(args, &error);
    if (!spec) {
        respond(Answer::error(error));
        return;
    }
    if (!scope_.allows(spec->url)) {
        qCWarning(appLib).noquote() << "http: request outside the URL scope refused";
        respond(
            Answer::error(QStringLiteral("URL %1 is outside the allowed URL scope")
                              .arg(spec->url.toString(QUrl::RemoveUserInfo | QUrl::FullyEncoded))));
        return;
    }
    if (requests_.size() >= kMaxOpenRequests) {
        respond(Answer::error(QStringLiteral("Too many open requests")));
        return;
    }
    const qint64 rid = nextRid_++;
    auto* request = new FetchRequest(rid, *spec, scope_, network_, this);
    request->onEnded = [this, rid] { forget(rid); };
    requests_.insert(rid, request);
    respond(Answer::result(QJsonObject{{QStringLiteral("rid"), rid}}));
}

FetchRequest* HttpFacility::requestFor(const QJsonObject& args, const Responder& respond) {
    ArgReader reader(args);
    const auto rid = reader.optionalInteger(QStringLiteral("rid"), 1, (qint64(1) << 52));
    if (reader.failed() || !rid) {
        respond(Answer::error(reader.failed()
                                  ? reader.error()
                                  : QStringLiteral("Invalid argument rid: expected integer")));
        return nullptr;
    }
    FetchRequest* request = requests_.value(*rid);
    if (request == nullptr) {
        respond(Answer::error(QStringLiteral("No open request with id %1").arg(*rid)));
    }
    return request;
}

void HttpFacility::forget(qint64 rid) {
    if (FetchRequest* request = requests_.take(rid)) {
        request->onEnded = nullptr;
        request->deleteLater();
    }
}

}  // namespace helmbay::facilities
