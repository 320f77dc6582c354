/*
 * Adapts one File to minizip's I/O callbacks, with the ZipStream as the handle minizip passes back
 * to each call. Reads, writes and seeks share its position, and a failing call stores the first
 * error text for the caller's status.
 */
#include "backup/zipstream.h"

namespace cm::backup {

namespace {

// The name and mode are ignored: the File is already open, and the handle returned is the
// ZipStream set as opaque below.
voidpf ZCALLBACK StreamOpen(voidpf opaque, const void*, int) { return opaque; }

uLong ZCALLBACK StreamRead(voidpf, voidpf stream, void* buf, uLong size) {
  auto* s = static_cast<ZipStream*>(stream);
  size_t got = 0;
  Status st = s->file->ReadAt(s->pos, size, static_cast<char*>(buf), &got);
  // Only the first failure's text is kept; minizip sees 0 bytes read.
  if (!st.ok()) {
    if (s->error.empty()) s->error = st.message();
    return 0;
  }
  s->pos += got;
  return static_cast<uLong>(got);
}

uLong ZCALLBACK StreamWrite(voidpf, voidpf stream, const void* buf, uLong size) {
  auto* s = static_cast<ZipStream*>(stream);
  Status st = s->file->WriteAt(s->pos, std::string_view(static_cast<const char*>(buf), size));
  if (!st.ok()) {
    if (s->error.empty()) s->error = st.message();
    return 0;
  }
  s->pos += size;
  return size;
}

ZPOS64_T ZCALLBACK StreamTell(voidpf, voidpf stream) { return static_cast<ZipStream*>(stream)->pos; }

long ZCALLBACK StreamSeek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  auto* s = static_cast<ZipStream*>(stream);
  uint64_t base = 0;
  if (origin == ZLIB_FILEFUNC_SEEK_CUR) {
    base = s->pos;
  } else if (origin == ZLIB_FILEFUNC_SEEK_END) {
    // SEEK_END counts from the File's current size, so this origin alone can fail on a system
    // call; an unknown origin returns -1 with no error text.
    Status st = s->file->Size(&base);
    if (!st.ok()) {
      if (s->error.empty()) s->error = st.message();
      return -1;
    }
  } else if (origin != ZLIB_FILEFUNC_SEEK_SET) {
    return -1;
  }
  s->pos = base + offset;
  return 0;
}

// Nothing to close: the File stays with its owner, who syncs and closes it.
int ZCALLBACK StreamClose(voidpf, voidpf) { return 0; }

int ZCALLBACK StreamError(voidpf, voidpf stream) { return static_cast<ZipStream*>(stream)->error.empty() ? 0 : 1; }

}  // namespace

zlib_filefunc64_def ZipStreamFunctions(ZipStream* stream) {
  zlib_filefunc64_def io{};
  io.zopen64_file = StreamOpen;
  io.zread_file = StreamRead;
  io.zwrite_file = StreamWrite;
  io.ztell64_file = StreamTell;
  io.zseek64_file = StreamSeek;
  io.zclose_file = StreamClose;
  io.zerror_file = StreamError;
  io.opaque = stream;
  return io;
}

}  // namespace cm::backup
