/*
 * Exercises record_auth_diagnostic through a real command router. The bridge first checks argument
 * types and ranges. The command then accepts only its twenty exact event names and a status from
 * 100 to 599 or null. Each accepted call writes one "info auth:" line under app_lib, and each
 * refused one writes nothing.
 */
#include "commands/auth_diagnostic.h"
#include "bridge/command_router.h"
#include "commands/own_commands.h"
#include "log_capture.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

namespace {

using helmbay::bridge::Answer;
using helmbay::bridge::CommandRouter;
using helmbay::commands::kAuthDiagnosticEvents;

// These are the command's own refusals, as opposed to the bridge's argument-type errors tested
// further down.
constexpr const char* kBadEvent = "Invalid authentication diagnostic event.";
constexpr const char* kBadStatus = "Invalid authentication diagnostic status.";

// Runs record_auth_diagnostic through the bridge's router with the given JSON arguments.
Answer callDiagnostic(const QString& argsJson) {
    // Each call builds a fresh router and registers the app's own commands on it.
    CommandRouter router;
    helmbay::package_channel::PackageChannel channel({}, nullptr);
    helmbay::commands::registerOwnCommands(
        router, [] {}, channel);
    // Starts as an error so that a dispatch that never answers fails the test with "no answer".
    Answer answer = Answer::error(QStringLiteral("no answer"));
    // The answer is only read after dispatch returns; an answer given later would be missed, and
    // the call would show "no answer".
    router.dispatch(QStringLiteral("record_auth_diagnostic"), argsJson,
                    [&answer](const Answer& a) { answer = a; });
    return answer;
}

TEST(AuthDiagnostic, AcceptsEachOfTheTwentyEventsAndLogsIt) {
    ASSERT_EQ(kAuthDiagnosticEvents.size(), 20u);
    for (std::string_view event : kAuthDiagnosticEvents) {
        const QString name = QString::fromLatin1(event.data(), qsizetype(event.size()));
        // A new capture for each event limits each check to that call's log lines.
        LogCapture log("app_lib");
        const Answer answer =
            callDiagnostic(QStringLiteral(R"({"event":"%1","status":null})").arg(name));
        EXPECT_TRUE(answer.ok) << event;
        EXPECT_TRUE(answer.value.isNull()) << event;
        EXPECT_EQ(log.lines(), QStringList{QStringLiteral("info auth: ") + name}) << event;
    }
}

TEST(AuthDiagnostic, CallbackAcceptedWithoutStatusLogsEventOnly) {
    LogCapture log("app_lib");
    const Answer answer = callDiagnostic(QStringLiteral(R"({"event":"callback_accepted"})"));
    EXPECT_TRUE(answer.ok);
    EXPECT_EQ(log.lines(), QStringList{QStringLiteral("info auth: callback_accepted")});
}

struct StatusCase {
    const char* status;  // JSON text
    const char* error;   // nullptr: accepted
    const char* logged;  // the record written when accepted
};

// The range is inclusive: 100 and 599 pass, while 99 and 600 are refused by the command even
// though the bridge accepts integers up to 65535. A null status logs the event alone.
TEST(AuthDiagnostic, StatusMustLieBetween100And599) {
    const StatusCase cases[] = {
        {"99", kBadStatus, nullptr},
        {"100", nullptr, "info auth: profile_failed status=100"},
        {"401", nullptr, "info auth: profile_failed status=401"},
        {"599", nullptr, "info auth: profile_failed status=599"},
        {"600", kBadStatus, nullptr},
        {"0", kBadStatus, nullptr},
        {"65535", kBadStatus, nullptr},
        {"null", nullptr, "info auth: profile_failed"},
    };
    for (const auto& c : cases) {
        LogCapture log("app_lib");
        const Answer answer =
            callDiagnostic(QStringLiteral(R"({"event":"profile_failed","status":%1})")
                               .arg(QLatin1String(c.status)));
        if (c.error != nullptr) {
            EXPECT_FALSE(answer.ok) << c.status;
            EXPECT_EQ(answer.errorMessage().toStdString(), c.error) << c.status;
            EXPECT_TRUE(log.lines().isEmpty()) << c.status;
        } else {
            EXPECT_TRUE(answer.ok) << c.status;
            EXPECT_EQ(log.lines(), QStringList{QString::fromLatin1(c.logged)}) << c.status;
        }
    }
}

// Names are matched exactly, with no case folding, no trimming and no other separators, and the
// log prefix is not part of the name.
TEST(AuthDiagnostic, OtherLetterCaseOrSpellingIsRefused) {
    for (const char* event :
         {"Callback_Accepted", "CALLBACK_ACCEPTED", "callback_Accepted", " callback_accepted",
          "callback_accepted ", "callback-accepted", "", "auth: callback_accepted"}) {
        LogCapture log("app_lib");
        // Building the JSON with QJsonDocument escapes each name, keeping the spaces and the empty
        // string intact in the argument.
        const Answer answer = callDiagnostic(
            QString::fromUtf8(QJsonDocument(QJsonObject{{"event", event}}).toJson()));
        EXPECT_FALSE(answer.ok) << event;
        EXPECT_EQ(answer.errorMessage().toStdString(), kBadEvent) << event;
        EXPECT_TRUE(log.lines().isEmpty()) << event;
    }
}

// Both fields are invalid here; only the event's message comes back.
TEST(AuthDiagnostic, EventIsCheckedBeforeStatus) {
    const Answer answer = callDiagnostic(QStringLiteral(R"({"event":"nope","status":600})"));
    EXPECT_EQ(answer.errorMessage().toStdString(), kBadEvent);
}

// These fail in the bridge before the command runs: a missing, numeric or null event, a status
// that is not an integer from 0 to 65535, and arguments that are not a JSON object. Unparsable
// text gives the same message as an array.
TEST(AuthDiagnostic, BridgeRefusesWrongArgumentTypes) {
    struct Case {
        const char* args;
        const char* error;
    };
    const Case cases[] = {
        {R"({"status":200})", "Invalid argument event: expected string"},
        {R"({"event":5})", "Invalid argument event: expected string"},
        {R"({"event":null})", "Invalid argument event: expected string"},
        {R"({"event":"profile_failed","status":"200"})",
         "Invalid argument status: expected integer from 0 to 65535 or null"},
        {R"({"event":"profile_failed","status":200.5})",
         "Invalid argument status: expected integer from 0 to 65535 or null"},
        {R"({"event":"profile_failed","status":-1})",
         "Invalid argument status: expected integer from 0 to 65535 or null"},
        {R"({"event":"profile_failed","status":65536})",
         "Invalid argument status: expected integer from 0 to 65535 or null"},
        {R"({"event":"profile_failed","status":true})",
         "Invalid argument status: expected integer from 0 to 65535 or null"},
        {R"(["profile_failed"])", "Invalid arguments: expected a JSON object"},
        {R"({"event":)", "Invalid arguments: expected a JSON object"},
    };
    for (const auto& c : cases) {
        LogCapture log("app_lib");
        const Answer answer = callDiagnostic(QString::fromUtf8(c.args));
        EXPECT_FALSE(answer.ok) << c.args;
        EXPECT_EQ(answer.errorMessage().toStdString(), c.error) << c.args;
        EXPECT_TRUE(log.lines().isEmpty()) << c.args;
    }
}

}  // namespace
