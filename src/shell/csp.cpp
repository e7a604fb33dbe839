/*
 * Builds the content security policy text for an HTML page by parsing a policy into an ordered
 * list of directives, widening that list and writing it back as text. For a served page,
 * replace_nonces runs first: it puts fresh numbers into the page and returns them. extend_policy
 * must then get those same numbers, or the engine will not match the page's tags with the policy.
 * admit_test_origin takes the same parse, edit and write path to let in a loopback origin. No
 * state is kept between calls.
 */
#include "shell/csp.hpp"

#include <openssl/rand.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace orvalix::shell {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// One inner loop skips blanks and the other runs to the end of a word, so leading, trailing and
// repeated blanks give no empty words.
std::vector<std::string> split_words(std::string_view text) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_space(text[i])) ++i;
    const std::size_t start = i;
    while (i < text.size() && !is_space(text[i])) ++i;
    if (i > start) words.emplace_back(text.substr(start, i - start));
  }
  return words;
}

using Directive = std::pair<std::string, std::vector<std::string>>;

// Gives the first directive whose name matches byte for byte, case included. The pointer leads
// into the vector, so appending a directive can invalidate it.
Directive* find_directive(Directives& directives, std::string_view name) {
  for (auto& d : directives) {
    if (d.first == name) return &d;
  }
  return nullptr;
}

bool lists_unsafe_inline(const Directive& d) {
  return std::find(d.second.begin(), d.second.end(), "'unsafe-inline'") != d.second.end();
}

// Adds sources to a directive. A directive the policy does not state falls
// back to default-src in the engine, so it is created as a copy of
// default-src first; otherwise the added sources would replace that fall-back
// instead of widening it.
void add_sources(Directives& directives, std::string_view name, const std::vector<std::string>& sources) {
  // Without this, a page with no nonces would still gain a needless explicit copy of default-src.
  if (sources.empty()) return;
  Directive* d = find_directive(directives, name);
  if (d == nullptr) {
    const Directive* fallback = find_directive(directives, "default-src");
    if (fallback == nullptr) return;  // nothing restricts this kind: nothing to widen
    directives.emplace_back(std::string(name), fallback->second);
    // Fetched after the append, which may have moved the elements; fallback must not be used from
    // here on.
    d = &directives.back();
  }
  // Hash or nonce sources make the engine ignore 'unsafe-inline', which would
  // block the inline styles that mail bodies and libraries rely on.
  if (lists_unsafe_inline(*d)) return;
  for (const auto& source : sources) {
    if (std::find(d->second.begin(), d->second.end(), source) == d->second.end()) d->second.push_back(source);
  }
}

std::vector<std::string> nonce_sources(const std::vector<std::string>& nonces) {
  std::vector<std::string> sources;
  sources.reserve(nonces.size());
  for (const auto& n : nonces) sources.push_back("'nonce-" + n + "'");
  return sources;
}

}  // namespace

Directives parse_policy(std::string_view policy) {
  Directives directives;
  std::size_t start = 0;
  // For "a b; c d" start goes 0, 4, 9 and the loop ends, since the last part sets end to the size,
  // 8. A policy ending in ';' gets one more round with an empty part, which is skipped.
  while (start <= policy.size()) {
    std::size_t end = policy.find(';', start);
    if (end == std::string_view::npos) end = policy.size();
    auto words = split_words(policy.substr(start, end - start));
    if (!words.empty()) {
      std::string name = std::move(words.front());
      words.erase(words.begin());
      directives.emplace_back(std::move(name), std::move(words));
    }
    start = end + 1;
  }
  return directives;
}

std::string write_policy(const Directives& directives) {
  std::string text;
  // A directive without sources is written as its bare name, so it survives parsing and writing.
  for (const auto& [name, sources] : directives) {
    if (!text.empty()) text += "; ";
    text += name;
    for (const auto& source : sources) {
      text += ' ';
      text += source;
    }
  }
  return text;
}

std::vector<std::string> replace_nonces(std::string& page, std::string_view placeholder,
                                        const std::function<std::string()>& next_nonce) {
  std::vector<std::string> used;
  // An empty placeholder would be found at every position and the loop would never end.
  if (placeholder.empty()) return used;
  std::size_t pos = 0;
  while ((pos = page.find(placeholder, pos)) != std::string::npos) {
    std::string nonce = next_nonce();
    page.replace(pos, placeholder.size(), nonce);
    // Searching resumes behind the inserted number, so inserted text is never searched again.
    pos += nonce.size();
    used.push_back(std::move(nonce));
  }
  return used;
}

namespace {

constexpr std::string_view kFetchDirectives[] = {
    "default-src", "child-src", "connect-src", "font-src",   "frame-src",  "img-src",      "manifest-src",
    "media-src",   "object-src", "script-src", "style-src", "worker-src", "prefetch-src",
};

bool is_loopback_test_origin(std::string_view origin) {
  constexpr std::string_view prefix = "http://127.0.0.1:";
  if (origin.substr(0, prefix.size()) != prefix) return false;
  const std::string_view port = origin.substr(prefix.size());
  // The port must be one to five digits and nothing else, so no path, wildcard or second source
  // can follow it into the policy.
  if (port.empty() || port.size() > 5) return false;
  return std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::string admit_test_origin(std::string_view policy, std::string_view origin) {
  if (!is_loopback_test_origin(origin)) {
    throw std::invalid_argument("the test origin must be http://127.0.0.1:<port>, not " + std::string(origin));
  }
  Directives directives = parse_policy(policy);
  const Directive* fallback = find_directive(directives, "default-src");
  // Copied by value, because the appends in the loop may move the elements and leave fallback
  // dangling. It is also taken before the origin joins default-src, so each new directive starts
  // from the sources as the policy stated them.
  const std::vector<std::string> base = fallback ? fallback->second : std::vector<std::string>{};
  for (std::string_view name : kFetchDirectives) {
    Directive* d = find_directive(directives, name);
    if (d == nullptr) {
      directives.emplace_back(std::string(name), base);
      d = &directives.back();
    }
    // A directive of 'none' alone would keep refusing everything else.
    std::erase(d->second, "'none'");
    if (std::find(d->second.begin(), d->second.end(), origin) == d->second.end()) d->second.emplace_back(origin);
  }
  return write_policy(directives);
}

std::string extend_policy(std::string_view policy, const std::vector<std::string>& script_hashes,
                          const std::vector<std::string>& script_nonces,
                          const std::vector<std::string>& style_nonces) {
  Directives directives = parse_policy(policy);
  // With the style nonce 42, "style-src 'self'" becomes "style-src 'self' 'nonce-42'". Script
  // nonces are listed before the hashes.
  std::vector<std::string> script_sources = nonce_sources(script_nonces);
  script_sources.insert(script_sources.end(), script_hashes.begin(), script_hashes.end());
  add_sources(directives, "script-src", script_sources);
  add_sources(directives, "style-src", nonce_sources(style_nonces));
  return write_policy(directives);
}

std::string random_nonce() {
  unsigned char bytes[8];
  // RAND_bytes returns 1 on success only. Throwing here keeps a predictable number from being used
  // as a nonce.
  if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("no random source for a nonce");
  std::uint64_t value = 0;
  // The byte order does not matter, as all 64 bits are random. The text has at most 20 digits.
  std::memcpy(&value, bytes, sizeof value);
  return std::to_string(value);
}

}  // namespace orvalix::shell
