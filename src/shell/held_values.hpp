#pragma once
// Values a native command keeps for a page's later statement instead of
// sending them: the bodies of fetched mail go from the fetch to SQLite
// without crossing the bridge twice. A value belongs to the page that had it
// held and is named by an opaque token; the statement that binds it takes it
// (so it is released once used), the page releases what it did not store,
// and a page's values go when the page does. The whole hold is bounded in
// bytes: holding past the bound fails and holds nothing.
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "shell/call_context.hpp"

namespace orvalix::shell {

// Holding would pass the bound; the text names it.
struct HeldValuesFull : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class HeldValues {
 public:
  static constexpr std::size_t kDefaultLimitBytes = std::size_t{256} << 20;

  explicit HeldValues(std::size_t limit_bytes = kDefaultLimitBytes) : limit_(limit_bytes) {}
  HeldValues(const HeldValues&) = delete;
  HeldValues& operator=(const HeldValues&) = delete;

  // All of `values` or none (HeldValuesFull); one token per value, in order.
  std::vector<std::string> hold(const CallContext& owner, std::vector<std::string> values);
  // The value, no longer held; std::runtime_error when the token names
  // nothing this page holds (released, already taken, or another page's).
  std::string take(const CallContext& owner, std::string_view token);
  // Tokens not held by this page are passed over.
  void release(const CallContext& owner, std::span<const std::string> tokens);
  void release_page(const CallContext& owner);

  std::size_t held_bytes() const;
  std::size_t held_count() const;

 private:
  struct Entry {
    std::string label;
    std::uint64_t page_id = 0;
    std::string value;
  };
  static bool owned_by(const Entry& entry, const CallContext& owner) {
    return entry.page_id == owner.page_id && entry.label == owner.label;
  }

  const std::size_t limit_;
  mutable std::mutex mutex_;
  std::map<std::string, Entry, std::less<>> entries_;
  std::size_t bytes_ = 0;
  std::uint64_t next_ = 1;
};

}  // namespace orvalix::shell
