/*
 * Checks the one-line mail log. FormatMailLogLine and FormatMailLogAddressLine build a line from a
 * clock, an entry or a dropped address, and a password to hide. AppendMailLog then adds that line
 * to a file. The fixed clock makes every timestamp predictable, so whole lines can be compared.
 */
#include "mail/maillog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace cm::mail {
namespace {

TEST(MailLog, OneLineWithDateSubjectRecipientsAndResult) {
  // Date 2015-03-05 at 09:08:07 comes out as "05-03-2015 09:08:07" at the start of each expected
  // line.
  const FixedClock clock(Date{2015, 3, 5}, "09:08:07");
  struct Case {
    MailLogEntry entry;
    const char* password;
    const char* line;
  } cases[] = {
      {{"Calendario", 3, 0, ""}, "", "05-03-2015 09:08:07 | Oggetto: Calendario | Destinatari: 3 | Esito: 0 inviata"},
      {{"Prova", 1, 7, "Failed to connect"}, "pw",
       "05-03-2015 09:08:07 | Oggetto: Prova | Destinatari: 1 | Esito: 7 non inviata: Failed to connect"},
      {{"Prova", 1, 28, ""}, "", "05-03-2015 09:08:07 | Oggetto: Prova | Destinatari: 1 | Esito: 28 non inviata"},
      // A subject that tried to add header lines stays on its one line.
      {{"Prova\r\nBcc: x@y", 1, 1001, "ritorno\na capo"}, "",
       "05-03-2015 09:08:07 | Oggetto: Prova  Bcc: x@y | Destinatari: 1 | Esito: 1001 non inviata: ritorno a capo"},
      // The password never shows, wherever it turns up.
      {{"mia segreta", 2, 67, "login segreta refused"}, "segreta",
       "05-03-2015 09:08:07 | Oggetto: mia ***** | Destinatari: 2 | Esito: 67 non inviata: login ***** refused"},
      // Several messages and skipped addresses are said; one message and none are not.
      {{"Calendario", 117, 0, "", 3, 3}, "",
       "05-03-2015 09:08:07 | Oggetto: Calendario | Destinatari: 117 | Messaggi: 3 | Scartati: 3 | Esito: 0 inviata"},
      {{"Calendario", 40, 0, "", 1, 0}, "", "05-03-2015 09:08:07 | Oggetto: Calendario | Destinatari: 40 | Esito: 0 inviata"},
  };
  // Code 0 reads "inviata", and each non-zero code here reads "non inviata". ": " and the detail
  // follow only when a detail is given, and CR and LF each become one space.
  for (const Case& c : cases)
    EXPECT_EQ(FormatMailLogLine(clock, c.entry, c.password), c.line);
  EXPECT_EQ(FormatMailLogAddressLine(clock, "Prova segreta", "mario\r\n@x", "indirizzo non valido", "segreta"),
            "05-03-2015 09:08:07 | Oggetto: Prova ***** | Indirizzo scartato: mario  @x | indirizzo non valido");
}

TEST(MailLog, LinesAreAppended) {
  const auto file = std::filesystem::temp_directory_path() / "corrimeta-maillog-test.log";
  // Removed first, so the first append has to create the file.
  std::filesystem::remove(file);
  ASSERT_TRUE(AppendMailLog(file, "uno"));
  ASSERT_TRUE(AppendMailLog(file, "due"));
  // Read in binary so the exact bytes, including each line's single \n ending, are compared.
  std::ifstream in(file, std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()),
            "uno\ndue\n");
  std::filesystem::remove(file);
  // A missing directory is not created; the append reports failure instead.
  EXPECT_FALSE(AppendMailLog(std::filesystem::temp_directory_path() / "no-such-dir" / "x.log", "x"));
}

}  // namespace
}  // namespace cm::mail
