/*
 * Checks a request's headers against the contract a route declares and, on the first broken rule,
 * answers 400 "bad_header" itself. brokenRule looks at the token headers first, then Accept, then
 * Content-Type, and stops at the first failure. keepsHeaderContract is called before any token or
 * body handling, so a caller that gets false only returns.
 */
#include "api/header_contract.h"

namespace sim::api {

namespace {

// The first broken rule as a sentence that names the header, or empty.
QString brokenRule(const http::HttpRequest& request, const HeaderContract& contract) {
    const bool hasToken = !request.header("authorization").isEmpty();
    const bool hasRid = request.headers.contains("rid");
    const bool hasMode = request.headers.contains("st-auth-mode");
    // Without a token there is nothing to check: the token check answers 401.
    if (contract.token == TokenUse::Required && !hasToken) return {};
    if (contract.token == TokenUse::Never) {
        if (hasToken) return QStringLiteral("This request takes no Authorization header.");
        if (hasRid) return QStringLiteral("This request takes no rid header.");
        if (hasMode) return QStringLiteral("This request takes no st-auth-mode header.");
    } else if (hasToken) {
        if (request.header("rid") != "session")
            return QStringLiteral("An authorised request needs the header rid: session.");
        if (request.header("st-auth-mode") != "header")
            return QStringLiteral("An authorised request needs the header st-auth-mode: header.");
    } else if (hasRid || hasMode) {
        // Only Optional without a token reaches this branch: rid or st-auth-mode sent alone is
        // refused.
        return QStringLiteral("rid and st-auth-mode go only with an Authorization header.");
    }
    if (contract.acceptJson && !request.header("accept").toLower().contains("application/json"))
        return QStringLiteral("This request needs the header Accept: application/json.");
    // POST and PUT count as having a body even when it is empty, so they always need a JSON
    // Content-Type, and so does a GET that carries a body.
    const bool hasBody =
        !request.body.isEmpty() || request.method == "POST" || request.method == "PUT";
    if (hasBody &&
        !request.header("content-type").trimmed().toLower().startsWith("application/json"))
        return QStringLiteral(
            "A request with a body needs the header Content-Type: "
            "application/json.");
    return {};
}

}  // namespace

bool keepsHeaderContract(const http::HttpRequest& request, const http::ResponderPtr& responder,
                         const HeaderContract& contract) {
    const QString broken = brokenRule(request, contract);
    if (broken.isEmpty()) return true;
    responder->respond(http::HttpResponse::error(400, "bad_header", broken));
    return false;
}

}  // namespace sim::api
