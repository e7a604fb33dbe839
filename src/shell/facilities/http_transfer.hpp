#pragma once
// One HTTP exchange through libcurl, run to its end on the calling thread.
// Only http and https are spoken, TLS peers are verified, redirects are
// followed only when asked, and the time and the body size are bounded.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/unique_fd.hpp"

namespace orvalix::shell {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// A request body streamed from a file that was opened (and checked against
// the file scope) before the request started. Exactly `size` bytes are sent;
// a file that shrinks meanwhile fails the request.
struct BodyFile {
  UniqueFd fd;
  std::uint64_t size = 0;
};

// Where a successful (2xx) response body is saved: a new entry `name` in the
// folder held open, written under a temporary name beside it and renamed
// into place only once the whole body is in, never over an existing entry.
// Any other answer keeps its body in memory (bounded as usual), so its error
// text can be read.
struct ResponseFile {
  UniqueFd folder;
  std::string name;
  std::string shown;  // the path as the page gave it, for error texts
};

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  HeaderList headers;
  std::optional<std::vector<std::uint8_t>> body;
  long max_redirections = 0;
  std::chrono::milliseconds connect_timeout{30'000};
  std::chrono::milliseconds total_timeout{300'000};
  std::size_t max_body_bytes = 64u << 20;
  // For addresses that outside input chose (a link in a mail): https only, no
  // redirects, no proxy, no stored credentials, and every address a socket is
  // opened to must be public (checked as the socket is made, so a name that
  // resolves differently the second time gains nothing).
  bool public_only = false;
  // With public_only: the one loopback origin a test names, exempt from the
  // address check and allowed over plain HTTP. Never set from page input.
  bool test_origin = false;
  // When set, a time-out is reported with this limit rather than libcurl's
  // measured (possibly test-scaled) milliseconds.
  std::optional<std::chrono::seconds> nominal_limit;
  // Set only from the test host's environment (FacilityEnvironment).
  std::vector<std::string> connect_to;
  std::string ca_file;
  // Either `body` or this; shared so that a request stays copyable.
  std::shared_ptr<const BodyFile> body_file;
  std::shared_ptr<const ResponseFile> response_file;
};

struct HttpResponse {
  long status = 0;
  std::string status_text;
  HeaderList headers;  // of the last response when redirects were followed
  std::string url;     // where the answer came from
  std::vector<std::uint8_t> body;
  // With a response file: whether the body went there, and its size.
  bool saved = false;
  std::uint64_t saved_bytes = 0;
};

struct HttpError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

inline constexpr const char* kRequestCancelledText = "Request cancelled";

// The failure of a public-only request to an address that is not public.
std::string not_public_text(std::string_view host);

// Call once on the main thread before any transfer (libcurl's global set-up).
void init_http_transfers();

// Checks method and header texts (no line breaks, a token for the method) and
// gives the URL in libcurl's normal form, which is what the scope is checked
// against and what perform_http requests. Throws HttpError.
std::string normalize_http_url(const std::string& url);
void check_http_request(const HttpRequest& request);

// Makes `request` public-only: https (except at `test_origin`, "scheme://host:port"
// or empty), no redirects, no credentials in the URL or the headers. Throws
// HttpError with the refusal's text.
void restrict_to_public(HttpRequest& request, std::string_view test_origin);

// The origin ORVALIX_TEST_PUBLIC_ONLY_ORIGIN names, as restrict_to_public
// compares it; throws std::runtime_error unless it is a loopback origin with a port.
std::string loopback_test_origin(std::string_view text);

// Throws HttpError with the failure's text; kRequestCancelledText once
// `cancelled` turns true (seen within about a second).
HttpResponse perform_http(const HttpRequest& request, const std::atomic<bool>& cancelled);

}  // namespace orvalix::shell
