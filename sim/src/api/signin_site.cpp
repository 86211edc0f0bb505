// The sign-in site: GET /signin?auth_redirect=URL shows the operators of the scenario; choosing
// one (POST /signin/choose) issues a token and redirects to the return address with `token`
// added. The `state` travels inside the return address (or as a separate `state` parameter).
// Only return addresses of the tavrune-cockpit scheme or of loopback origins are accepted, so a
// token is never sent anywhere else.

#include <QUrl>
#include <QUrlQuery>

#include "api/signin_site.h"
#include "app/sim_context.h"
#include "http/http_server.h"
#include "world/world.h"

namespace sim::api {

using http::HttpRequest;
using http::HttpResponse;
using http::ResponderPtr;

namespace {

// The return address, or nothing (with *why) when it is not acceptable.
std::optional<QUrl> returnAddress(const QString& text, QString* why) {
    // Parsed in StrictMode. Empty text is checked first only so that its message names
    // auth_redirect.
    const QUrl url(text, QUrl::StrictMode);
    if (text.isEmpty()) {
        *why = QStringLiteral("The sign-in request has no return address (auth_redirect).");
        return std::nullopt;
    }
    // Addresses with a #fragment or a user:password@ part are refused even when the scheme would
    // pass.
    if (!url.isValid() || !url.fragment().isEmpty() || !url.userInfo().isEmpty()) {
        *why = QStringLiteral("The return address is not a valid address.");
        return std::nullopt;
    }
    // Any tavrune-cockpit address is accepted, whatever its host and path.
    if (url.scheme() == QLatin1String("tavrune-cockpit")) return url;
    if ((url.scheme() == "http" || url.scheme() == "https") &&
        http::HttpServer::isLoopbackOrigin((url.scheme() + "://" + url.authority()).toLatin1()))
        return url;
    *why = QStringLiteral(
        "Only the console (tavrune-cockpit:) or a loopback page may receive a "
        "sign-in.");
    return std::nullopt;
}

// Only the title is escaped here; content goes in as given, so callers escape every value inside
// it. The two-argument arg fills both places in one pass, so a "%2" inside the title stays as it
// is.
QByteArray page(const QString& title, const QString& content) {
    return QStringLiteral(
               "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\">"
               "<meta name=\"viewport\" content=\"width=device-width\">"
               "<title>%1</title><style>"
               "body{background:#050A09;color:#DFE4E1;font-family:sans-serif;margin:0;"
               "display:flex;min-height:100vh;align-items:center;justify-content:center}"
               "main{background:#0A0F0E;border:1px solid #00D4FF55;padding:32px 40px;"
               "min-width:340px}h1{font-size:18px;letter-spacing:.2em;color:#00D4FF}"
               "p{color:#DFE4E199}button{display:block;width:100%;margin:10px 0;padding:12px;"
               "background:#050A09;color:#DFE4E1;border:1px solid #00FF8877;text-align:left;"
               "font-size:15px;cursor:pointer}button:hover{border-color:#00FF88}"
               "small{display:block;color:#DFE4E14D}.err{color:#FF4757}</style></head>"
               "<body><main>%2</main></body></html>")
        .arg(title.toHtmlEscaped(), content)
        .toUtf8();
}

// The pages carry no script and may not be framed.
HttpResponse htmlPage(int status, const QByteArray& html) {
    // The policy allows inline styles but no scripts and no framing. no-referrer keeps the page's
    // URL, with its redirect and state, out of outgoing requests.
    HttpResponse r = HttpResponse::text(status, html, "text/html; charset=utf-8");
    r.setHeader("Content-Security-Policy",
                "default-src 'none'; style-src 'unsafe-inline'; frame-ancestors 'none'; "
                "base-uri 'none'");
    r.setHeader("X-Frame-Options", "DENY");
    r.setHeader("Referrer-Policy", "no-referrer");
    return r;
}

// The message is escaped before it reaches page, which would otherwise insert it raw.
HttpResponse errorPage(int status, const QString& message) {
    return htmlPage(status, page(QStringLiteral("Tavrune sign-in"),
                                 QStringLiteral("<h1>TAVRUNE SIGN-IN</h1><p class=\"err\">%1</p>")
                                     .arg(message.toHtmlEscaped())));
}

}  // namespace

bool installSigninSite(SimContext& ctx, QString* /*error*/) {
    http::HttpServer& server = ctx.server;
    world::World& w = ctx.world;
    server.route("GET", "/signin", [&w](const HttpRequest& req, const ResponderPtr& r) {
        QString why;
        // Checked here only to refuse early. The same value goes back in a hidden field and is
        // checked again on POST, since the submitted form may differ.
        const QString redirect = req.query.queryItemValue("auth_redirect", QUrl::FullyDecoded);
        if (!returnAddress(redirect, &why)) return r->respond(errorPage(400, why));
        const QString state = req.query.queryItemValue("state", QUrl::FullyDecoded);
        QString buttons;
        // One submit button per operator, whose value is the subject. The shown name and second
        // line fall back to the subject when name or email is empty.
        for (const world::Operator& op : w.operators()) {
            buttons += QStringLiteral(
                           "<button type=\"submit\" name=\"subject\" value=\"%1\">%2"
                           "<small>%3</small></button>")
                           .arg(op.subject.toHtmlEscaped(),
                                (op.name.isEmpty() ? op.subject : op.name).toHtmlEscaped(),
                                (op.email.isEmpty() ? op.subject : op.email).toHtmlEscaped());
        }
        QString hidden = QStringLiteral(
                             "<input type=\"hidden\" name=\"auth_redirect\" "
                             "value=\"%1\">")
                             .arg(redirect.toHtmlEscaped());
        // State is carried only when given; an empty one adds no field.
        if (!state.isEmpty())
            hidden += QStringLiteral("<input type=\"hidden\" name=\"state\" value=\"%1\">")
                          .arg(state.toHtmlEscaped());
        r->respond(htmlPage(
            200,
            page(QStringLiteral("Tavrune sign-in"),
                 QStringLiteral("<h1>TAVRUNE SIGN-IN</h1><p>Choose the operator to sign in as."
                                "</p><form method=\"post\" action=\"/signin/choose\">%1%2</form>")
                     .arg(hidden, buttons))));
    });

    server.route("POST", "/signin/choose", [&w](const HttpRequest& req, const ResponderPtr& r) {
        QByteArray form = req.body;
        // In a form body "+" means a space, but QUrlQuery does not decode it that way, so it is
        // rewritten first. A literal plus arrives as %2B and is left alone.
        form.replace('+', "%20");
        const QUrlQuery fields(QString::fromUtf8(form));
        QString why;
        const auto redirect =
            returnAddress(fields.queryItemValue("auth_redirect", QUrl::FullyDecoded), &why);
        if (!redirect) return r->respond(errorPage(400, why));
        const QString subject = fields.queryItemValue("subject", QUrl::FullyDecoded);
        // Only a subject from the scenario's operators gets a token; anything else gets 400 and no
        // token is issued.
        if (!w.findOperator(subject))
            return r->respond(
                errorPage(400, QStringLiteral("Choose one of the listed operators.")));
        QUrl target = *redirect;
        QUrlQuery query(target);
        // Any token already in the return address is removed, so the reply carries one token, not
        // two.
        query.removeAllQueryItems("token");
        query.addQueryItem("token", QString::fromLatin1(w.issueToken(subject)));
        const QString state = fields.queryItemValue("state", QUrl::FullyDecoded);
        if (!state.isEmpty()) {
            // A separate state field replaces one carried inside the return address. Without it,
            // the address's own state is kept as it was.
            query.removeAllQueryItems("state");
            query.addQueryItem("state", state);
        }
        target.setQuery(query);
        // A 303 makes the browser follow with GET. no-referrer keeps this site's address out of
        // the request to the return address.
        HttpResponse back = HttpResponse::redirect(target.toEncoded(), 303);
        back.setHeader("Referrer-Policy", "no-referrer");
        r->respond(back);
    });
    return true;
}

}  // namespace sim::api
