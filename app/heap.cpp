#include "app/heap.h"

#include <cstdlib>  // defines __GLIBC__ where the C library is glibc

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace cm {

void KeepFreedMemoryForReuse() {
#if defined(__GLIBC__)
  // Blocks up to 64 MB come from the heap, not from a mapping of their own
  // that is unmapped when freed; up to 256 MB free at the heap's top stays
  // there; the heap grows 16 MB at a time.
  ::mallopt(M_MMAP_THRESHOLD, 64 << 20);
  ::mallopt(M_TRIM_THRESHOLD, 256 << 20);
  ::mallopt(M_TOP_PAD, 16 << 20);
#endif
}

long long MappedHeapBytes() {
#if defined(__GLIBC__)
  return static_cast<long long>(::mallinfo2().hblkhd);
#else
  return -1;
#endif
}

}  // namespace cm
