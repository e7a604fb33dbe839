#include "lib/heap.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

namespace orvalix::host {
namespace {

long resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  long size = 0;
  long resident = 0;
  statm >> size >> resident;
  return resident * ::sysconf(_SC_PAGESIZE);
}

// What a fetched slice leaves: megabytes freed below a block still in use,
// which stay resident until handed back.
TEST(HeapTest, FreedMemoryBelowALiveBlockGoesBackToTheSystem) {
  constexpr std::size_t kBlock = 64 * 1024;  // under the size glibc maps apart
  constexpr int kBlocks = 1024;              // 64 MiB
  std::vector<std::unique_ptr<char[]>> blocks;
  for (int i = 0; i < kBlocks; ++i) {
    blocks.push_back(std::make_unique<char[]>(kBlock));
    std::memset(blocks.back().get(), 1, kBlock);
  }
  const auto kept = std::make_unique<char[]>(64);
  blocks.clear();
  const long before = resident_bytes();
  return_free_heap();
  const long after = resident_bytes();
  EXPECT_GT(before - after, 32L << 20) << "resident " << before << " -> " << after;
  kept[0] = 1;
}

}  // namespace
}  // namespace orvalix::host
