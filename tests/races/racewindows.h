#pragma once
// What the race window tests share: a program folder with the working
// folders the installation provides, races and athletes added in code, the
// recording report engine, a mail transport that records what InviaMail
// hands it, and a way to act on a modal window once it is up.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "archive/dataset.h"
#include "archive/settings.h"
#include "mail/mailer.h"
#include "mail/mailmessage.h"
#include "reporting/recordingreportengine.h"
#include "tests/support/modal.h"
#include "tests/support/programfolder.h"

namespace cm::test {

// Keeps every mail it is handed; answers "sent".
class RecordingTransport : public mail::MailTransport {
 public:
  mail::SendResult Send(const mail::SmtpAccount&, const mail::OutgoingMail& mail) override {
    mails.push_back(mail);
    return {};
  }
  // Every recipient of every mail handed over, in order.
  std::vector<std::string> Recipients() const {
    std::vector<std::string> all;
    for (const auto& m : mails) all.insert(all.end(), m.recipients.begin(), m.recipients.end());
    return all;
  }
  std::vector<mail::OutgoingMail> mails;
};

class RaceFolder : public ProgramFolder {
 public:
  RaceFolder() {
    for (const char* sub : {"Regolamenti", "Percorsi", "PDF/Classifiche", "PDF/Volantini", "Reports"})
      std::filesystem::create_directories(dir / sub);
    values.LDESIGN = false;
    values.LMAILCHECKERROR = false;
    values.CSERVER = "127.0.0.1";
    values.CFROM = "organizzazione@corrimeta.test";
    ctx.reports = &reports;
    mailer = std::make_unique<mail::Mailer>(values, transport, messages, clock, dir.path());
    ctx.mailer = mailer.get();
  }

  void AddRace(long long id, const std::string& nome, const std::string& trofeo = "", long long idTrofeo = 0,
               Date data = {}, const std::string& localita = "", const std::string& percorso = "") {
    Add("ElencoGare", {{"ID_GARA", Value(id)},
                       {"NOME", Value(nome)},
                       {"TROFEO", Value(trofeo)},
                       {"ID_TROFEO", Value(idTrofeo)},
                       {"DATA", Value(data)},
                       {"LOCALITA", Value(localita)},
                       {"PERCORSO", Value(percorso)}});
  }
  void AddAthlete(long long id, const std::string& name, const std::string& email) {
    Add("Atleti", {{"ID_ATLETA", Value(id)}, {"NOMINATIVO", Value(name)}, {"EMAIL", Value(email)}});
  }
  // Copies the program's templates into Reports/.
  void CopyTemplates() {
    for (const auto& e : std::filesystem::directory_iterator(CORRIMETA_SOURCE_DIR "/resources/Reports"))
      std::filesystem::copy_file(e.path(), dir / ("Reports/" + e.path().filename().string()),
                                 std::filesystem::copy_options::overwrite_existing);
  }
  // Every race of the file in record order: identifier and name.
  std::vector<std::pair<long long, std::string>> Races() {
    Dataset ds(archive, Table("ElencoGare"));
    EXPECT_TRUE(ds.Open().ok());
    std::vector<std::pair<long long, std::string>> out;
    for (ds.GoTop(); !ds.Eof(); ds.Skip()) out.emplace_back(ds.Integer("ID_GARA"), ds.Text("NOME"));
    return out;
  }
  std::string Ini() const { return dir / "Corrimeta.Ini"; }
  std::string Rules(long long id) const { return dir / ("Regolamenti/" + std::to_string(id) + ".rtf"); }

  RecordingReportEngine reports;
  RecordingTransport transport;
  std::unique_ptr<mail::Mailer> mailer;
};


}  // namespace cm::test
