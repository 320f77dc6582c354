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
  };
  for (const auto& [in, want] : cases) {
    std::string normalized;
    EXPECT_EQ(IsPdfCopyPath(in, &normalized), want != nullptr) << in;
    if (want) EXPECT_EQ(normalized, want) << in;
  }
}

}  // namespace
}  // namespace cm
