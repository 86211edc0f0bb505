/*
 * Tests the command layer. CommandRouter maps exact names to handlers that answer through a
 * callback, registerOwnCommands fills a router with commands such as exit_app and the arch update
 * ones, DeepLinks holds links from start-up and from later deliveries, and CommandBridge turns
 * numbered calls into answered and event signals. The dispatch helper gives back whatever a
 * handler answered during router.dispatch, so it only suits handlers that answer before returning.
 */
#include "bridge/command_router.h"
#include "bridge/command_bridge.h"
#include "commands/own_commands.h"
#include "facilities/deep_links.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QSignalSpy>

#include <stdexcept>

namespace {

using helmbay::bridge::Answer;
using helmbay::bridge::CommandRouter;
using helmbay::bridge::toJsonText;

Answer dispatch(const CommandRouter& router, const QString& name, const QString& args) {
    // The starting error makes a handler that never answers show up as a failed Answer.
    Answer answer = Answer::error(QStringLiteral("no answer"));
    router.dispatch(name, args, [&answer](const Answer& a) { answer = a; });
    return answer;
}

TEST(CommandRouter, MatchesNamesExactly) {
    CommandRouter router;
    int exits = 0;
    helmbay::package_channel::PackageChannel channel({}, nullptr);
    helmbay::commands::registerOwnCommands(
        router, [&exits] { ++exits; }, channel);
    // The names differ from the real one by case, by a trailing space, by style, by a dotted form,
    // and by being empty; each must be unknown, and the exit callback must never run.
    for (const char* name : {"Exit_app", "exit_app ", "exitApp", "app.exit", ""}) {
        const Answer answer = dispatch(router, QString::fromUtf8(name), QStringLiteral("{}"));
        EXPECT_FALSE(answer.ok) << name;
        EXPECT_EQ(answer.errorMessage(),
                  QStringLiteral("Unknown command: %1").arg(QString::fromUtf8(name)));
    }
    EXPECT_EQ(exits, 0);
}

TEST(CommandRouter, ExitAppRequestsExitAndAnswersNull) {
    CommandRouter router;
    int exits = 0;
    helmbay::package_channel::PackageChannel channel({}, nullptr);
    helmbay::commands::registerOwnCommands(
        router, [&exits] { ++exits; }, channel);
    // An empty argument text is accepted for a command that takes no arguments.
    const Answer answer = dispatch(router, QStringLiteral("exit_app"), QString());
    EXPECT_TRUE(answer.ok);
    EXPECT_TRUE(answer.value.isNull());
    EXPECT_EQ(exits, 1);
}

TEST(CommandRouter, ArchChannelChecksItsArgumentsBeforeAnyWork) {
    CommandRouter router;
    helmbay::package_channel::PackageChannel channel({}, nullptr);
    helmbay::commands::registerOwnCommands(
        router, [] {}, channel);
    EXPECT_TRUE(router.has(QStringLiteral("check_arch_update")));
    // A number where a string is expected fails during argument checking, with the message
    // "Invalid argument NAME: expected TYPE".
    const Answer badVersion = dispatch(router, QStringLiteral("download_arch_update"),
                                       QStringLiteral(R"({"version":1})"));
    EXPECT_EQ(badVersion.errorMessage(),
              QStringLiteral("Invalid argument version: expected string"));
}

TEST(CommandRouter, RefusesASecondRegistrationOfAName) {
    CommandRouter router;
    // Handlers take the parsed arguments and a respond callable; a second add under the same name
    // throws std::logic_error instead of replacing the first handler.
    router.add(QStringLiteral("x"), [](const QJsonObject&, const auto& r) { r(Answer::result()); });
    EXPECT_THROW(router.add(QStringLiteral("x"), [](const QJsonObject&, const auto&) {}),
                 std::logic_error);
}

TEST(CommandRouter, WritesAnyJsonValueAsText) {
    // toJsonText writes any JSON value in compact form, bare scalars included, and escapes quotes
    // inside strings.
    EXPECT_EQ(toJsonText(QJsonValue::Null), QStringLiteral("null"));
    EXPECT_EQ(toJsonText(QStringLiteral("a \"b\"")), QStringLiteral(R"("a \"b\"")"));
    EXPECT_EQ(toJsonText(42), QStringLiteral("42"));
    EXPECT_EQ(toJsonText(QJsonArray{1, true}), QStringLiteral("[1,true]"));
}

TEST(DeepLinks, KeepStartLinksAndRaiseOneEventPerDelivery) {
    helmbay::bridge::CommandBridge bridge(nullptr);
    // Of the three start arguments, only the one with the link scheme is kept; the flag and the
    // https URL are ignored.
    helmbay::facilities::DeepLinks links(
        bridge, {QStringLiteral("--flag"), QStringLiteral("tavrune-cockpit://auth?token=a&state=b"),
                 QStringLiteral("https://example.com/")});
    links.registerOperations();
    // The page asks here, before any delivery, so deliveries made later are raised as events.
    const Answer current = dispatch(bridge.router(), QStringLiteral("deep_link.get_current"), {});
    EXPECT_EQ(toJsonText(current.value),
              QStringLiteral(R"(["tavrune-cockpit://auth?token=a&state=b"])"));

    QSignalSpy events(&bridge, &helmbay::bridge::CommandBridge::event);
    EXPECT_FALSE(links.deliver({QStringLiteral("plain-argument")}));
    EXPECT_TRUE(links.deliver({QStringLiteral("TAVRUNE-COCKPIT://auth?x=1"),
                               QStringLiteral("tavrune-cockpit://auth?y=2")}));
    ASSERT_EQ(events.count(), 1);
    EXPECT_EQ(events[0][0].toString(), QStringLiteral("deep-link://new-url"));
    EXPECT_EQ(events[0][1].toString(),
              QStringLiteral(R"(["TAVRUNE-COCKPIT://auth?x=1","tavrune-cockpit://auth?y=2"])"));
}

TEST(DeepLinks, DeliveriesBeforeThePageAskedAreKeptForItsAnswer) {
    helmbay::bridge::CommandBridge bridge(nullptr);
    helmbay::facilities::DeepLinks links(bridge, {QStringLiteral("tavrune-cockpit://auth?s=1")});
    links.registerOperations();
    QSignalSpy events(&bridge, &helmbay::bridge::CommandBridge::event);
    // The page is still starting: nobody would hear an event.
    EXPECT_TRUE(links.deliver({QStringLiteral("tavrune-cockpit://auth?a=2")}));
    EXPECT_TRUE(links.deliver({QStringLiteral("tavrune-cockpit://auth?b=3")}));
    // No events yet, because the page has not asked for the current links.
    EXPECT_EQ(events.count(), 0);
    const Answer current = dispatch(bridge.router(), QStringLiteral("deep_link.get_current"), {});
    EXPECT_EQ(toJsonText(current.value),
              QStringLiteral(R"(["tavrune-cockpit://auth?s=1","tavrune-cockpit://auth?a=2",)"
                             R"("tavrune-cockpit://auth?b=3"])"));
    // Once it asked, later deliveries are events and are not added to the answer.
    EXPECT_TRUE(links.deliver({QStringLiteral("tavrune-cockpit://auth?c=4")}));
    ASSERT_EQ(events.count(), 1);
    EXPECT_EQ(events[0][1].toString(), QStringLiteral(R"(["tavrune-cockpit://auth?c=4"])"));
    // Asking again gives the same value as before, so deliveries after the first answer are not
    // added to it.
    EXPECT_EQ(dispatch(bridge.router(), QStringLiteral("deep_link.get_current"), {}).value,
              current.value);
}

TEST(DeepLinks, KeepOnlyTheNewestLinksForAPageThatNeverAsks) {
    helmbay::bridge::CommandBridge bridge(nullptr);
    helmbay::facilities::DeepLinks links(bridge, {});
    links.registerOperations();
    // With kMaxKeptLinks + 5 deliveries and no request from the page, links 0 to 4 are dropped
    // first: the kept list runs from n=5 to n=total-1.
    const int total = helmbay::facilities::DeepLinks::kMaxKeptLinks + 5;
    for (int i = 0; i < total; ++i) {
        links.deliver({QStringLiteral("tavrune-cockpit://auth?n=%1").arg(i)});
    }
    const QJsonArray kept =
        dispatch(bridge.router(), QStringLiteral("deep_link.get_current"), {}).value.toArray();
    ASSERT_EQ(kept.size(), helmbay::facilities::DeepLinks::kMaxKeptLinks);
    EXPECT_EQ(kept.first().toString(), QStringLiteral("tavrune-cockpit://auth?n=5"));
    EXPECT_EQ(kept.last().toString(), QStringLiteral("tavrune-cockpit://auth?n=%1").arg(total - 1));
}

TEST(DeepLinks, NoStartLinkAnswersNull) {
    helmbay::bridge::CommandBridge bridge(nullptr);
    // A scheme one letter longer than the link scheme does not match, and with no kept link the
    // answer is null rather than an empty array.
    helmbay::facilities::DeepLinks links(bridge, {QStringLiteral("tavrune-cockpitx://no")});
    links.registerOperations();
    EXPECT_TRUE(
        dispatch(bridge.router(), QStringLiteral("deep_link.get_current"), {}).value.isNull());
}

TEST(CommandBridge, AnswersOnceAndNotForAForeignPage) {
    helmbay::bridge::CommandBridge bridge(nullptr);
    // The handler responds twice, but only its first answer may reach the answered signal.
    bridge.router().add(QStringLiteral("twice"), [](const QJsonObject&, const auto& respond) {
        respond(Answer::result(1));
        respond(Answer::result(2));
    });
    QSignalSpy answers(&bridge, &helmbay::bridge::CommandBridge::answered);
    // answered carries the call id, the ok flag and the answer as JSON text, so value 1 arrives as
    // "1".
    bridge.call(7, QStringLiteral("twice"), QStringLiteral("{}"));
    ASSERT_EQ(answers.count(), 1);
    EXPECT_EQ(answers[0][0].toInt(), 7);
    EXPECT_TRUE(answers[0][1].toBool());
    EXPECT_EQ(answers[0][2].toString(), QStringLiteral("1"));

    // Once the caller check returns false, calls are not answered at all.
    bridge.setCallerCheck([] { return false; });
    bridge.call(8, QStringLiteral("twice"), QStringLiteral("{}"));
    EXPECT_EQ(answers.count(), 1);
}

}  // namespace
