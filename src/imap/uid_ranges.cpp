#include "imap/uid_ranges.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace orvalix::imap {
namespace {

std::uint32_t number_or_star(std::string_view text, std::uint32_t star) {
  if (text == "*") return star;
  if (text.empty() || text.size() > 10) throw std::invalid_argument("not a UID: " + std::string(text));
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') throw std::invalid_argument("not a UID: " + std::string(text));
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (value == 0 || value > UINT32_MAX) throw std::invalid_argument("not a UID: " + std::string(text));
  return static_cast<std::uint32_t>(value);
}

}  // namespace

std::vector<UidRun> runs_of(const std::set<std::uint32_t>& uids) {
  std::vector<UidRun> runs;
  for (std::uint32_t uid : uids) {
    if (!runs.empty() && runs.back().second + 1 == uid) {
      runs.back().second = uid;
    } else {
      runs.emplace_back(uid, uid);
    }
  }
  return runs;
}

std::vector<UidRun> parse_uid_runs(std::string_view set, std::uint32_t low, std::uint32_t high) {
  std::vector<UidRun> runs;
  std::size_t pos = 0;
  while (pos <= set.size()) {
    std::size_t end = set.find(',', pos);
    if (end == std::string_view::npos) end = set.size();
    std::string_view item = set.substr(pos, end - pos);
    std::size_t colon = item.find(':');
    std::uint32_t a = number_or_star(item.substr(0, colon), high);
    std::uint32_t b = colon == std::string_view::npos ? a : number_or_star(item.substr(colon + 1), high);
    if (a > b) std::swap(a, b);
    a = std::max(a, low);
    b = std::min(b, high);
    if (a <= b) runs.emplace_back(a, b);
    pos = end + 1;
  }
  std::sort(runs.begin(), runs.end());
  std::vector<UidRun> merged;
  for (const UidRun& run : runs) {
    if (!merged.empty() && static_cast<std::uint64_t>(merged.back().second) + 1 >= run.first) {
      merged.back().second = std::max(merged.back().second, run.second);
    } else {
      merged.push_back(run);
    }
  }
  return merged;
}

}  // namespace orvalix::imap
