#include "commands/own_commands.h"

#include "commands/auth_diagnostic.h"

namespace helmbay::commands {

using bridge::Answer;
using bridge::ArgReader;
using bridge::Responder;

void registerOwnCommands(bridge::CommandRouter& router, std::function<void()> requestExit) {
    router.add(QStringLiteral("exit_app"), [requestExit = std::move(requestExit)](
                                               const QJsonObject&, const Responder& respond) {
        requestExit();
        respond(Answer::result());
    });

    router.add(QStringLiteral("record_auth_diagnostic"),
               [](const QJsonObject& args, const Responder& respond) {
                   ArgReader reader(args);
                   const QString event = reader.string(QStringLiteral("event"));
                   const auto status = reader.optionalInteger(QStringLiteral("status"), 0, 65535);
                   if (reader.failed()) {
                       respond(Answer::error(reader.error()));
                       return;
                   }
                   if (auto error = recordAuthDiagnostic(event, status)) {
                       respond(Answer::error(*error));
                       return;
                   }
                   respond(Answer::result());
               });

    router.add(QStringLiteral("check_arch_update"),
               [](const QJsonObject&, const Responder& respond) {
                   respond(Answer::error(QString::fromLatin1(kArchChannelMissing)));
               });

    router.add(QStringLiteral("download_arch_update"),
               [](const QJsonObject& args, const Responder& respond) {
                   ArgReader reader(args);
                   reader.string(QStringLiteral("version"));
                   if (reader.failed()) {
                       respond(Answer::error(reader.error()));
                       return;
                   }
                   respond(Answer::error(QString::fromLatin1(kArchChannelMissing)));
               });
}

}  // namespace helmbay::commands
