/*
 * Sets up the release server from the command line and the scenario. installReleaseServer loads
 * the signing key from the built-in resource or the --release-key file, then reads the scenario's
 * releases. Only when both succeed does it create a ReleaseServer owned by the application and add
 * control routes to read the state, replace the catalog, and set or reset fault modes.
 */
#include "release/release_service.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include "app/control_endpoint.h"
#include "app/sim_context.h"
#include "release/release_server.h"
#include "scenario/scenario.h"

namespace sim::release {

namespace {

using http::HttpRequest;
using http::ResponderPtr;

// The development key pair lives in sim/keys/ and is compiled in; it exists for development and
// tests only (the console's default build trusts its public half).
QByteArray builtInKey() {
    // Reads from the Qt resource system and returns empty bytes if the resource cannot be opened,
    // which the key parser then rejects.
    QFile file(QStringLiteral(":/sim/keys/release-dev.key"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Each route captures releases by reference; installReleaseServer creates it on the heap with the
// application as parent.
void installControl(ReleaseServer& releases, ControlEndpoint& control) {
    using CE = ControlEndpoint;
    control.route("GET", "/releases", [&releases](const HttpRequest&, const ResponderPtr& r) {
        CE::ok(r, releases.state());
    });
    control.route("PUT", "/releases", [&releases](const HttpRequest& req, const ResponderPtr& r) {
        QJsonObject body;
        if (!CE::readBody(req, r, &body)) return;
        // The body is read into a fresh catalog that is assigned only on success, so a rejected
        // PUT leaves the served releases as they were. Artefact paths here resolve against the
        // current directory, and a body without releases empties the catalog.
        ReleaseCatalog catalog;
        QString error;
        if (!catalog.read(body.value("releases"), QDir::currentPath(), &error))
            return CE::fail(r, 400, error);
        releases.catalog() = catalog;
        CE::ok(r, releases.state());
    });
    control.route("POST", "/releases/faults",
                  [&releases](const HttpRequest& req, const ResponderPtr& r) {
                      QJsonObject body;
                      if (!CE::readBody(req, r, &body)) return;
                      QString error;
                      // apply is all-or-nothing, so a 400 answer leaves every mode unchanged.
                      if (!releases.faults().apply(body, &error)) return CE::fail(r, 400, error);
                      CE::ok(r, {{"faults", releases.faults().toJson()}});
                  });
    control.route("DELETE", "/releases/faults",
                  [&releases](const HttpRequest&, const ResponderPtr& r) {
                      // A default ReleaseFaults sets every mode back to normal.
                      releases.faults() = ReleaseFaults{};
                      CE::ok(r, {{"faults", releases.faults().toJson()}});
                  });
}

}  // namespace

void addReleaseOptions(QCommandLineParser& parser) {
    parser.addOption({"release-key",
                      "Unencrypted minisign secret key file that signs the release bundles "
                      "(default: the development key in sim/keys/).",
                      "FILE"});
}

bool installReleaseServer(SimContext& ctx, QString* error) {
    QByteArray keyText = builtInKey();
    // The --release-key file replaces the built-in key text and is parsed the same way.
    if (ctx.options.isSet("release-key")) {
        QFile file(ctx.options.value("release-key"));
        if (!file.open(QIODevice::ReadOnly)) {
            *error =
                QStringLiteral("--release-key %1: %2").arg(file.fileName(), file.errorString());
            return false;
        }
        keyText = file.readAll();
    }
    QString why;
    auto signer = ReleaseSigner::fromSecretKeyFile(keyText, &why);
    if (!signer) {
        *error = QStringLiteral("release key: %1").arg(why);
        return false;
    }

    // The releases are a member of the scenario; artefact paths are relative to its folder.
    const QString scenarioFile = ctx.options.value("scenario");
    // Without --scenario the built-in demo scenario is used and paths resolve against the current
    // directory; with it, paths resolve against the scenario file's folder.
    QByteArray json = scenario::demoScenario();
    QString baseDir = QDir::currentPath();
    if (!scenarioFile.isEmpty()) {
        QFile file(scenarioFile);
        if (!file.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("cannot read the scenario %1: %2")
                         .arg(scenarioFile, file.errorString());
            return false;
        }
        json = file.readAll();
        baseDir = QFileInfo(scenarioFile).absolutePath();
    }
    ReleaseCatalog catalog;
    if (!catalog.read(QJsonDocument::fromJson(json).object().value("releases"), baseDir, &why)) {
        *error = QStringLiteral("scenario %1: %2").arg(scenarioFile, why);
        return false;
    }
    // Parented to ctx.app, which owns it from here on.
    auto* releases = new ReleaseServer(ctx.server, *signer, catalog, ctx.app);
    installControl(*releases, ctx.control);
    return true;
}

}  // namespace sim::release
