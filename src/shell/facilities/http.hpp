#pragma once
// The "http" facility: requests that the shell performs for the pages, out
// of reach of the page's own connect-src and cross-origin rules.
//
//   fetch {clientConfig}  → rid          the request starts at once
//   fetch_send {rid}      → {status, statusText, headers, url, rid}
//   fetch_read_body {rid} → the body as base64 text; the request is then gone
//   fetch_cancel {rid}    → null         a waiting send fails with "Request cancelled"
//   fetch_cancel_body {rid} → null       forgets the request and its body
// Requests belong to the page that made them and end with it.
#include "shell/facilities/environment.hpp"
#include "shell/facilities/http_transfer.hpp"
#include "shell/facility.hpp"

namespace orvalix::shell {

void register_http_facility(FacilityRegistry& registry, const FacilityEnvironment& env);

// clientConfig {method, url, headers: [[name, value]…], data: bytes | null,
// maxRedirections?, connectTimeout? (ms)} → the request, URL not yet checked.
// Throws HttpError or json_read::Error.
HttpRequest read_client_config(const Json& client_config);

}  // namespace orvalix::shell
