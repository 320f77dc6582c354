#pragma once
// The document information of a PDF copy. Qt's PDF writer records only the
// title and the creator; this rewrites the Info dictionary (and the XMP
// metadata Qt writes beside it) with libqpdf so that Title, Subject, Author
// and Creator are all there for pdfinfo and every viewer.

#include <string>

#include "archive/status.h"

namespace cm::report {

struct PdfInfo {
  std::string title;
  std::string subject;
  std::string author;
  std::string creator;
};

// Reads the PDF at in and writes it, with info set, to out (a different
// file). Texts are UTF-8. Fails (IOError, Corruption) without touching out's
// former content only when out is a new name; callers write to a temporary
// file and rename it.
Status WritePdfInfo(const std::string& in, const std::string& out, const PdfInfo& info);

}  // namespace cm::report
