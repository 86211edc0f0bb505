/*
 * Serves simulated releases over HTTP. The constructor registers two feeds, describing the latest
 * release with a bundle or with a package, and two artefact routes that return those bytes. Feed
 * URLs are built from the request's Host header and a version tag that the artefact route strips
 * again, so a client that follows a feed reaches the matching file. Each handler reads its mode
 * from faults_ at request time, so a change made through apply takes effect on the next request.
 */
#include "release/release_server.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTimer>

namespace sim::release {

using http::HttpRequest;
using http::HttpResponse;
using http::ResponderPtr;

namespace {

// Number of bytes written per timer tick in the slow:MS download mode.
constexpr qsizetype kSlowChunk = 16 * 1024;
const QString kTarget = QStringLiteral("linux-x86_64");

// The release server's own origin as the client reached it (loopback only, checked by the server).
QString originOf(const HttpRequest& request) {
    // Takes the Host header as it arrived, so feed URLs point back at whatever host and port the
    // client used.
    return QStringLiteral("http://") + QString::fromLatin1(request.header("host"));
}

// Answers a feed fault ("error", "malformed"); false when the feed is to be served normally.
bool answeredFeedFault(const QString& fault, const ResponderPtr& responder) {
    // A true result means the responder has already been answered and the caller must return. Any
    // other fault value, including "normal", leaves the request to the feed handler.
    if (fault == QLatin1String("error")) {
        responder->respond(HttpResponse::text(500, "release server failure\n"));
        return true;
    }
    if (fault == QLatin1String("malformed")) {
        // Sends status 200 with a JSON content type but a body that stops partway through an
        // object, so only parsing fails.
        responder->respond(HttpResponse::text(200, "{\"version\": ", "application/json"));
        return true;
    }
    return false;
}

}  // namespace

bool ReleaseFaults::apply(const QJsonObject& changes, QString* error) {
    // Changes go into a copy that replaces *this only after every key has passed, so one bad key
    // among several changes nothing.
    ReleaseFaults next = *this;
    // Accepts slow: followed by one to five digits, which gives intervals from 0 to 99999 ms.
    static const QRegularExpression kSlow(QStringLiteral("^slow:(\\d{1,5})$"));
    // Accepts other-version alone or with a target version, as in other-version:2.0.0.
    static const QRegularExpression kOther(QStringLiteral("^other-version(:\\d+\\.\\d+\\.\\d+)?$"));
    // Maps each JSON key to the member of next that it sets, its fixed values and an optional
    // pattern for values that carry a parameter.
    const struct {
        const char* name;
        QString* out;
        QStringList allowed;
        const QRegularExpression* pattern;
    } members[] = {
        {"update_feed", &next.updateFeed, {"normal", "no-content", "error", "malformed"}, nullptr},
        {"package_feed", &next.packageFeed, {"normal", "error", "malformed"}, nullptr},
        {"signature",
         &next.signature,
         {"normal", "wrong-key", "edited-comment", "corrupt"},
         &kOther},
        {"download", &next.download, {"normal", "truncated", "no-length", "one-extra"}, &kSlow},
    };
    for (auto it = changes.begin(); it != changes.end(); ++it) {
        const auto* member = std::find_if(std::begin(members), std::end(members),
                                          [&](const auto& m) { return it.key() == m.name; });
        if (member == std::end(members)) {
            *error = QStringLiteral(
                         "$.%1: not a release fault (update_feed, package_feed, "
                         "signature, download)")
                         .arg(it.key());
            return false;
        }
        // A non-string value becomes an empty string, which no allowed list or pattern accepts.
        const QString value = it.value().toString();
        if (!member->allowed.contains(value) &&
            !(member->pattern && member->pattern->match(value).hasMatch())) {
            *error = QStringLiteral("$.%1: must be one of %2%3")
                         .arg(it.key(), member->allowed.join(QStringLiteral(", ")),
                              member->pattern ? QStringLiteral(" or ") + member->pattern->pattern()
                                              : QString());
            return false;
        }
        *member->out = value;
    }
    *this = next;
    return true;
}

// Uses the same keys that apply accepts, so the result can be posted back unchanged.
QJsonObject ReleaseFaults::toJson() const {
    return {{"update_feed", updateFeed},
            {"package_feed", packageFeed},
            {"signature", signature},
            {"download", download}};
}

// strangerKey_ is a fresh random key for each server, so wrong-key signatures are well-formed but
// never verify against the release key. The {tag} and {file} parts of the artefact paths reach
// serveArtefact through request.params.
ReleaseServer::ReleaseServer(http::HttpServer& server, ReleaseSigner signer, ReleaseCatalog catalog,
                             QObject* parent)
    : QObject(parent),
      signer_(signer),
      strangerKey_(ReleaseSigner::generate()),
      catalog_(std::move(catalog)) {
    server.route("GET", "/releases/latest-linux.json",
                 [this](const HttpRequest& q, const ResponderPtr& r) { serveUpdateFeed(q, r); });
    server.route("GET", "/releases/latest-arch.json",
                 [this](const HttpRequest& q, const ResponderPtr& r) { servePackageFeed(q, r); });
    server.route(
        "GET", "/releases/releases/{tag}/linux/{file}",
        [this](const HttpRequest& q, const ResponderPtr& r) { serveArtefact(q, r, false); });
    server.route(
        "GET", "/releases/releases/{tag}/arch/{file}",
        [this](const HttpRequest& q, const ResponderPtr& r) { serveArtefact(q, r, true); });
}

// For version 1.2.3 the name ends in "-1.2.3-linux-x86_64.tar.gz", and serveArtefact requires
// exactly this name.
QString ReleaseServer::bundleName(const QString& version) {
    return QStringLiteral("helmbay-%1-%2.tar.gz").arg(version, kTarget);
}

QString ReleaseServer::packageName(const QString& version) {
    return QStringLiteral("helmbay-%1-1-x86_64.pkg.tar.zst").arg(version);
}

// downloads_ is keyed by kind and version, such as "bundle:1.2.3". It is copied into a JSON object
// next to the catalog summary, the fault modes and the release key's id.
QJsonObject ReleaseServer::state() const {
    QJsonObject downloads;
    for (auto it = downloads_.begin(); it != downloads_.end(); ++it) {
        downloads.insert(it.key(), it.value());
    }
    return {{"releases", catalog_.summary()},
            {"faults", faults_.toJson()},
            {"downloads", downloads},
            {"key_id", signer_.keyIdText()}};
}

// Requires release.bundle to be set. The timestamp is the current second, so the trusted comment
// and the global signature can differ between calls for the same bytes.
QByteArray ReleaseServer::signatureFor(const Release& release) const {
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const QString file = bundleName(release.version);
    const QString& fault = faults_.signature;
    // Signed correctly but with strangerKey_, so neither its key id nor its signature matches the
    // release key.
    if (fault == QLatin1String("wrong-key")) {
        return strangerKey_.signatureFile(*release.bundle,
                                          releaseComment(now, file, release.version));
    }
    // Signs with the real key but names another version in the trusted comment: the text after the
    // first colon, or 99.0.0 when none is given.
    if (fault.startsWith(QLatin1String("other-version"))) {
        // A genuine signature of this file, made for another release.
        const QString other = fault.contains(QLatin1Char(':')) ? fault.section(QLatin1Char(':'), 1)
                                                               : QStringLiteral("99.0.0");
        return signer_.signatureFile(*release.bundle, releaseComment(now, file, other));
    }
    QByteArray signature =
        signer_.signatureFile(*release.bundle, releaseComment(now, file, release.version));
    // The text is replaced after signing, so the global signature still covers the old comment
    // while the file signature over the data stays valid.
    if (fault == QLatin1String("edited-comment")) {
        // The trusted comment names a newer version, without a new global signature.
        signature.replace("version:" + release.version.toUtf8(), "version:99.0.0");
    } else if (fault == QLatin1String("corrupt")) {
        // The second line of the signature file is the base64 of "ED", the key id and the
        // signature. Flipping the lowest bit of its last byte damages only the signature and keeps
        // the line's length and key id.
        QList<QByteArray> lines = signature.split('\n');
        QByteArray raw = QByteArray::fromBase64(lines[1]);
        raw[raw.size() - 1] = static_cast<char>(raw[raw.size() - 1] ^ 0x01);
        lines[1] = raw.toBase64();
        signature = lines.join('\n');
    }
    return signature;
}

// Fault answers come before the release check, so error and malformed are served even when nothing
// is published. Otherwise, no bundle or the no-content fault gives 204.
void ReleaseServer::serveUpdateFeed(const HttpRequest& request, const ResponderPtr& responder) {
    const Release* release = catalog_.latestBundle();
    if (answeredFeedFault(faults_.updateFeed, responder)) {
        return;
    }
    if (!release || faults_.updateFeed == QLatin1String("no-content")) {
        return responder->respond(HttpResponse::empty(204));
    }
    // The tag is the version behind a fixed prefix, which serveArtefact removes again to find the
    // release.
    const QString url = QStringLiteral("%1/releases/releases/helmbay-v%2/linux/%3")
                            .arg(originOf(request), release->version, bundleName(release->version));
    // The signature member holds the whole minisign signature file, base64-encoded once more.
    QJsonObject feed{
        {"version", release->version},
        {"platforms",
         QJsonObject{
             {kTarget,
              QJsonObject{{"url", url},
                          {"signature", QString::fromLatin1(signatureFor(*release).toBase64())}}}}},
    };
    // notes and pub_date are left out when empty instead of being sent as empty strings.
    if (!release->notes.isEmpty()) {
        feed.insert("notes", release->notes);
    }
    if (!release->pubDate.isEmpty()) {
        feed.insert("pub_date", release->pubDate);
    }
    responder->respond(HttpResponse::json(200, feed));
}

// Unlike the update feed, no release with a package gives 404. sha256 and bytes always describe
// the stored package, since download faults do not touch this feed.
void ReleaseServer::servePackageFeed(const HttpRequest& request, const ResponderPtr& responder) {
    const Release* release = catalog_.latestPackage();
    if (answeredFeedFault(faults_.packageFeed, responder)) {
        return;
    }
    if (!release) {
        return responder->respond(HttpResponse::text(404, "no package is published\n"));
    }
    const QString file = packageName(release->version);
    responder->respond(HttpResponse::json(
        200,
        QJsonObject{
            {"version", release->version},
            {"architecture", "x86_64"},
            {"filename", file},
            {"url", QStringLiteral("%1/releases/releases/helmbay-v%2/arch/%3")
                        .arg(originOf(request), release->version, file)},
            {"sha256",
             QString::fromLatin1(
                 QCryptographicHash::hash(*release->package, QCryptographicHash::Sha256).toHex())},
            {"bytes", release->package->size()},
        }));
}

void ReleaseServer::serveArtefact(const HttpRequest& request, const ResponderPtr& responder,
                                  bool package) {
    const QString tag = request.params.value(QStringLiteral("tag"));
    // Drops the 9-character tag prefix. Any other tag gives an empty version, which find never
    // matches, so the request ends in 404.
    const QString version = tag.startsWith(QLatin1String("helmbay-v")) ? tag.mid(9) : QString();
    const Release* release = catalog_.find(version);
    const std::optional<QByteArray>* bytes =
        release ? (package ? &release->package : &release->bundle) : nullptr;
    const QString expected = package ? packageName(version) : bundleName(version);
    // Answers 404 unless the release exists, has the requested kind of artefact and the file name
    // is exactly the one bundleName or packageName gives for that version.
    if (!bytes || !*bytes || request.params.value(QStringLiteral("file")) != expected) {
        return responder->respond(HttpResponse::text(404, "no such release file\n"));
    }
    // The download is counted before the mode is applied, so truncated or abandoned downloads
    // count too.
    ++downloads_[(package ? QStringLiteral("package:") : QStringLiteral("bundle:")) + version];
    const QByteArray body = **bytes;
    const QList<QPair<QByteArray, QByteArray>> headers{
        {"Content-Type", package ? "application/zstd" : "application/gzip"}};
    const QString& mode = faults_.download;
    if (mode == QLatin1String("no-length")) {
        // Passes -1 in place of the body size, then writes the whole body.
        responder->startStream(200, headers, -1);
        responder->write(body);
        return responder->finish();
    }
    if (mode == QLatin1String("truncated")) {
        // Announces the full size but sends only half: a 1001-byte body announces 1001 and sends
        // 500.
        responder->startStream(200, headers, body.size());
        responder->write(body.left(body.size() / 2));
        return responder->finish();
    }
    if (mode.startsWith(QLatin1String("slow:"))) {
        responder->startStream(200, headers, body.size());
        // The timer is parented to the server, and the offset is shared because the lambda runs on
        // each tick. For a 40000-byte body, ticks write from offsets 0, 16384 and 32768; the third
        // writes 7232 bytes, moves the offset to 49152 and finishes.
        auto* timer = new QTimer(this);
        auto offset = std::make_shared<qsizetype>(0);
        connect(timer, &QTimer::timeout, timer, [timer, responder, body, offset] {
            if (!responder->write(body.mid(*offset, kSlowChunk))) {
                timer->deleteLater();  // the client went away
                return;
            }
            *offset += kSlowChunk;
            if (*offset >= body.size()) {
                responder->finish();
                timer->deleteLater();
            }
        });
        // The interval in milliseconds is the text after "slow:".
        timer->start(mode.mid(5).toInt());
        return;
    }
    // Normal and one-extra send the body in a single response, and one-extra appends a newline to
    // it.
    HttpResponse response;
    response.status = 200;
    // one-extra: the file is one byte longer than the feed announced and than what was signed.
    response.body = mode == QLatin1String("one-extra") ? body + '\n' : body;
    response.headers = headers;
    responder->respond(response);
}

}  // namespace sim::release
