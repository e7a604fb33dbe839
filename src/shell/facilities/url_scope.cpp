#include "shell/facilities/url_scope.hpp"

namespace orvalix::shell {

UrlScope::UrlScope(std::vector<std::string> allowed) {
  for (const auto& text : allowed) {
    Pattern p;
    std::string_view rest = text;
    for (auto star = rest.find('*'); star != std::string_view::npos; star = rest.find('*')) {
      p.pieces.emplace_back(rest.substr(0, star));
      p.starred = true;
      rest.remove_prefix(star + 1);
    }
    p.pieces.emplace_back(rest);
    allowed_.push_back(std::move(p));
  }
}

UrlScope UrlScope::http_default() { return UrlScope({"http://*", "http://*/*", "https://*", "https://*/*"}); }

bool UrlScope::matches(const Pattern& pattern, std::string_view url) {
  const auto& pieces = pattern.pieces;
  if (!pattern.starred) return url == pieces.front();
  const std::string_view first = pieces.front();
  const std::string_view last = pieces.back();
  if (url.size() < first.size() + last.size()) return false;
  if (!url.starts_with(first) || !url.ends_with(last)) return false;
  // Leftmost placement of each middle piece is enough: a later match can
  // only leave less room for the pieces after it.
  std::string_view middle = url.substr(first.size(), url.size() - first.size() - last.size());
  for (std::size_t i = 1; i + 1 < pieces.size(); ++i) {
    const auto at = middle.find(pieces[i]);
    if (at == std::string_view::npos) return false;
    middle.remove_prefix(at + pieces[i].size());
  }
  return true;
}

bool UrlScope::allows(std::string_view url) const {
  for (const auto& p : allowed_)
    if (matches(p, url)) return true;
  return false;
}

std::string url_not_allowed_text(std::string_view url) {
  return "url not allowed on the configured scope: " + std::string(url);
}

}  // namespace orvalix::shell
