// The allocator setting: once applied, freed small blocks no longer collect in the fast bins.
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdlib>
#include <vector>

#include "common/allocator_setting.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)

TEST(AllocatorSetting, FreedSmallBlocksSkipTheFastBins) {
  GTEST_SKIP() << "a sanitizer's own allocator serves this build";
}

#else

namespace {

// Bytes held in fast bins after a hundred blocks of size bytes are made and freed; more than
// the thread's own cache keeps, so the rest goes back to the bins.
size_t fastBinBytesAfterChurn(size_t size) {
  std::vector<void*> blocks(100);
  for (void*& block : blocks) block = malloc(size);
  for (void* block : blocks) free(block);
  return mallinfo2().fsmblks;
}

}  // namespace

TEST(AllocatorSetting, FreedSmallBlocksSkipTheFastBins) {
  ASSERT_TRUE(CAllocatorSetting::apply());
  const size_t before = mallinfo2().fsmblks;
  for (size_t size : {8, 24, 40, 72}) {
    EXPECT_LE(fastBinBytesAfterChurn(size), before) << size << "-byte blocks";
  }
}

#endif
