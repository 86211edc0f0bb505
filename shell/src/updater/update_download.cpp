/*
 * Downloads one update to a ".part" file beside its final path, checks it on a pool thread, and
 * only then renames it to the final path. The job moves from Idle to Downloading, then Verifying,
 * then Verified or Failed. start() opens the partial file and sends the request. onReadyRead()
 * runs takeHead() once, then streams chunks to disk within the size limits. onReplyFinished()
 * checks the total, syncs the file and calls verify(), which runs verifyUpdateFile(). Every error
 * goes through fail(), which drops the reply, removes the partial file and emits finished() at
 * most once.
 */
#include "updater/update_download.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThreadPool>

#include <unistd.h>

namespace helmbay::updater {

namespace {

// A final path "x.tar.gz" gives "x.tar.gz.part", in the same directory, so the rename after
// verification never crosses directories.
QString partialPathOf(const QString& finalPath) { return finalPath + QStringLiteral(".part"); }

}  // namespace

std::optional<QString> verifyUpdateFile(const QString& path, const PublicKey& key,
                                        const QByteArray& signatureText,
                                        const QString& announcedVersion) {
    // The signature text is parsed before the file is opened, so a malformed signature is reported
    // without reading the file.
    const auto parsed = parseSignature(signatureText);
    if (const auto* error = std::get_if<QString>(&parsed)) {
        return *error;
    }
    const auto& signature = std::get<Signature>(parsed);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return QStringLiteral("Cannot read the downloaded update: %1").arg(file.errorString());
    }
    const qint64 size = file.size();
    const uchar* data = nullptr;
    // An empty file is not mapped; the signature check then gets this static byte's address with a
    // length of 0, never a null pointer.
    static const uchar kEmpty = 0;
    if (size > 0) {
        // Mapped, not read: the file is never copied into memory.
        data = file.map(0, size);
        if (data == nullptr) {
            return QStringLiteral("Cannot read the downloaded update: %1").arg(file.errorString());
        }
    } else {
        data = &kEmpty;
    }
    // This is the namespace-level minisign check, not the member verify(); any message it returns
    // becomes this function's error.
    if (auto error = verify(key, signature, data, static_cast<std::size_t>(size))) {
        return error;
    }
    // The version comes from the signature's trusted comment. It must equal the announced text
    // exactly, so "v1.2.0" does not match "1.2.0".
    const auto signedFor = signedVersion(signature.trustedComment);
    if (!signedFor) {
        return QStringLiteral("The update signature does not name the version it was made for.");
    }
    if (*signedFor != announcedVersion) {
        return QStringLiteral(
                   "The update was signed for version %1 but the update endpoint announced "
                   "version %2. The endpoint response may have been tampered with to force "
                   "installing a different release.")
            .arg(*signedFor, announcedVersion);
    }
    return std::nullopt;
}

UpdateDownload::UpdateDownload(QNetworkAccessManager* network, PublicKey key, Request request,
                               QObject* parent)
    : QObject(parent), network_(network), key_(key), request_(std::move(request)) {}

// Disconnecting before abort() keeps the reply's signals from reaching this object while it is
// destroyed. The partial file is removed only while downloading or verifying, so a Verified file
// stays at its final path. A pending verification finds its QPointer null and does nothing.
UpdateDownload::~UpdateDownload() {
    if (reply_) {
        reply_->disconnect(this);
        reply_->abort();
        reply_->deleteLater();
    }
    if (state_ == State::Downloading || state_ == State::Verifying) {
        partial_.close();
        QFile::remove(partialPathOf(request_.finalPath));
    }
}

void UpdateDownload::start() {
    // start() runs only once; in any state but Idle it does nothing.
    if (state_ != State::Idle) {
        return;
    }
    state_ = State::Downloading;
    const QString partialPath = partialPathOf(request_.finalPath);
    // Both old files are removed first, so the NewOnly open can succeed and no earlier file stays
    // at the final path during a new download.
    QFile::remove(partialPath);
    QFile::remove(request_.finalPath);
    partial_.setFileName(partialPath);
    if (!partial_.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        fail(QStringLiteral("Cannot write the update to %1: %2")
                 .arg(partialPath, partial_.errorString()));
        return;
    }
    QNetworkRequest request(request_.url);
    // The transfer timeout ends the download when no data moves for stallTimeoutMs; it does not
    // limit the total time.
    request.setTransferTimeout(request_.stallTimeoutMs);
    request.setRawHeader("Accept", "application/octet-stream");
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    reply_ = network_->get(request);
    connect(reply_, &QNetworkReply::readyRead, this, &UpdateDownload::onReadyRead);
    connect(reply_, &QNetworkReply::finished, this, &UpdateDownload::onReplyFinished);
}

void UpdateDownload::cancel() {
    if (state_ == State::Downloading || state_ == State::Verifying) {
        fail(QStringLiteral("The update download was cancelled."));
    }
}

