#pragma once
// The loopback listener that receives the browser's redirect at the end of
// an authorisation-code sign-in.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "oauth/types.hpp"

namespace orvalix::oauth {

inline constexpr std::string_view kLogTarget = "app_lib::oauth";

// Connections served at once, so a flood costs no more than this many
// sockets. When all are taken, a new connection closes the oldest one that
// has sent no request line yet; only when none is idle does it wait in the
// listen queue until one of these ends.
inline constexpr std::size_t kMaxConnections = 16;

// Binds 127.0.0.1 at `port` or the first of the next three that is free and
// waits at most 300 s for this sign-in's redirect. Any local process can
// connect, so only a request carrying `state` ends the wait: with the code,
// or with its "OAuth error: …" or "No auth code in redirect". Everything
// else is answered (404 for a request that is no redirect, the short
// failure page for another state or none) or, when no request line came
// within its 10 s, dropped, and the wait goes on. Connections are served
// side by side, each read up to the end of its headers (16 KiB at most).
// Blocking; throws net::Failure with the command's text.
OAuthResult run_start_oauth_server(std::uint16_t port, std::string_view state);

}  // namespace orvalix::oauth
