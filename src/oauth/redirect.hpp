#pragma once
// Reading the browser's redirect request and the listener's answers. Pure.
#include <map>
#include <string>
#include <string_view>

namespace orvalix::oauth {

using QueryMap = std::map<std::string, std::string>;

// The query of a path: after its first "?", up to the next "?". Keys as they
// stand, values percent- and plus-decoded (kept undecoded when the decoded
// bytes are not UTF-8); the last of a repeated key wins.
QueryMap parse_query_string(std::string_view path);

struct RedirectVerdict {
  enum class Kind {
    Code,         // code and state, the state checked
    NotRedirect,  // carries no code, state or error (a site icon, a pre-connect): answer 404, keep waiting
    OtherState,   // a state missing or not this sign-in's: answer the short page, keep waiting
    Failed,       // this sign-in's own redirect (its state matches), ending it with `failure`
  };
  Kind kind = Kind::NotRedirect;
  std::string code;
  std::string state;
  std::string failure;  // for NotRedirect and OtherState, why it was passed over
};

// The request's first line, its path, the query; then, in this order: the
// state present ("No state in redirect") and equal to `expected_state`
// ("OAuth state mismatch — possible CSRF attack"), both OtherState; no
// "error" key ("OAuth error: {value}"), a "code" key ("No auth code in
// redirect"), both Failed. Any local process can connect to the listener, so
// only a request that carries the secret state may end the sign-in: the
// state is checked before the error, and a request without it is passed
// over, never taken as the end.
RedirectVerdict parse_auth_code_and_state(std::string_view request, std::string_view expected_state);

// The bytes as text, each ill-formed UTF-8 sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// The confirmation: status line, five header lines and the 425-byte page.
std::string_view success_response();
std::string_view success_page();
std::string_view not_found_response();
// A short page for a redirect that ended the sign-in; it does not repeat
// the request's values.
std::string_view failure_response();

}  // namespace orvalix::oauth
