/*
 * Hands web, mail and phone addresses to the desktop's default application and refuses the rest.
 * The open_url command checks an address with opener_url_allowed and then passes it to
 * open_external, which reads an environment variable on each call to choose between launching an
 * application and writing the test log. Failures travel as an optional text, so an empty optional
 * means success. The page script turns link clicks into the same open_url command, so they pass
 * the same check.
 */
#include "shell/facilities/opener.hpp"

#include <fcntl.h>
#include <gio/gio.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/json_read.hpp"

namespace orvalix::shell {

namespace {

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (g_ascii_tolower(text[i]) != prefix[i]) return false;
  return true;
}

std::optional<std::string> record_in_test_log(const char* log, std::string_view uri) {
  // O_APPEND puts each write at the current end of the file, so several processes can share one
  // log. A log created here is open to its owner only.
  const int fd = ::open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return std::string("cannot record the opened address: ") + std::strerror(errno);
  std::string line(uri);
  line += '\n';
  // One write per line, so concurrent openers never interleave within a line.
  const ssize_t written = ::write(fd, line.data(), line.size());
  // close may overwrite errno, so the value left by write is kept first.
  const int saved = errno;
  ::close(fd);
  if (written != static_cast<ssize_t>(line.size()))
    return std::string("cannot record the opened address: ") + std::strerror(saved);
  return std::nullopt;
}

// Both spellings the pages may use: {path} or {paths: [...]}.
std::string requested_path(const Json& args) {
  // A path wins when both fields are present. From a list only the first entry is used, and an
  // empty list gives an empty string.
  if (auto path = json_read::optional_field<std::string>(args, "path")) return *path;
  if (auto paths = json_read::optional_field<std::vector<std::string>>(args, "paths"); paths && !paths->empty())
    return paths->front();
  return "";
}

}  // namespace

bool opener_url_allowed(std::string_view url) {
  // Control characters have no place in an address; they would also split
  // the test log's one-address-per-line format.
  for (unsigned char c : url)
    if (c < 0x20 || c == 0x7f) return false;
  // The web prefixes include their slashes, so "http:example" is refused while "tel:123" passes.
  static constexpr std::array<std::string_view, 4> kAllowed = {"mailto:", "tel:", "http://", "https://"};
  for (std::string_view prefix : kAllowed)
    if (starts_with_ignoring_case(url, prefix)) return true;
  return false;
}

std::string opener_url_refused_text(std::string_view url) { return "Not allowed to open url " + std::string(url); }

std::string opener_path_refused_text(std::string_view path) { return "Not allowed to open path " + std::string(path); }

std::optional<std::string> open_external(std::string_view uri) {
  // data() serves as a C string here because the constant views a whole literal, which ends in a
  // null.
  const char* log = std::getenv(kOpenerTestLogVariable.data());
  if (log != nullptr && *log != '\0') return record_in_test_log(log, uri);
  const std::string text(uri);
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(text.c_str(), nullptr, &error)) {
    // The message is copied before g_clear_error frees it together with the error.
    std::string failure = error ? error->message : "no application can open " + text;
    g_clear_error(&error);
    return failure;
  }
  return std::nullopt;
}

// The guard property keeps a second run in the same window from adding a second listener.
// composedPath also lists nodes inside open shadow roots, where event.target would show only the
// host element. link.href is already resolved against the page, so a relative link is judged by
// the scheme it resolves to.
std::string_view opener_link_click_script() {
  // Listens on the window in the bubbling phase, so the page's own handlers
  // run first and a click they cancel stays cancelled.
  return R"js((function () {
  if (window.__orvalixLinkClicks) return;
  Object.defineProperty(window, '__orvalixLinkClicks', { value: true });
  var schemes = ['http:', 'https:', 'mailto:', 'tel:'];
  window.addEventListener('click', function (event) {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    var path = typeof event.composedPath === 'function' ? event.composedPath() : [];
    var link = null;
    for (var i = 0; i < path.length; i++) {
      if (path[i] && path[i].tagName === 'A') { link = path[i]; break; }
    }
    if (!link || !link.hasAttribute('href') || typeof link.href !== 'string') return;
    if (!(link.target === '_blank' || event.ctrlKey || event.shiftKey)) return;
    var url;
    try { url = new URL(link.href); } catch (e) { return; }
    if (schemes.indexOf(url.protocol) < 0) return;
    event.preventDefault();
    var bridge = window.__ORVALIX__ && window.__ORVALIX__.post ? window.__ORVALIX__
               : window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.orvalix;
    if (!bridge) return;
    var text = JSON.stringify({ cmd: 'opener:open_url', args: { url: link.href } });
    var sent = bridge === window.__ORVALIX__ ? bridge.post(text) : bridge.postMessage(text);
    if (sent && typeof sent.catch === 'function') {
      sent.catch(function (e) { console.error('Failed to open link:', e); });
    }
  });
})();
)js";
}

void register_opener_facility(FacilityRegistry& registry) {
  registry.add("opener", "open_url", [](const CallContext&, const Json& args, Reply reply) {
    const auto url = json_read::field<std::string>(args, "url");
    if (!opener_url_allowed(url)) {
      reply(Outcome::failure(opener_url_refused_text(url)));
      return;
    }
    if (auto failure = open_external(url)) {
      reply(Outcome::failure(*failure));
      return;
    }
    reply(Outcome::success(nullptr));
  });
  // No path is in the opener's scope.
  const FacilityCommand refuse_path = [](const CallContext&, const Json& args, Reply reply) {
    // The path is read for the message alone; the file system is not consulted.
    reply(Outcome::failure(opener_path_refused_text(requested_path(args))));
  };
  registry.add("opener", "reveal_item_in_dir", refuse_path);
}

}  // namespace orvalix::shell
