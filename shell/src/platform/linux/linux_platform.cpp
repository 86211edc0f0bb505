#include "platform/linux/linux_platform.h"

#include <QCryptographicHash>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <QCoreApplication>
#include <QSocketNotifier>

#include <sys/socket.h>
#include <unistd.h>
#include <csignal>

namespace helmbay::platform {

bool LinuxPlatform::openUrlImpl(const QUrl& url) { return QDesktopServices::openUrl(url); }

bool LinuxPlatform::startNewInstanceImpl(const QString& program, const QStringList& args,
                                         qint64* pid) {
    return QProcess::startDetached(program, args, QDir::currentPath(), pid);
}

bool LinuxPlatform::processRunningImpl(qint64 pid) {
    if (::kill(static_cast<pid_t>(pid), 0) != 0) {
        return false;
    }
    // A process that has ended but was not reaped yet (a zombie) still answers kill().
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray text = stat.readAll();
    const qsizetype nameEnd = text.lastIndexOf(')');
    return nameEnd < 0 || text.mid(nameEnd + 2, 1) != "Z";
}

QString LinuxPlatform::instanceSocketNameImpl(const QString& product) {
    // Per user and product: the user id and the product name go into the name. The runtime
    // directory (private to the user) holds the socket when there is one.
    const QByteArray key =
        QByteArray::number(static_cast<qulonglong>(::getuid())) + ':' + product.toUtf8();
    const QString digest = QString::fromLatin1(
        QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(16));
    const QString name = product.toLower() + QStringLiteral("-") + digest;
    const QString runtimeDir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtimeDir.isEmpty() && QFileInfo(runtimeDir).isDir() &&
        QFileInfo(runtimeDir).isWritable()) {
        return QDir(runtimeDir).filePath(name + QStringLiteral(".sock"));
    }
    return name + QStringLiteral("-") + QString::number(::getuid());
}

namespace {

// Written by the signal handler, read on the event loop (the self-pipe pattern: a handler may only
// do async-signal-safe work such as write()).
int terminationPipe[2] = {-1, -1};

void onTerminationSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(terminationPipe[0], &byte, 1);
}

}  // namespace

bool LinuxPlatform::onTerminationRequestImpl(std::function<void()> onRequest) {
    if (terminationPipe[0] != -1) {
        return false;  // installed once per process
    }
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, terminationPipe) != 0) {
        return false;
    }
    auto* notifier = new QSocketNotifier(terminationPipe[1], QSocketNotifier::Read,
                                         QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier,
                     [onRequest = std::move(onRequest)] {
                         char byte = 0;
                         [[maybe_unused]] const auto got = ::read(terminationPipe[1], &byte, 1);
                         onRequest();
                     });
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        ::sigaction(signal, &action, nullptr);
    }
    return true;
}

void LinuxPlatform::endTerminationRequestsImpl() {
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        struct sigaction action {};
        action.sa_handler = SIG_DFL;
        sigemptyset(&action.sa_mask);
        ::sigaction(signal, &action, nullptr);
    }
}

}  // namespace helmbay::platform
