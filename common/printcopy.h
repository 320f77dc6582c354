#pragma once
// What a window hands to a print that makes a PDF copy, whatever its room:
// the copy's title and subject (its document information) and its file.
// Standard C++ only.

#include <string>
#include <string_view>

namespace cm {

struct PrintCopy {
  std::string pdfTitle;
  std::string pdfSubject;
  std::string pdfFile;  // relative to the program folder
};

// Text without the blanks (spaces, tabs) around it: names as the prints'
// titles, subjects and file names show them.
std::string TrimmedText(std::string_view text);

}  // namespace cm
