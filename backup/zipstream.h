#pragma once
// The archive file as minizip sees it: a stream over one of our Files (the
// operating-system layer's, so names are UTF-8 on every system), read and
// written at a position of its own. The first failure of the file is kept
// for the caller's status. Shared by the backup's writer and its restore.

#include <minizip/ioapi.h>

#include <cstdint>
#include <string>

#include "archive/env.h"

namespace cm::backup {

struct ZipStream {
  File* file = nullptr;
  uint64_t pos = 0;
  std::string error;
};

// The functions minizip calls, over *stream; the File stays open after
// minizip is done: it is flushed and closed by its owner.
zlib_filefunc64_def ZipStreamFunctions(ZipStream* stream);

}  // namespace cm::backup
