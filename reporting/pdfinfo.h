#pragma once
// The document information of a PDF copy. Qt's PDF writer records only the
// title and the creator; Title, Subject, Author and Creator must all be
// there for pdfinfo and every viewer.
//
// A PDF as Qt writes it (a classic cross-reference table, no XMP metadata)
// gets a new Info dictionary in an incremental update appended to the file:
// its bytes stay as written and nothing is read or written again. Any other
// PDF is rewritten whole with libqpdf, its XMP metadata included.

#include <string>

#include "archive/status.h"

namespace cm::report {

struct PdfInfo {
  std::string title;
  std::string subject;
  std::string author;
  std::string creator;
};

// Gives the PDF at in the document information info (texts in UTF-8). The
// result is left in *result: in itself, with the update appended, or out (a
// different, new file name) where in had to be rewritten. Fails (IOError)
// with in as it was when nothing could be appended; callers write to
// temporary files and rename the result.
Status WritePdfInfo(const std::string& in, const std::string& out, const PdfInfo& info, std::string* result);

// The same, always rewriting in to out with libqpdf.
Status RewritePdfInfo(const std::string& in, const std::string& out, const PdfInfo& info);

}  // namespace cm::report
