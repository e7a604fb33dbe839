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
//
// clientConfig may also name files, checked against the file scope as the
// "fs" facility checks them: `bodyFile` (a path read as the body, streamed,
// instead of `data`) and `responseFile` (a path that does not exist yet,
// where a 2xx body is saved, streamed to a temporary file beside it and
// renamed when complete; the answer of fetch_send then has `savedBytes` and
// the body read afterwards is empty). Neither has the 64 MiB body limit. Not
// for public-only requests.
#include "shell/facilities/environment.hpp"
#include "shell/facilities/http_transfer.hpp"
#include "shell/facility.hpp"

namespace orvalix::shell {

void register_http_facility(FacilityRegistry& registry, const FacilityEnvironment& env);

// clientConfig {method, url, headers: [[name, value]…], data: bytes | null,
// maxRedirections?, connectTimeout? (ms), publicOnly?} → the request, URL not
// yet checked. publicOnly is for addresses a mail chose: see HttpRequest.
// Throws HttpError or json_read::Error.
HttpRequest read_client_config(const Json& client_config);

// `url` with its origin replaced by the base paired with it, when it is one
// of `origins` followed by "/", "?" or nothing; otherwise unchanged. Origins
// compare exactly, as normalize_http_url writes them.
std::string apply_test_origins(const std::string& url,
                               const std::vector<std::pair<std::string, std::string>>& origins);

// ORVALIX_TEST_HTTP_ORIGINS: a JSON object of origin → base, for the test
// host. Empty when the variable is unset; throws std::runtime_error when it
// is not such an object.
std::vector<std::pair<std::string, std::string>> test_origins_from_environment();
// ORVALIX_TEST_HTTP_CONNECT_TO: a JSON list of curl connect-to entries;
// ORVALIX_TEST_HTTP_CA_FILE: a CA file. Read by the test host only.
std::vector<std::string> test_connect_to_from_environment();
std::string test_ca_file_from_environment();

}  // namespace orvalix::shell
