#pragma once
// The loopback listener that receives the browser's redirect at the end of
// an authorisation-code sign-in.
#include <cstdint>
#include <string_view>

#include "oauth/types.hpp"

namespace orvalix::oauth {

inline constexpr std::string_view kLogTarget = "app_lib::oauth";

// Binds 127.0.0.1 at `port` or the first of the next three that is free,
// waits at most 300 s for the redirect (requests that carry no code, state
// or error are answered 404 and the wait goes on), reads each request up to
// the end of its headers (16 KiB, 10 s), checks the state and answers.
// Blocking; throws net::Failure with the command's text.
OAuthResult run_start_oauth_server(std::uint16_t port, std::string_view state);

}  // namespace orvalix::oauth