// headSeen_ is set first, so the head is checked only once, even when the check fails. With
// Content-Length 5000 and maxBytes 4000, the download fails before any byte is written. Without
// the header, contentLength_ is -1 and only the running count enforces the limit.
bool UpdateDownload::takeHead(QNetworkReply& reply) {
    headSeen_ = true;
    const int status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status < 200 || status > 299) {
        fail(QStringLiteral("The update download failed: the server answered %1 %2.")
                 .arg(status)
                 .arg(reply.attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString()));
        return false;
    }
    const QVariant length = reply.header(QNetworkRequest::ContentLengthHeader);
    contentLength_ = length.isValid() ? length.toLongLong() : -1;
    if (contentLength_ > request_.maxBytes) {
        fail(QStringLiteral("The update is larger than the limit of %1 bytes.")
                 .arg(request_.maxBytes));
        return false;
    }
    emit started(contentLength_);
    return true;
}

void UpdateDownload::onReadyRead() {
    if (state_ != State::Downloading || !reply_) {
        return;
    }
    if (!headSeen_ && !takeHead(*reply_)) {
        return;
    }
    const QByteArray chunk = reply_->readAll();
    if (chunk.isEmpty()) {
        return;
    }
    // The count is checked before the chunk is written. With maxBytes 1000 and chunks of 600 and
    // 500, the second chunk brings the total to 1100 and fails without being written.
    received_ += chunk.size();
    if (received_ > request_.maxBytes) {
        fail(QStringLiteral("The update is larger than the limit of %1 bytes.")
                 .arg(request_.maxBytes));
        return;
    }
    if (contentLength_ >= 0 && received_ > contentLength_) {
        fail(QStringLiteral("The update download is longer than the server announced."));
        return;
    }
    if (partial_.write(chunk) != chunk.size()) {
        fail(QStringLiteral("Cannot write the update: %1").arg(partial_.errorString()));
        return;
    }
    // progress() carries this chunk's size, not the running total.
    emit progress(chunk.size());
}

void UpdateDownload::onReplyFinished() {
    if (state_ != State::Downloading || !reply_) {
        return;
    }
    // reply_ is cleared before any fail(), so fail() does not abort it again. deleteLater() keeps
    // the reply alive for the rest of this slot.
    QNetworkReply* reply = reply_;
    reply_ = nullptr;
    reply->deleteLater();
    if (reply->error() != QNetworkReply::NoError) {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // Status 0 means no HTTP answer came, so the network error text is used instead.
        if (status != 0 && (status < 200 || status > 299)) {
            fail(QStringLiteral("The update download failed: the server answered %1 %2.")
                     .arg(status)
                     .arg(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString()));
        } else {
            fail(QStringLiteral("The update download failed: %1").arg(reply->errorString()));
        }
        return;
    }
    // An empty body brings no readyRead: the head is looked at here.
    if (!headSeen_ && !takeHead(*reply)) {
        return;
    }
    // When the length was announced, a short body fails, e.g. "after 4000 of 5000 bytes".
    if (contentLength_ >= 0 && received_ != contentLength_) {
        fail(QStringLiteral("The update download ended after %1 of %2 bytes.")
                 .arg(received_)
                 .arg(contentLength_));
        return;
    }
    // Flushing and syncing before close puts the bytes on disk before the file is verified and
    // renamed.
    if (!partial_.flush() || ::fsync(partial_.handle()) != 0) {
        fail(QStringLiteral("Cannot write the update: %1").arg(partial_.errorString()));
        return;
    }
    partial_.close();
    emit received();
    verify();
}

// The check runs on the global thread pool with copies of the key and the request. Its result is
// posted back to the application object's thread. The QPointer and the state check discard the
// result if the job was destroyed, or if cancel() already moved it to Failed.
void UpdateDownload::verify() {
    state_ = State::Verifying;
    QPointer<UpdateDownload> self(this);
    const QString path = partialPathOf(request_.finalPath);
    QThreadPool::globalInstance()->start([self, path, key = key_, request = request_] {
        std::optional<QString> error =
            verifyUpdateFile(path, key, request.signature, request.announcedVersion);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, error] {
                if (!self || self->state_ != State::Verifying) {
                    return;
                }
                if (error) {
                    self->fail(*error);
                    return;
                }
                const QString partialPath = partialPathOf(self->request_.finalPath);
                // QFile::rename does not replace an existing file; start() removed any old file at
                // the final path.
                if (!QFile::rename(partialPath, self->request_.finalPath)) {
                    self->fail(QStringLiteral("Cannot keep the verified update at %1.")
                                   .arg(self->request_.finalPath));
                    return;
                }
                self->state_ = State::Verified;
                emit self->finished(true, self->request_.finalPath, QString());
            },
            Qt::QueuedConnection);
    });
}

// Once the job is Failed or Verified, later calls do nothing, so finished() is emitted only once.
void UpdateDownload::fail(const QString& error) {
    if (state_ == State::Failed || state_ == State::Verified) {
        return;
    }
    state_ = State::Failed;
    if (reply_) {
        QNetworkReply* reply = reply_;
        reply_ = nullptr;
        reply->disconnect(this);
        // Not from inside one of its own signals: the reply ends on the next turn of the loop.
        QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
        reply->deleteLater();
    }
    partial_.close();
    QFile::remove(partialPathOf(request_.finalPath));
    emit finished(false, QString(), error);
}

}  // namespace helmbay::updater
