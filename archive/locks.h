#pragma once
// Byte offsets of the locks that every copy of the program takes on a table
// file. They follow the Clipper scheme that xBase engines share, so other
// xBase programs using it respect our locks and we respect theirs. The locks
// are operating-system byte-range locks (on Linux, open-file-description
// locks); the bytes lie far beyond the end of any real table, so nothing is
// ever read or written there.

#include <cstdint>

namespace cm::locks {

// Header lock: held while a record is appended (count and end of file),
// while a memo block is allocated, and across a check of the file and the
// append it decides on (Table::LockHeader).
inline constexpr uint64_t kHeader = 1000000000ULL;
// Record n (1-based) is locked at kHeader + n, one byte, while it is written.
inline constexpr uint64_t RecordOffset(uint32_t recno) { return kHeader + recno; }
// Open mode: every opener holds a lock on this byte for as long as the table
// is open: shared (read) for a shared open, exclusive (write) for an
// exclusive one. So an exclusive open fails while anyone has the table open,
// and a shared open fails while someone holds it exclusively.
inline constexpr uint64_t kOpenMode = 0x7FFFFFFEULL;

}  // namespace cm::locks
