#pragma once
// Rules documents in Qt's rich text: the RTF model (formats/rtf.h) put into a
// QTextDocument, as the race editor's rich-text page shows it, and read back
// from one, as that page saves it.

#include "formats/rtf.h"

class QTextDocument;

namespace cm::report {

// Replaces doc's content with d: one block per paragraph with its
// alignment, bullet paragraphs in disc lists, character formats per run.
void ToTextDocument(const rtf::Document& d, QTextDocument* doc);

// The paragraphs, alignment, lists and character formats of doc, in the
// form rtf::Read gives (neighbouring runs of one format merged). A run with
// no font family or size set takes none (empty family, 12 pt).
rtf::Document FromTextDocument(const QTextDocument& doc);

}  // namespace cm::report
