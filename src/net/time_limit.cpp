/*
 * Supplies the two halves of a time limit: the wait really used, and the message, which keeps the
 * nominal seconds.
 */
#include "net/time_limit.hpp"

#include <charconv>
#include <cstdlib>

namespace orvalix::net {

std::chrono::steady_clock::duration scaled(std::chrono::seconds nominal) {
  const char* env = std::getenv("ORVALIX_TEST_TIME_SCALE");
  if (env == nullptr) return nominal;
  std::string_view text(env);
  long divisor = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), divisor);
  // The whole value must be a number, so "10x" leaves the limit unscaled.
  if (ec != std::errc() || end != text.data() + text.size() || divisor <= 0) return nominal;
  // Converting before dividing keeps fractions: 30 s over 100 gives 300 ms, not zero whole
  // seconds.
  return std::chrono::duration_cast<std::chrono::steady_clock::duration>(nominal) / divisor;
}

std::string timed_out_text(std::string_view what, std::chrono::seconds nominal) {
  std::string text(what);
  text += " timed out after ";
  text += std::to_string(nominal.count());
  text += "s \u2014 check your server settings or network connection";
  return text;
}

}  // namespace orvalix::net
