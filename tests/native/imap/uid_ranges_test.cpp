// UID sets as runs: what the delta check writes and what it reads of a
// server's VANISHED reply.
#include <gtest/gtest.h>

#include <stdexcept>

#include "imap/uid_ranges.hpp"

using namespace orvalix::imap;

namespace {

using Runs = std::vector<UidRun>;

TEST(UidRuns, ConsecutiveUidsMakeOneRun) {
  EXPECT_EQ(runs_of({}), Runs{});
  EXPECT_EQ(runs_of({4}), (Runs{{4, 4}}));
  EXPECT_EQ(runs_of({1, 2, 3, 5, 7, 8, 4294967295u}), (Runs{{1, 3}, {5, 5}, {7, 8}, {4294967295u, 4294967295u}}));
}

TEST(UidRuns, SequenceSetsAreClippedToTheWindowSortedAndMerged) {
  struct Case {
    const char* set;
    std::uint32_t low, high;
    Runs runs;
  };
  for (const Case& c : std::vector<Case>{
           {"3", 1, 10, {{3, 3}}},
           {"1:3,5", 2, 10, {{2, 3}, {5, 5}}},
           {"9:7", 1, 10, {{7, 9}}},              // either order
           {"8:*", 1, 10, {{8, 10}}},             // * is the window's top
           {"1:4000000000", 100, 20000, {{100, 20000}}},  // a huge range stays a run
           {"12,1:2,3,20", 1, 10, {{1, 3}}},      // out of the window, adjacent merged
           {"50:60", 1, 10, {}},
       }) {
    EXPECT_EQ(parse_uid_runs(c.set, c.low, c.high), c.runs) << c.set;
  }
  for (const char* bad : {"", "a", "1,,2", "0", "1:", "99999999999"}) {
    EXPECT_THROW(parse_uid_runs(bad, 1, 10), std::invalid_argument) << bad;
  }
}

}  // namespace
