#pragma once
// The C heap's settings for this program, applied once at start-up (main,
// and the print benchmark that stands in for it) before any thread starts.
//
// A print of 20,000 rows builds and frees tens of megabytes at each stage
// (rows, HTML, layout, pages, the PDF's buffers). With glibc's defaults
// every block above 128 kB is a mapping of its own, unmapped when freed and
// faulted in again page by page at the next stage, and free memory at the
// heap's top goes back to the system at once, so the print spends much of
// its CPU time in page faults. Kept for the next stage, the memory is
// faulted in once. Elsewhere (another C library; Windows, whose heap keeps
// freed memory by itself) this does nothing.

namespace cm {

void KeepFreedMemoryForReuse();

// The bytes the C heap holds in mappings of their own (glibc's mallinfo2
// hblkhd), for tests; -1 where the C library does not tell.
long long MappedHeapBytes();

}  // namespace cm
