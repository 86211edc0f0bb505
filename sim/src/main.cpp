// tavrune-sim: a local stand-in for the Tavrune service on one loopback port.
//
//   tavrune-sim [--listen 127.0.0.1:PORT] [--scenario FILE] [--fault SPEC]... [--clock-shift 2h]
//
// When ready it prints exactly one line on stdout, "tavrune-sim listening on http://HOST:PORT";
// everything else (one line per request, warnings) goes to stderr.

#include <QCommandLineParser>
#include <QGuiApplication>
#include <cstdio>

#include "app/sim_app.h"

int main(int argc, char** argv) {
    // Pictures are drawn with QPainter; no display is needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    qSetMessagePattern(QStringLiteral("%{time hh:mm:ss.zzz} %{category} %{message}"));
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tavrune-sim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Local stand-in for the Tavrune service (account API, sign-in site, "
                       "setup service, object storage, control hub)."));
    parser.addHelpOption();
    sim::addSimOptions(parser);
    parser.process(app);

    sim::SimOptions options;
    QString error;
    if (!sim::readSimOptions(parser, &options, &error)) {
        std::fprintf(stderr, "tavrune-sim: %s\n", qPrintable(error));
        return 2;
    }
    sim::SimApp sim(options, parser);
    if (!sim.start(&error)) {
        std::fprintf(stderr, "tavrune-sim: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("tavrune-sim listening on %s\n", qPrintable(sim.origin()));
    std::fflush(stdout);
    return app.exec();
}
