#include "app/heap.h"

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

}  // namespace cm
