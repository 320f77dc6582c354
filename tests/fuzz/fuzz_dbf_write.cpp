// Opens arbitrary bytes as a table, with a memo file made from the input too,
// and runs a script taken from the input against it: values of every type
// written through Set/Post, Replace and appends (text past the width,
// numbers of any size, impossible dates), deletions, pack and empty, and the
// file cut, grown or overwritten by "another program" between the engine's
// reads and writes. Afterwards the file is opened afresh and walked.
//
// Input: flags (1 byte), table length (2 bytes LE), table bytes, memo length
// (2 bytes LE), memo bytes, then the script (see Run).
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/dataset.h"

namespace {

// Files in memory, flushes left out: the fuzzer is about what the engine
// does with the bytes, and a flush per write would slow it a hundredfold.
class NoSyncEnv : public cm::Env {
 public:
  cm::Status Open(const std::string& p, OpenMode m, std::unique_ptr<cm::File>* out) override {
    std::unique_ptr<cm::File> f;
    CM_RETURN_IF_ERROR(base()->Open(p, m, &f));
    *out = std::make_unique<NoSyncFile>(std::move(f));
    return cm::Status::OK();
  }
  cm::Status Rename(const std::string& a, const std::string& b) override { return base()->Rename(a, b); }
  cm::Status Remove(const std::string& p) override { return base()->Remove(p); }
  bool Exists(const std::string& p) override { return base()->Exists(p); }
  std::string Canonical(const std::string& p) override { return base()->Canonical(p); }
  void SleepMillis(int) override {}

 private:
  static cm::Env* base() { return cm::Env::Default(); }
  class NoSyncFile : public cm::File {
   public:
    explicit NoSyncFile(std::unique_ptr<cm::File> f) : m_f(std::move(f)) {}
    cm::Status ReadAt(uint64_t o, size_t n, char* b, size_t* g) override { return m_f->ReadAt(o, n, b, g); }
    cm::Status WriteAt(uint64_t o, std::string_view d) override {
      // A write far past any table the input can make would only fill the disk.
      if (o + d.size() > (64u << 20)) return cm::Status::IOError("fuzz: scrittura oltre 64 MB");
      return m_f->WriteAt(o, d);
    }
    cm::Status Size(uint64_t* s) override { return m_f->Size(s); }
    cm::Status Info(cm::FileInfo* i) override { return m_f->Info(i); }
    cm::Status Truncate(uint64_t s) override { return m_f->Truncate(s); }
    cm::Status Sync() override { return cm::Status::OK(); }
    cm::Status TryLock(uint64_t o, uint64_t l, bool x) override { return m_f->TryLock(o, l, x); }
    cm::Status Unlock(uint64_t o, uint64_t l) override { return m_f->Unlock(o, l); }

   private:
    std::unique_ptr<cm::File> m_f;
  };
};

class Reader {
 public:
  Reader(const uint8_t* p, size_t n) : m_p(p), m_n(n) {}
  bool empty() const { return m_n == 0; }
  uint8_t U8() {
    if (!m_n) return 0;
    --m_n;
    return *m_p++;
  }
  uint16_t U16() { return static_cast<uint16_t>(U8() | (U8() << 8)); }
  std::string Bytes(size_t n) {
    n = std::min(n, m_n);
    std::string s(reinterpret_cast<const char*>(m_p), n);
    m_p += n;
    m_n -= n;
    return s;
  }

