#pragma once

// What every fuzz target shares: a rule check that ends the run as a crash (libFuzzer then keeps
// the input that broke it), and quiet Qt logging (a warning per input would flood the output).

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QtGlobal>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace fuzz {

inline void require(bool holds, const char* rule) {
    if (!holds) {
        std::fprintf(stderr, "rule broken: %s\n", rule);
        std::abort();
    }
}

inline void require(bool holds, const char* rule, const QString& detail) {
    if (!holds) {
        std::fprintf(stderr, "rule broken: %s (%s)\n", rule, detail.toUtf8().constData());
        std::abort();
    }
}

inline void silenceQtLogging() {
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
}

inline QByteArray bytesOf(const std::uint8_t* data, std::size_t size) {
    return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

// With HELMBAY_FUZZ_WRITE_SEEDS=DIR set, writes inputs that a target can only make itself (signed
// with its own key) into DIR as seed-0, seed-1, ... and ends the process: how their seed corpus
// is made again.
inline void writeSeedsIfAsked(const QList<QByteArray>& seeds) {
    const QByteArray dir = qgetenv("HELMBAY_FUZZ_WRITE_SEEDS");
    if (dir.isEmpty()) {
        return;
    }
    const QString path = QString::fromLocal8Bit(dir);
    QDir().mkpath(path);
    for (qsizetype i = 0; i < seeds.size(); ++i) {
        QFile file(QStringLiteral("%1/seed-%2").arg(path).arg(i));
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            file.write(seeds[i]);
        }
    }
    std::exit(0);
}

}  // namespace fuzz
