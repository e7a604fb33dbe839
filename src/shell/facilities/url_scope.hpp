#pragma once
// A URL scope: allowed patterns compiled once, checked on every request.
// In a pattern "*" matches any run of characters (also "/"); every other
// character matches itself. The URL is compared as the caller normalised it,
// so a scheme written in capitals must be lowered before the check.
#include <string>
#include <string_view>
#include <vector>

namespace orvalix::shell {

class UrlScope {
 public:
  explicit UrlScope(std::vector<std::string> allowed);

  // The scope of the "http" facility: any host and path over HTTP or HTTPS.
  static UrlScope http_default();

  bool allows(std::string_view url) const;

 private:
  // Each pattern split at its stars: the first piece anchors the start, the
  // last the end, the others are found in order between them.
  struct Pattern {
    std::vector<std::string> pieces;
    bool starred = false;
  };
  static bool matches(const Pattern& pattern, std::string_view url);

  std::vector<Pattern> allowed_;
};

// The text of a refused request.
std::string url_not_allowed_text(std::string_view url);

}  // namespace orvalix::shell
