#include "shell_app.h"

#include "app_identity.h"
#include "assets/asset_scheme_handler.h"
#include "bridge/command_bridge.h"
#include "commands/own_commands.h"
#include "facilities/app_facilities.h"
#include "facilities/credential_store.h"
#include "facilities/deep_links.h"
#include "facilities/http_facility.h"
#include "facilities/url_scope.h"
#include "helmbay_build_settings.h"
#include "instance/instance_guard.h"
#include "logging.h"
#include "package_channel/package_channel.h"
#include "platform/platform.h"
#include "updater/restart_watch.h"
#include "updater/updater_facility.h"
#include "window/main_window.h"
#include "window/render_backend.h"
#include "window/shell_page.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QThread>
#include <QWebChannel>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>

#include <cstdio>
#include <functional>
#include <optional>

namespace helmbay {

namespace {

using bridge::Answer;
using bridge::ArgReader;
using bridge::Responder;

// The page script injected before any of the app's own scripts: the channel library, then the
// globals that tell the Deck UI it runs inside the Shell.
QString startScript(const QStringList& origins, const QUrl& serviceOrigin) {
    QFile library(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    QString source;
    if (library.open(QIODevice::ReadOnly)) {
        source = QString::fromUtf8(library.readAll());
    } else {
        qCWarning(appLib) << "qwebchannel.js is missing from the Qt WebChannel resources";
    }
    const QString originsJson = QString::fromUtf8(
        QJsonDocument(QJsonArray::fromStringList(origins)).toJson(QJsonDocument::Compact));
    QString globals = QStringLiteral("window.__HELMBAY_SHELL__ = true;\n");
    if (serviceOrigin.isValid()) {
        globals += QStringLiteral("window.__HELMBAY_SERVICE_ORIGIN__ = %1;\n")
                       .arg(bridge::toJsonText(serviceOrigin.toString(QUrl::FullyEncoded)));
    }
    source +=
        QStringLiteral(
            "\n;(function () {\n  if (%1.indexOf(window.location.origin) < 0) return;\n  %2})();\n")
            .arg(originsJson, globals);
    return source;
}

QUrl serviceOriginOverride() {
    const QString text = qEnvironmentVariable("HELMBAY_SERVICE_ORIGIN");
    if (text.isEmpty()) {
        return {};
    }
    QUrl origin = facilities::parseLoopbackOrigin(text);
    if (!origin.isValid()) {
        qCWarning(appLib).noquote()
            << "HELMBAY_SERVICE_ORIGIN is not a loopback origin; ignored:" << text;
    }
    return origin;
}

void printHandover(const QString& cwd) {
    const QByteArray line =
        (AppIdentity::productName() + QStringLiteral(" received a secondary launch from ") + cwd)
            .toUtf8();
    std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

QString fromView(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Runs the application until its event loop ends. A restart asked for by the Deck UI is left in
// restartProgram (and, after an installed update, pendingUpdate): it can only start once this
// process has let go of its engine and guard.
int runApplication(int& argc, char** argv, const assets::AssetTable& table,
                   platform::NativePlatform& platform, std::optional<QString>& restartProgram,
                   std::optional<updater::PendingRestart>& pendingUpdate) {
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(AppIdentity::identifier());
    QCoreApplication::setApplicationVersion(AppIdentity::version());
    QGuiApplication::setDesktopFileName(QStringLiteral("tavrune-cockpit"));
    QIcon icon;
    for (const int size : {32, 128, 256}) {
        icon.addFile(QStringLiteral(":/helmbay/icons/helmbay-%1.png").arg(size), QSize(size, size));
    }
    QApplication::setWindowIcon(icon);
    const QStringList arguments = QCoreApplication::arguments().mid(1);

    // Leaving closes the window first (the engine writes the page's storage out), which ends the
    // event loop with status 0.
    QPointer<QWidget> windowToClose;
    const auto leave = [&windowToClose] {
        if (windowToClose) {
            windowToClose->close();
        } else {
            QCoreApplication::exit(0);
        }
    };

    // 1. The command handler with the Shell's own commands.
    const QUrl serviceOrigin = serviceOriginOverride();
    auto* shellBridge = new bridge::CommandBridge(&app);
    bridge::CommandRouter& router = shellBridge->router();
    package_channel::ChannelSettings channelSettings;
    channelSettings.releaseServerUrl =
        facilities::withServiceOrigin(fromView(build::kReleaseUrl), serviceOrigin);
    channelSettings.currentVersion = AppIdentity::version();
    channelSettings.downloadsDir = &package_channel::PackageChannel::systemDownloadsDir;
    auto* packageChannel = new package_channel::PackageChannel(channelSettings, &app);
    commands::registerOwnCommands(router, leave, *packageChannel);

    // 2. The facilities, in order: single-instance guard, deep links, opener, HTTP, process.
    auto* guard =
        new instance::InstanceGuard(platform.instanceSocketName(AppIdentity::productName()), &app);
    switch (guard->claim(QDir::currentPath(), arguments)) {
        case instance::InstanceGuard::Role::HandedOver:
            return 0;
        case instance::InstanceGuard::Role::Primary:
        case instance::InstanceGuard::Role::Standalone:
            break;
    }

    facilities::DeepLinks deepLinks(*shellBridge, arguments);
    deepLinks.registerOperations();
    QObject::connect(guard, &instance::InstanceGuard::secondaryLaunch, &app,
                     [&deepLinks](const QString& cwd, const QStringList& args) {
                         qCInfo(appLib).noquote() << "auth: secondary_launch";
                         printHandover(cwd);
                         // The window is neither raised nor focused; links still arrive.
                         deepLinks.deliver(args);
                     });

    router.add(QStringLiteral("opener.open_url"),
               [&platform](const QJsonObject& args, const Responder& respond) {
                   ArgReader reader(args);
                   const QString url = reader.string(QStringLiteral("url"));
                   if (reader.failed()) {
                       respond(Answer::error(reader.error()));
                       return;
                   }
                   if (auto error = platform.openUrl(url)) {
                       respond(Answer::error(*error));
                       return;
                   }
                   respond(Answer::result());
               });

    facilities::UrlScope scope = facilities::UrlScope::fromBuildSettings();
    scope.addOrigin(serviceOrigin);
    auto* http = new facilities::HttpFacility(scope, &app);
    http->registerOperations(router);

    updater::UpdaterFacility* updates = nullptr;
    router.add(QStringLiteral("process.restart"),
               [&restartProgram, &updates, leave](const QJsonObject&, const Responder& respond) {
                   // After an installed update the installation's current program is the new
                   // version.
                   const auto pending = updates ? updates->pendingRestart() : std::nullopt;
                   const QString program =
                       pending ? pending->program : QCoreApplication::applicationFilePath();
                   if (!QFileInfo(program).isExecutable()) {
                       respond(Answer::error(
                           QStringLiteral("The program file cannot be started: %1").arg(program)));
                       return;
                   }
                   // The new process starts once this one has ended its event loop.
                   restartProgram = program;
                   leave();
               });

    updater::UpdaterSettings updaterSettings;
    updaterSettings.endpoint = fromView(build::kUpdaterEndpoint);
    updaterSettings.serviceOrigin = serviceOrigin;
    updaterSettings.target = fromView(build::kUpdaterTarget);
    updaterSettings.publicKey = fromView(build::kUpdaterPublicKey);
    updaterSettings.currentVersion = AppIdentity::version();
    updaterSettings.executablePath = QCoreApplication::applicationFilePath();
    updates = new updater::UpdaterFacility(updaterSettings, shellBridge, &app);
    updates->registerOperations(router);

    auto* credentials = new facilities::CredentialStore(AppIdentity::identifier(), &app);
    credentials->registerOperations(router);
    facilities::registerAppInfo(router);
    facilities::registerEvents(*shellBridge);

    // 3. The setup step: nothing to prepare.

    // 4. The window and its web view with the built-in pages, drawn the way this machine draws
    // fastest.
    window::applyRenderBackend();
    auto* profile = new QWebEngineProfile(QStringLiteral("helmbay"), &app);
    profile->installUrlSchemeHandler(AppIdentity::assetScheme().toLatin1(),
                                     new assets::AssetSchemeHandler(table, profile));
    window::MainWindow mainWindow;
    windowToClose = &mainWindow;
    const window::OriginPolicy policy(build::kDevBuild);
    auto* page = new window::ShellPage(
        profile, policy,
        [&platform](const QUrl& url) {
            if (auto error = platform.openUrl(url.toString(QUrl::FullyEncoded))) {
                qCWarning(appLib).noquote() << "opener:" << *error;
            }
        },
        &mainWindow);
    QWebEngineScript script;
    script.setName(QStringLiteral("helmbay-bridge"));
    script.setSourceCode(startScript(policy.origins(), serviceOrigin));
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(false);
    page->scripts().insert(script);
    auto* channel = new QWebChannel(page);
    channel->registerObject(QStringLiteral("helmbayShell"), shellBridge);
    page->setWebChannel(channel, QWebEngineScript::MainWorld);
    // The engine relays channel messages from the main frame only and gives the frames inside
    // the page no transport at all, so a call always comes from the main frame's document: its
    // origin decides whether the call is answered.
    shellBridge->setCallerCheck([page] { return page->policy().isAppOrigin(page->url()); });
    mainWindow.setPage(page);
    // A version that has shown its page counts as started: an update it came from is settled.
    QObject::connect(page, &QWebEnginePage::loadFinished, updates, [updates](bool ok) {
        if (ok) {
            updates->confirmStarted();
        }
    });
    facilities::registerWindowOperations(router, &mainWindow);
    // A release console offers no script console on a page that drives the robots.
    std::function<void()> toggleDevTools;
    if (build::kDevBuild) {
        toggleDevTools = [&mainWindow] { mainWindow.toggleDevTools(); };
    }
    facilities::registerWebViewOperations(router, &mainWindow, mainWindow.view(),
                                          std::move(toggleDevTools));

    if (qEnvironmentVariableIsSet("HELMBAY_BENCH_EMPTY_PAGE")) {
        // Benchmark baseline: an empty document in the same engine and window.
        page->allowTextDocuments();
        page->setHtml(
            QStringLiteral("<!doctype html><title>HELMBAY</title>"
                           "<body style=\"margin:0;background:#050a09;color:#dfe4e1\">.</body>"),
            QUrl(AppIdentity::appOrigin() + QStringLiteral("/empty")));
    } else if (build::kDevBuild) {
        page->load(QUrl(QString::fromUtf8(build::kDevServerUrl.data(),
                                          static_cast<qsizetype>(build::kDevServerUrl.size()))));
    } else {
        page->load(QUrl(AppIdentity::appOrigin() + QStringLiteral("/")));
    }
    mainWindow.showAtStart();

    // A request of the system to end closes the window as the operator would, so the engine
    // writes the page's storage out first.
    platform.onTerminationRequest(leave);

    // 5. The event loop; closing the window ends it with status 0.
    QObject::connect(&app, &QApplication::lastWindowClosed, &app,
                     [] { QCoreApplication::exit(0); });
    const int status = QApplication::exec();
    if (restartProgram) {
        pendingUpdate = updates->pendingRestart();
    }
    // The page must go before its profile.
    delete page;
    return status;
}

}  // namespace

int runShell(int argc, char** argv, const assets::AssetTable& table) {
    assets::AssetSchemeHandler::registerScheme();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    platform::NativePlatform platform;
    std::optional<QString> restartProgram;
    std::optional<updater::PendingRestart> pendingUpdate;
    const int status = runApplication(argc, argv, table, platform, restartProgram, pendingUpdate);
    if (pendingUpdate) {
        // The new version starts now; if it ends before showing its page, this one goes back.
        platform.endTerminationRequests();
        updater::RestartWatch watch;
        watch.start = [&platform](const QString& program) -> std::optional<qint64> {
            qint64 pid = 0;
            if (auto error = platform.startNewInstance(program, {}, &pid)) {
                std::fprintf(stderr, "helmbay: restart failed: %s\n", qPrintable(*error));
                return std::nullopt;
            }
            return pid;
        };
        watch.alive = [&platform](qint64 pid) { return platform.processRunning(pid); };
        watch.sleep = [](int ms) { QThread::msleep(static_cast<unsigned long>(ms)); };
        const auto outcome = updater::restartIntoUpdate(*pendingUpdate, watch);
        return outcome == updater::RestartOutcome::Failed ? 1 : status;
    }
    if (restartProgram) {
        // The engine, its DevTools port and the single-instance socket are released by now.
        if (auto error = platform.startNewInstance(*restartProgram, {})) {
            std::fprintf(stderr, "helmbay: restart failed: %s\n", qPrintable(*error));
            return 1;
        }
    }
    return status;
}

}  // namespace helmbay