 private:
  const uint8_t* m_p;
  size_t m_n;
};

// A value for field f: sometimes of its own type, sometimes of any other,
// of any size.
cm::Value AnyValue(Reader& r, const cm::Field& f) {
  switch (r.U8() % 8) {
    case 0: return cm::Value();
    case 1: return cm::Value(r.Bytes(r.U8() % 300));
    case 2: return cm::Value(static_cast<int>(static_cast<int8_t>(r.U8())));
    case 3: {
      std::string b = r.Bytes(8);
      b.resize(8, '\0');
      double d;
      memcpy(&d, b.data(), 8);
      return cm::Value(d);
    }
    case 4: return cm::Value(static_cast<int16_t>(r.U16()) / 100.0);
    case 5: return cm::Value(cm::Date{r.U16() % 10000, r.U8() % 14, r.U8() % 33});
    case 6: return cm::Value(bool(r.U8() & 1));
    default:
      switch (f.type) {
        case 'C': case 'M': return cm::Value(r.Bytes(r.U8()));
        case 'N': return cm::Value(static_cast<int>(r.U16()) - 30000);
        case 'D': return cm::Value(cm::Date{1900 + r.U8(), 1 + r.U8() % 12, 1 + r.U8() % 28});
        default: return cm::Value(bool(r.U8() & 1));
      }
  }
}

void SetSome(Reader& r, cm::Dataset& ds) {
  const auto& fields = ds.fields();
  for (int k = r.U8() % 4; k > 0; --k) {
    const cm::Field& f = fields[r.U8() % fields.size()];
    (void)ds.Set(f.name, AnyValue(r, f));
  }
}

void Walk(cm::Dataset& ds) {
  int seen = 0;
  for (ds.GoTop(); !ds.Eof() && seen < 2000; ds.Skip(), ++seen)
    for (const auto& f : ds.fields()) (void)ds.Get(f.name);
}

void Run(Reader& r, cm::Dataset& ds, const std::string& path) {
  for (int step = 0; step < 64 && !r.empty(); ++step) {
    switch (r.U8() % 10) {
      case 0:
        if (ds.Append().ok()) {
          SetSome(r, ds);
          (void)ds.Post();
        }
        break;
      case 1:
        if (ds.Edit().ok()) {
          SetSome(r, ds);
          if (r.U8() & 1) (void)ds.Post();
          else ds.Cancel();
        }
        break;
      case 2: {
        std::vector<std::pair<std::string, cm::Value>> changes;
        for (int k = 1 + r.U8() % 3; k > 0; --k) {
          const cm::Field& f = ds.fields()[r.U8() % ds.fields().size()];
          changes.emplace_back(f.name, AnyValue(r, f));
        }
        (void)ds.Replace(changes);
        break;
      }
      case 3: (void)ds.Delete(); break;
      case 4: {  // another program cuts the file
        FILE* f = fopen(path.c_str(), "rb");
        if (!f) break;
        fseek(f, 0, SEEK_END);
        long size = ftell(f);
        fclose(f);
        if (truncate(path.c_str(), size * r.U8() / 255) != 0) break;
        break;
      }
      case 5: {  // or writes past its end
        std::string more = r.Bytes(r.U8());
        FILE* f = fopen(path.c_str(), "ab");
        if (!f) break;
        fwrite(more.data(), 1, more.size(), f);
        fclose(f);
        break;
      }
      case 6:
        Walk(ds);
        (void)ds.Count();
        break;
      case 7:
        if (ds.mode() == cm::OpenMode::kExclusive) {
          if (r.U8() & 1) (void)ds.Pack();
          else (void)ds.Zap();
        } else {
          (void)ds.table()->Refresh();
        }
        break;
      case 8:
        (void)ds.GoTo(1 + r.U8());
        ds.Skip(static_cast<int8_t>(r.U8()));
        (void)ds.Seek(cm::Value(r.Bytes(r.U8() % 12)));
        break;
      case 9: {  // or overwrites some bytes, the header included
        uint16_t off = r.U16() % 512;
        std::string bytes = r.Bytes(r.U8() % 16);
        FILE* f = fopen(path.c_str(), "r+b");
        if (!f) break;
        fseek(f, off, SEEK_SET);
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
        break;
      }
    }
  }
}

void WriteFile(const std::string& path, const std::string& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return;
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // In memory where the system offers a folder there: no disk wear.
  static const std::string dir = [] {
    namespace fs = std::filesystem;
    std::error_code ec;
    const bool shm = fs::is_directory("/dev/shm", ec) &&
                     (fs::status("/dev/shm", ec).permissions() & fs::perms::others_write) != fs::perms::none;
    return shm ? std::string("/dev/shm") : fs::temp_directory_path().string();
  }();
  static const std::string base = dir + "/corrimeta-fuzzw-" + std::to_string(cm::CurrentProcessId());
  static const std::string path = base + ".dbf", memo = base + ".fpt";
  static NoSyncEnv env;
  Reader r(data, size);
  const uint8_t flags = r.U8();
  WriteFile(path, r.Bytes(r.U16()));
  std::string memoBytes = r.Bytes(r.U16());
  if (flags & 1) WriteFile(memo, memoBytes);
  else std::remove(memo.c_str());
  cm::Archive archive(&env);
  archive.SetLockRetry(1, 1);
  {
    cm::Dataset ds(archive, path, flags & 8 ? cm::OpenMode::kExclusive : cm::OpenMode::kStandard, flags & 4);
    if (ds.Open().ok()) {
      const auto& fields = ds.fields();
      (void)ds.AddTag({"K", fields[flags % fields.size()].name, bool(flags & 2)});
      Run(r, ds, path);
      Walk(ds);
    }
  }
  // What is left opens afresh (or is refused) and reads whole.
  cm::Dataset again(archive, path);
  if (again.Open().ok()) Walk(again);
  return 0;
}
