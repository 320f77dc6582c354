// The heap settings the program makes at start-up take effect: a block of
// tens of megabytes (a print's rows, layout or pages) comes from the heap
// and stays there when freed, instead of a mapping of its own that is
// unmapped at once and faulted in again by the next stage.

#include "app/heap.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace cm {
namespace {

TEST(HeapTest, BlocksOfAPrintsSizeComeFromTheHeapOnceTheProgramHasSetIt) {
#if defined(__GLIBC__)
  ASSERT_GE(MappedHeapBytes(), 0) << "glibc tells how it maps blocks";
#else
  GTEST_SKIP() << "the settings are glibc's";
#endif
  KeepFreedMemoryForReuse();
  const long long before = MappedHeapBytes();
  constexpr size_t kBlock = 32u << 20;
  char* block = static_cast<char*>(std::malloc(kBlock));
  ASSERT_NE(block, nullptr);
  std::memset(block, 1, kBlock);
  const long long during = MappedHeapBytes();
  std::free(block);
  EXPECT_EQ(during, before) << "the block was mapped on its own";
}

}  // namespace
}  // namespace cm
