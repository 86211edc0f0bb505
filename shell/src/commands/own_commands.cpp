/*
 * Registers the shell's own bridge commands on the router, then lets the package channel add its
 * commands to the same router, where a repeated name throws.
 */
#include "commands/own_commands.h"

#include "commands/auth_diagnostic.h"

namespace helmbay::commands {

using bridge::Answer;
using bridge::ArgReader;
using bridge::Responder;

void registerOwnCommands(bridge::CommandRouter& router, std::function<void()> requestExit,
                         package_channel::PackageChannel& packageChannel) {
    router.add(QStringLiteral("exit_app"), [requestExit = std::move(requestExit)](
                                               const QJsonObject&, const Responder& respond) {
        // The exit request runs before the answer is sent.
        requestExit();
        respond(Answer::result());
    });

    router.add(QStringLiteral("record_auth_diagnostic"),
               [](const QJsonObject& args, const Responder& respond) {
                   ArgReader reader(args);
                   const QString event = reader.string(QStringLiteral("event"));
                   // The reader only bounds the status to 0–65535; 700 passes here and is then
                   // refused by recordAuthDiagnostic with its status message.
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

    packageChannel.registerCommands(router);
}

}  // namespace helmbay::commands
