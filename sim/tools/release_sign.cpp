// release-sign: the release key and the bundle signatures of a HELMBAY release.
//
//   release-sign keygen PREFIX            writes PREFIX.key (unencrypted secret key, mode 0600)
//                                         and PREFIX.pub; prints the console's key build setting
//   release-sign sign KEY FILE VERSION    writes FILE.minisig and prints the feed's "signature"
//                                         (the signature file, Base64)
//
// Signatures are minisign signatures in the pre-hashed form whose trusted comment names the
// version ("timestamp:…\tfile:…\tversion:VERSION"), as the console's updater requires.

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

#include "release/release_signer.h"

namespace {

int usage() {
    std::fputs(
        "usage: release-sign keygen PREFIX\n"
        "       release-sign sign SECRET-KEY FILE VERSION\n",
        stderr);
    return 2;
}

bool writeFile(const QString& path, const QByteArray& bytes, QFileDevice::Permissions mode) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, mode) ||
        file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "release-sign: cannot write %s: %s\n", qPrintable(path),
                     qPrintable(file.errorString()));
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    if (args.size() == 2 && args[0] == QLatin1String("keygen")) {
        const auto signer = sim::release::ReleaseSigner::generate();
        const QByteArray comment = "HELMBAY release key " + signer.keyIdText().toLatin1();
        if (!writeFile(args[1] + ".key", signer.secretKeyFile(comment),
                       QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
            !writeFile(args[1] + ".pub", signer.publicKeyFile(),
                       QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                           QFileDevice::ReadOther)) {
            return 1;
        }
        std::printf("-DHELMBAY_UPDATER_PUBKEY=%s\n", signer.publicKeyFile().toBase64().constData());
        return 0;
    }
    if (args.size() == 4 && args[0] == QLatin1String("sign")) {
        QFile keyFile(args[1]);
        QFile bundle(args[2]);
        if (!keyFile.open(QIODevice::ReadOnly) || !bundle.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "release-sign: cannot read %s\n",
                         qPrintable(keyFile.isOpen() ? args[2] : args[1]));
            return 1;
        }
        QString error;
        const auto signer =
            sim::release::ReleaseSigner::fromSecretKeyFile(keyFile.readAll(), &error);
        if (!signer) {
            std::fprintf(stderr, "release-sign: %s: %s\n", qPrintable(args[1]), qPrintable(error));
            return 1;
        }
        const QByteArray signature = signer->signatureFile(
            bundle.readAll(), sim::release::releaseComment(QDateTime::currentSecsSinceEpoch(),
                                                           QFileInfo(args[2]).fileName(), args[3]));
        QFile::remove(args[2] + ".minisig");
        if (!writeFile(args[2] + ".minisig", signature,
                       QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                           QFileDevice::ReadOther)) {
            return 1;
        }
        std::printf("%s\n", signature.toBase64().constData());
        return 0;
    }
    return usage();
}
