#pragma once

// The request headers the console sends to the account API and the setup service, checked on
// every request: a header dropped (or added) anywhere on the way, in the page, the Shell's HTTP
// facility or a proxy, is answered 400 with the header named, so a test sees it at once instead
// of a service that quietly accepts what the real one would refuse.
//
//   token Required   Authorization "Bearer …", with rid "session" and st-auth-mode "header";
//                    a request without Authorization is left to the token check (401).
//   token Optional   the same three together, or none of them.
//   token Never      none of Authorization, rid, st-auth-mode (status probes, badges, health).
//   acceptJson       Accept names application/json.
//   a body           Content-Type application/json.

#include "http/http_server.h"

namespace sim::api {

enum class TokenUse { Required, Optional, Never };

struct HeaderContract {
    TokenUse token = TokenUse::Required;
    bool acceptJson = false;
};

// True when the request keeps the contract; otherwise answers 400 ("bad_header") and returns
// false.
bool keepsHeaderContract(const http::HttpRequest& request, const http::ResponderPtr& responder,
                         const HeaderContract& contract);

}  // namespace sim::api
