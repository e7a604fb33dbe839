// How a backup's UIDs are cut into fetches: by count, and by the sizes the
// server reported so a batch of large messages is never held whole.
#include <gtest/gtest.h>

#include "imap/fetch.hpp"

namespace orvalix::imap {
namespace {

using Batches = std::vector<std::vector<std::uint32_t>>;

struct BatchCase {
  const char* name;
  std::vector<std::uint32_t> uids;
  std::map<std::uint32_t, std::uint64_t> sizes;
  std::size_t max_count;
  std::uint64_t max_bytes;
  Batches expected;
};

TEST(PlanBatches, CutsByCountAndBytes) {
  const BatchCase cases[] = {
      {"nothing", {}, {}, 3, 100, {}},
      {"by count", {1, 2, 3, 4, 5}, {}, 2, 100, {{1, 2}, {3, 4}, {5}}},
      {"by bytes", {1, 2, 3}, {{1, 60}, {2, 60}, {3, 30}}, 10, 100, {{1}, {2, 3}}},
      {"exactly the budget stays together", {1, 2}, {{1, 50}, {2, 50}}, 10, 100, {{1, 2}}},
      {"a message over the budget goes alone", {1, 2, 3}, {{1, 10}, {2, 500}, {3, 10}}, 10, 100, {{1}, {2}, {3}}},
      {"unknown sizes count as nothing", {1, 2, 3}, {{2, 90}}, 10, 100, {{1, 2, 3}}},
      {"a count of zero is one", {1, 2}, {}, 0, 100, {{1}, {2}}},
  };
  for (const auto& c : cases) EXPECT_EQ(plan_batches(c.uids, c.sizes, c.max_count, c.max_bytes), c.expected) << c.name;
}

}  // namespace
}  // namespace orvalix::imap
