/*
 * Keeps strings in memory under generated tokens until their owner takes or releases them. Every
 * public method works under the one mutex, and bytes_ is adjusted along with the entries so that
 * it equals the total size of the held values. Ownership is checked by window label and page id
 * together, so a token alone gives no access.
 */
#include "shell/held_values.hpp"

namespace orvalix::shell {

namespace {

std::string mebibytes(std::size_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }

}  // namespace

std::vector<std::string> HeldValues::hold(const CallContext& owner, std::vector<std::string> values) {
  std::size_t adding = 0;
  for (const auto& v : values) adding += v.size();
  std::lock_guard lock(mutex_);
  // The first test keeps limit_ - adding from wrapping below zero, and the second avoids a sum
  // that could overflow. With a limit of 256 MiB, 200 held and 60 to add, 200 > 196 refuses the
  // whole batch.
  if (adding > limit_ || bytes_ > limit_ - adding) {
    throw HeldValuesFull("fetched mail waiting to be stored would pass " + mebibytes(limit_) + " (" +
                         mebibytes(bytes_) + " held)");
  }
  std::vector<std::string> tokens;
  tokens.reserve(values.size());
  for (auto& v : values) {
    // The counter only goes up, so a spent token does not come to name a later value.
    std::string token = "held-" + std::to_string(next_++);
    entries_.emplace(token, Entry{owner.label, owner.page_id, std::move(v)});
    tokens.push_back(std::move(token));
  }
  bytes_ += adding;
  return tokens;
}

std::string HeldValues::take(const CallContext& owner, std::string_view token) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(token);
  if (it == entries_.end() || !owned_by(it->second, owner)) {
    throw std::runtime_error("held value " + std::string(token) + " is not held: released or already stored");
  }
  std::string value = std::move(it->second.value);
  bytes_ -= value.size();
  entries_.erase(it);
  return value;
}

void HeldValues::release(const CallContext& owner, std::span<const std::string> tokens) {
  std::lock_guard lock(mutex_);
  for (const auto& token : tokens) {
    auto it = entries_.find(token);
    // A token listed twice is found once and skipped the second time, so its bytes are subtracted
    // once.
    if (it == entries_.end() || !owned_by(it->second, owner)) continue;
    bytes_ -= it->second.value.size();
    entries_.erase(it);
  }
}

void HeldValues::release_page(const CallContext& owner) {
  std::lock_guard lock(mutex_);
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (owned_by(it->second, owner)) {
      bytes_ -= it->second.value.size();
      it = entries_.erase(it);
    } else {
      ++it;
    }
  }
}

std::size_t HeldValues::held_bytes() const {
  std::lock_guard lock(mutex_);
  return bytes_;
}

std::size_t HeldValues::held_count() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

}  // namespace orvalix::shell
