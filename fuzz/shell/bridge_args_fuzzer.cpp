// Calls from the page through the command bridge: a command name on the first line, the argument
// text after it. Every call is answered exactly once, an error is a non-empty message, the sealed
// facilities refuse what they did not grant, and the events the page sends come back as JSON that
// reads. The HTTP facility's argument reader only lets through what can be sent safely: a method
// token, an absolute URL, header names that are tokens and values without line breaks.

#include "bridge/command_bridge.h"
#include "facilities/app_facilities.h"
#include "facilities/deep_links.h"
#include "facilities/http_facility.h"
#include "fuzz_support.h"

#include <QJsonArray>
#include <QJsonDocument>

using helmbay::bridge::CommandBridge;
using helmbay::facilities::DeepLinks;
using helmbay::facilities::parseFetchArguments;

namespace {

// One bridge with every facility registered, shared by all inputs. The answered signal increments
// answers and stores the last ok flag and result, so the target can count answers per call and
// inspect the last one.
struct Harness {
    CommandBridge bridge{nullptr};
    // Members are initialised in declaration order, so the bridge already exists when DeepLinks
    // takes a reference to it; DeepLinks starts with one pending link.
    DeepLinks deepLinks{bridge, {QStringLiteral("tavrune-cockpit://auth?state=a")}};
    int answers = 0;
    bool lastOk = false;
    QString lastResult;

    Harness() {
        helmbay::facilities::registerAppInfo(bridge.router());
        helmbay::facilities::registerEvents(bridge);
        helmbay::facilities::registerWindowOperations(bridge.router(), nullptr);
        helmbay::facilities::registerWebViewOperations(bridge.router(), nullptr, nullptr, {});
        deepLinks.registerOperations();
        QObject::connect(&bridge, &CommandBridge::answered,
                         [this](int, bool ok, const QString& resultJson) {
                             ++answers;
                             lastOk = ok;
                             lastResult = resultJson;
                         });
        QObject::connect(&bridge, &CommandBridge::event,
                         [](const QString&, const QString& payloadJson) {
                             // The payload is wrapped in brackets because QJsonDocument::fromJson
                             // only accepts an object or array at the top. Wrapped, a bare string
                             // or number becomes a one-element array and still parses.
                             QJsonParseError error{};
                             QJsonDocument::fromJson(
                                 QByteArray("[") + payloadJson.toUtf8() + QByteArray("]"), &error);
                             fuzz::require(error.error == QJsonParseError::NoError,
                                           "an event's payload is JSON", payloadJson);
                         });
    }
};

// A token is one or more letters, digits or characters from kExtra. "GET" passes, "GE T" fails on
// the space, and the empty text fails on the final check.
bool isToken(const QByteArray& text) {
    static const QByteArray kExtra = "!#$%&'*+-.^_`|~";
    for (char c : text) {
        const bool alnum =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!alnum && !kExtra.contains(c)) {
            return false;
        }
    }
    return !text.isEmpty();
}

// Runs on every object argument, whatever the command named, so the HTTP reader meets every object
// the fuzzer builds. A spec that parses must keep every rule below; a refusal must carry a
// message.
void checkFetchArguments(const QJsonObject& args) {
    QString error;
    const auto spec = parseFetchArguments(args, &error);
    if (!spec) {
        fuzz::require(!error.isEmpty(), "a refused fetch says why");
        return;
    }
    fuzz::require(isToken(spec->method), "a fetch's method is a token", spec->url.toString());
    fuzz::require(spec->url.isValid() && !spec->url.isRelative(), "a fetch's URL is absolute");
    for (const auto& [name, value] : spec->headers) {
        fuzz::require(isToken(name), "a header name is a token");
        fuzz::require(!value.contains('\r') && !value.contains('\n') && !value.contains('\0'),
                      "a header value has no line break");
    }
    fuzz::require(spec->maxRedirections >= 0 && spec->maxRedirections <= 100,
                  "redirections within 0..100");
    fuzz::require(spec->connectTimeoutMs >= 0, "a connect timeout is not negative");
    if (spec->proxy) {
        fuzz::require(!spec->proxy->hostName().isEmpty(), "a proxy names its host");
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::silenceQtLogging();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Being static, the harness and its registrations outlive each input; answers only ever grows,
    // so each call is counted as a difference.
    static Harness harness;
    const QByteArray input = fuzz::bytesOf(data, size);
    // Input "app.version\n{}" gives the command "app.version" and the arguments "{}". With no
    // newline, the whole input is the command and the arguments are a null string.
    const qsizetype newline = input.indexOf('\n');
    const QString command = QString::fromUtf8(newline < 0 ? input : input.left(newline));
    const QString args = newline < 0 ? QString() : QString::fromUtf8(input.mid(newline + 1));

    const int before = harness.answers;
    harness.bridge.call(1, command, args);
    fuzz::require(harness.answers == before + 1, "every call is answered exactly once", command);
    if (!harness.lastOk) {
        QJsonParseError error{};
        // The error text is wrapped the same way, so a JSON string literal parses as element 0 of
        // a one-element array.
        const QJsonDocument message = QJsonDocument::fromJson(
            QByteArray("[") + harness.lastResult.toUtf8() + QByteArray("]"), &error);
        fuzz::require(error.error == QJsonParseError::NoError && message.array().at(0).isString() &&
                          !message.array().at(0).toString().isEmpty(),
                      "an error answer is a non-empty message", harness.lastResult);
    }
    // A window. or webview. command the router does not hold must be refused with a message
    // containing "not allowed".
    const bool granted = harness.bridge.router().has(command);
    if (!granted && (command.startsWith(QStringLiteral("window.")) ||
                     command.startsWith(QStringLiteral("webview.")))) {
        fuzz::require(!harness.lastOk && harness.lastResult.contains(QStringLiteral("not allowed")),
                      "a sealed facility refuses what it did not grant", command);
    }

    // Non-object arguments, including invalid JSON, skip the fetch check.
    const QJsonDocument document = QJsonDocument::fromJson(args.toUtf8());
    if (document.isObject()) {
        checkFetchArguments(document.object());
    }
    return 0;
}
