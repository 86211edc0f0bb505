#pragma once

#include "updater/minisign.h"

#include <QFile>
#include <QObject>
#include <QPointer>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;

namespace helmbay::updater {

// One signed update download: the file is streamed to a partial file beside its final name, then
// its minisign signature is checked with the build's public key, and only a verified file gets
// its final name. Every failure removes what was written.
class UpdateDownload : public QObject {
    Q_OBJECT
public:
    enum class State { Idle, Downloading, Verifying, Verified, Failed };
    Q_ENUM(State)

    struct Request {
        QUrl url;
        QByteArray signature;      // the feed's signature text
        QString announcedVersion;  // the version the feed announced
        QString finalPath;         // where the verified file goes; FINAL.part while downloading
        qint64 maxBytes = 0;
        int stallTimeoutMs = 60'000;  // no byte for this long ends the download
    };

    UpdateDownload(QNetworkAccessManager* network, PublicKey key, Request request, QObject* parent);
    ~UpdateDownload() override;

    void start();
    // Stops a running download; finished() reports the cancel.
    void cancel();
    State state() const { return state_; }

signals:
    // The answer's head arrived; contentLength is -1 when the server did not send one.
    void started(qint64 contentLength);
    void progress(qint64 chunkLength);
    // Every byte arrived; verification follows.
    void received();
    // Once, at the end: the verified file's path, or the error message.
    void finished(bool success, const QString& path, const QString& error);

private:
    bool takeHead(QNetworkReply& reply);
    void onReadyRead();
    void onReplyFinished();
    void verify();
    void fail(const QString& error);

    QNetworkAccessManager* network_;
    PublicKey key_;
    Request request_;
    State state_ = State::Idle;
    QPointer<QNetworkReply> reply_;
    QFile partial_;
    qint64 contentLength_ = -1;
    qint64 received_ = 0;
    bool headSeen_ = false;
};

// Verifies the file at path against a minisign signature and the announced version. Returns the
// error message, or nullopt when the file is what the release server's key signed for that
// version.
std::optional<QString> verifyUpdateFile(const QString& path, const PublicKey& key,
                                        const QByteArray& signatureText,
                                        const QString& announcedVersion);

}  // namespace helmbay::updater
