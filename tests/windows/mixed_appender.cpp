// One workstation of the mixed-workstation test, built for Linux and for
// Windows alike: in a program folder it takes identifiers from the counter
// UltimoGruppo under the settings lock and appends a group for each to the
// shared Gruppi table, named after the station and the round, as the
// groups window does on every save.
//
//   mixed_appender FOLDER --create           lays out Gruppi.dbf and Corrimeta.Ini
//   mixed_appender FOLDER STATION ROUNDS     appends ROUNDS groups
//
// A station says it is ready (FOLDER/ready-STATION) and starts once
// FOLDER/go exists, so the stations' rounds overlap however long each
// takes to start.
//
// Prints what failed and exits 1 on any failure a workstation would show.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "archive/archive.h"
#include "archive/dataset.h"
#include "archive/schemas.h"
#include "archive/settings.h"

using namespace cm;

namespace {

int Fail(const std::string& what, const Status& st) {
  std::fprintf(stderr, "%s: %s\n", what.c_str(), st.message().c_str());
  return 1;
}

// A lock another workstation holds for a moment is waited for, as the
// windows do; anything else is a failure.
template <typename F>
Status Retrying(Env* env, F&& f) {
  Status st;
  for (int tries = 0; tries < 2000; ++tries) {
    st = f();
    if (!st.IsLockConflict()) return st;
    env->SleepMillis(2);
  }
  return st;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: mixed_appender FOLDER --create | FOLDER STATION ROUNDS\n");
    return 2;
  }
  const std::string folder = argv[1];
  const std::string table = folder + "/Gruppi.dbf";
  Env* env = Env::Default();
  Archive archive(env, &Clock::System());
  if (std::string(argv[2]) == "--create") {
    Status st = archive.CreateTable(table, FindSchema("Gruppi")->fields);
    if (!st.ok()) return Fail("Gruppi", st);
    st = WriteFileAtomically(env, folder + "/Corrimeta.Ini", "[CODICI]\r\nUltimoGruppo=0\r\n");
    return st.ok() ? 0 : Fail("Corrimeta.Ini", st);
  }
  if (argc != 4) return 2;
  const std::string station = argv[2];
  const int rounds = std::atoi(argv[3]);
  Settings settings(folder + "/Corrimeta.Ini", env);
  IdCounter counter(settings, "UltimoGruppo");
  Dataset gruppi(archive, table);
  Status st = gruppi.Open();
  if (!st.ok()) return Fail("Gruppi", st);
  st = WriteFileAtomically(env, folder + "/ready-" + station, "");
  if (!st.ok()) return Fail("ready", st);
  for (int waited = 0; !env->Exists(folder + "/go"); waited += 5) {
    if (waited > 120000) return Fail("go", Status::IOError("nessun via"));
    env->SleepMillis(5);
  }
  for (int i = 1; i <= rounds; ++i) {
    long long id = 0;
    st = counter.Issue(0, &id);
    if (!st.ok()) return Fail("UltimoGruppo", st);
    st = Retrying(env, [&] {
      Status s = gruppi.Append();
      if (s.ok()) s = gruppi.Set("ID_GRUPPO", Value(id));
      if (s.ok()) s = gruppi.Set("NOME_GRUPP", Value(station + " " + std::to_string(i)));
      if (s.ok()) s = gruppi.Post();
      if (!s.ok()) gruppi.Cancel();
      return s;
    });
    if (!st.ok()) return Fail("Gruppi, giro " + std::to_string(i), st);
  }
  std::printf("%s %d\n", station.c_str(), rounds);
  return 0;
}
