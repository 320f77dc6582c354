#include "backup/sourcelist.h"

#include <algorithm>
#include <system_error>

#include "archive/utf8path.h"

namespace cm::backup {

namespace fs = std::filesystem;

namespace {

BackupStatus ListFailure(const fs::path& p, const std::error_code& ec) {
  return BackupStatus::Fail(BackupError::kListFailed, Utf8FromPath(p),
                            ec ? ec.message() : std::make_error_code(std::errc::io_error).message());
}

}  // namespace

BackupStatus ListSourceFiles(const fs::path& folder, SourceList* out) {
  out->files.clear();
  out->totalBytes = 0;

  std::error_code ec;
  fs::path root = fs::absolute(folder, ec).lexically_normal();
  if (ec) return ListFailure(folder, ec);
  // "/x/Prog/" and "/x/Prog" must give the same entry names.
  if (!root.has_filename() && root.has_relative_path()) root = root.parent_path();
  if (!fs::is_directory(root, ec)) return ListFailure(root, ec ? ec : std::make_error_code(std::errc::not_a_directory));

  fs::recursive_directory_iterator it(root, fs::directory_options::none, ec);
  if (ec) return ListFailure(root, ec);
  fs::path last = root;  // where a failing step of the walk is reported
  for (const fs::recursive_directory_iterator end; it != end;) {
    const fs::directory_entry& entry = *it;
    last = entry.path();
    // status() follows a link: a link to a regular file counts as that file.
    // The iterator itself does not descend into linked folders.
    const fs::file_status st = entry.status(ec);
    if (ec) {
      // A broken link, or a file removed meanwhile: nothing to copy.
      if (ec != std::errc::no_such_file_or_directory) return ListFailure(entry.path(), ec);
    } else if (fs::is_regular_file(st)) {
      const std::uintmax_t size = fs::file_size(entry.path(), ec);
      if (ec) return ListFailure(entry.path(), ec);
      SourceFile f;
      f.path = entry.path();
      const std::u8string rel = entry.path().lexically_relative(root).generic_u8string();
      f.entryName.assign(rel.begin(), rel.end());  // UTF-8 on every system
      f.size = size;
      out->totalBytes += size;
      out->files.push_back(std::move(f));
    }
    ec.clear();
    it.increment(ec);
    // A failed step leaves the iterator at its end; the walk is incomplete.
    if (ec) return ListFailure(last, ec);
  }

  std::sort(out->files.begin(), out->files.end(),
            [](const SourceFile& a, const SourceFile& b) { return a.entryName < b.entryName; });
  return BackupStatus::Ok();
}

}  // namespace cm::backup
