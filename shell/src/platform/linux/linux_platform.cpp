#include "platform/linux/linux_platform.h"

#include <QCryptographicHash>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <unistd.h>

namespace helmbay::platform {

bool LinuxPlatform::open_url_impl(const QUrl& url) { return QDesktopServices::openUrl(url); }

bool LinuxPlatform::start_new_instance_impl(const QString& program, const QStringList& args) {
    return QProcess::startDetached(program, args, QDir::currentPath());
}

QString LinuxPlatform::instance_socket_name_impl(const QString& product) {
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

}  // namespace helmbay::platform
