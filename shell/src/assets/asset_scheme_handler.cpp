#include "assets/asset_scheme_handler.h"

#include "app_identity.h"
#include "logging.h"

#include <QBuffer>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

namespace helmbay::assets {

AssetSchemeHandler::AssetSchemeHandler(AssetTable table, QObject* parent)
    : QWebEngineUrlSchemeHandler(parent), table_(table) {}

void AssetSchemeHandler::registerScheme() {
    QWebEngineUrlScheme scheme(AppIdentity::assetScheme().toLatin1());
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    // Secure so that the page is a secure context (crypto.subtle, WebRTC, media devices);
    // CORS-enabled so that module scripts and crossorigin="anonymous" style sheets load.
    // No local file access: the app never reads files of the machine.
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(scheme);
}

void AssetSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
    const QUrl url = job->requestUrl();
    if (url.host() != AppIdentity::assetHost()) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    const QByteArray method = job->requestMethod();
    if (method != "GET" && method != "HEAD") {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    auto served = table_.serve(url.path(QUrl::FullyEncoded));
    if (!served) {
        qCWarning(appLib) << "asset table cannot produce" << url.path();
        job->fail(QWebEngineUrlRequestJob::RequestFailed);
        return;
    }
    auto* buffer = new QBuffer(job);
    buffer->setData(served->bytes);
    buffer->open(QIODevice::ReadOnly);
    job->reply(served->contentType, buffer);
}

}  // namespace helmbay::assets
