#pragma once

// The release server of tavrune-sim, under /releases on the shared port:
//
//   GET /releases/latest-linux.json   the signed update feed (204 when nothing is published)
//   GET /releases/latest-arch.json    the Linux package feed (404 when nothing is published)
//   GET /releases/releases/helmbay-vVERSION/linux/helmbay-VERSION-linux-x86_64.tar.gz
//   GET /releases/releases/helmbay-vVERSION/arch/helmbay-VERSION-1-x86_64.pkg.tar.zst
//
// Every bundle is signed when it is served, with the release key (minisign, pre-hashed, trusted
// comment "timestamp:…\tfile:…\tversion:VERSION"). Faults (/_sim/releases/faults) break the
// feeds, the signature or the downloads the way a tampered or failing server would.

#include <QHash>
#include <QJsonObject>
#include <QObject>

#include "http/http_server.h"
#include "release/release_catalog.h"
#include "release/release_signer.h"

namespace sim::release {

struct ReleaseFaults {
    QString updateFeed = QStringLiteral("normal");   // normal, no-content, error, malformed
    QString packageFeed = QStringLiteral("normal");  // normal, error, malformed
    QString signature = QStringLiteral("normal");    // normal, wrong-key, other-version[:V],
                                                     // edited-comment, corrupt
    QString download = QStringLiteral("normal");     // normal, truncated, no-length, one-extra,
                                                     // slow:MS (16 KiB every MS ms)

    // Changes the members given; false with *error naming a bad one (nothing changes then).
    bool apply(const QJsonObject& changes, QString* error);
    QJsonObject toJson() const;
};

class ReleaseServer : public QObject {
    Q_OBJECT
public:
    ReleaseServer(http::HttpServer& server, ReleaseSigner signer, ReleaseCatalog catalog,
                  QObject* parent);

    ReleaseCatalog& catalog() { return catalog_; }
    ReleaseFaults& faults() { return faults_; }
    QJsonObject state() const;

    static QString bundleName(const QString& version);
    static QString packageName(const QString& version);

private:
    void serveUpdateFeed(const http::HttpRequest& request, const http::ResponderPtr& responder);
    void servePackageFeed(const http::HttpRequest& request, const http::ResponderPtr& responder);
    void serveArtefact(const http::HttpRequest& request, const http::ResponderPtr& responder,
                       bool package);
    QByteArray signatureFor(const Release& release) const;

    ReleaseSigner signer_;
    ReleaseSigner strangerKey_;
    ReleaseCatalog catalog_;
    ReleaseFaults faults_;
    QHash<QString, int> downloads_;
};

}  // namespace sim::release
