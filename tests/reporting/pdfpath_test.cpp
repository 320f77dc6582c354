// PDF copies stay in the program folder's PDF tree: names made from user
// text are made safe, and the shared writer refuses any other target.

#include <gtest/gtest.h>

#include "reporting/pdfpath.h"

namespace cm {
namespace {

TEST(PdfPath, SafeFileNamePartReplacesWhatAFileNameCannotHold) {
  const std::pair<std::string, std::string> cases[] = {
      {"Coppa Colli", "Coppa Colli"},
      {"  Trofeo  ", "Trofeo"},
      {"..\\..\\x", ".._.._x"},
      {"a/b", "a_b"},
      {"C:gara", "C_gara"},
      {"Gara \"5\" * <10k>?|", "Gara _5_ _ _10k___"},
      {std::string("tab\there\nnewline"), "tab_here_newline"},
      {"..", "_"},
      {".", "_"},
      {"   ", "_"},
      {"", "_"},
      {"Corsa dell'Università", "Corsa dell'Università"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(SafeFileNamePart(in), want) << in;
}

// Windows opens a device, not a file, for these names whatever the letter
// case and the extension: "PDF\Arrivi\CON.pdf" would print nowhere.
TEST(PdfPath, DeviceNamesOfWindowsAreNoFileNames) {
  const std::pair<std::string, std::string> cases[] = {
      {"CON", "_CON"},
      {"con", "_con"},
      {"Nul", "_Nul"},
      {"PRN", "_PRN"},
      {"aux", "_aux"},
      {"COM1", "_COM1"},
      {"com9", "_com9"},
      {"LPT1", "_LPT1"},
      {"lpt9", "_lpt9"},
      {"COM\xC2\xB9", "_COM\xC2\xB9"},  // COM with a superscript one
      {"con.txt", "_con.txt"},
      {"NUL.tar.gz", "_NUL.tar.gz"},
      {"CON .txt", "_CON .txt"},
      {"  AUX  ", "_AUX"},
      {"CONIN$", "_CONIN$"},
      // Names that only look like them stay as they are.
      {"CONSOLE", "CONSOLE"},
      {"COM", "COM"},
      {"COM10", "COM10"},
      {"LPT", "LPT"},
      {"NULLA", "NULLA"},
      {"Coppa CON", "Coppa CON"},
      {"aux_1", "aux_1"},
      {"x.con", "x.con"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(SafeFileNamePart(in), want) << in;
}

TEST(PdfPath, OnlyPathsInsideThePdfTreeAreCopyPaths) {
  const std::pair<std::string, const char*> cases[] = {
      {"PDF\\Volantini\\Gara_12.pdf", "PDF/Volantini/Gara_12.pdf"},
      {"PDF/Arrivi/Corsa.pdf", "PDF/Arrivi/Corsa.pdf"},
      {"pdf\\Classifiche\\Calendario.pdf", "PDF/Classifiche/Calendario.pdf"},
      {"PDF\\Arrivi\\..\\..\\Archivi\\Atleti.pdf", nullptr},
      {"PDF\\..\\x.pdf", nullptr},
      {"/tmp/x.pdf", nullptr},
      {"C:\\PDF\\x.pdf", nullptr},
      {"PDF\\C:x.pdf", nullptr},
      {"Archivi\\Atleti.dbf", nullptr},
      {"PDF", nullptr},
      {"PDF\\", nullptr},
      {"PDF\\\\x.pdf", nullptr},
      {"PDF\\.\\x.pdf", nullptr},
      {std::string("PDF\\a\nb.pdf"), nullptr},
      {"", nullptr},
      {"PDF\\Arrivi\\CON.pdf", nullptr},
      {"PDF/Arrivi/nul.pdf", nullptr},
      {"PDF\\com1\\x.pdf", nullptr},
      {"PDF\\Arrivi\\Lpt3.pdf", nullptr},
      {"PDF\\Arrivi\\_CON.pdf", "PDF/Arrivi/_CON.pdf"},
      {"PDF\\Arrivi\\CONSOLE.pdf", "PDF/Arrivi/CONSOLE.pdf"},
  };
  for (const auto& [in, want] : cases) {
    std::string normalized;
    EXPECT_EQ(IsPdfCopyPath(in, &normalized), want != nullptr) << in;
    if (want) {
      EXPECT_EQ(normalized, want) << in;
    }
  }
}

}  // namespace
}  // namespace cm
