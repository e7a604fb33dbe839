#pragma once
// Content security policy assembly for served HTML pages.
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvalix::shell {

inline constexpr std::string_view kScriptNoncePlaceholder = "__ORVALIX_SCRIPT_NONCE__";
inline constexpr std::string_view kStyleNoncePlaceholder = "__ORVALIX_STYLE_NONCE__";

using Directives = std::vector<std::pair<std::string, std::vector<std::string>>>;

// "a b; c d" → ordered directives; empty parts are skipped.
Directives parse_policy(std::string_view policy);
std::string write_policy(const Directives& directives);  // "; " and single spaces

// Replaces each occurrence of the placeholder in the page with a fresh decimal
// number from next_nonce, and returns the numbers used in order.
std::vector<std::string> replace_nonces(std::string& page, std::string_view placeholder,
                                        const std::function<std::string()>& next_nonce);

// The policy sent with one HTML response: script-src gains the script hashes;
// each directive gains "'nonce-N'" for its nonces — except a directive that
// lists 'unsafe-inline', because a nonce there would make the engine ignore
// 'unsafe-inline' and block the style attributes that mail and libraries use.
std::string extend_policy(std::string_view policy, const std::vector<std::string>& script_hashes,
                          const std::vector<std::string>& script_nonces,
                          const std::vector<std::string>& style_nonces);

// For the end-to-end tests only: the policy with `origin` added to every
// fetch directive (those it states, and the ones that would fall back to
// default-src), so that a loopback test server is admitted by the window and
// only the program's own blocking stands between a message and that server.
// `origin` must be "http://127.0.0.1:" and a port; anything else throws
// std::invalid_argument, so the setting can never open the policy to the
// outside.
std::string admit_test_origin(std::string_view policy, std::string_view origin);

// A fresh random nonce in decimal (from the OS's random source).
std::string random_nonce();

}  // namespace orvalix::shell
