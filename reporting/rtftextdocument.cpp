/*
 * Converts between the rtf paragraph model and a QTextDocument, in both directions. ToTextDocument
 * clears the document and, inside one edit block, writes one block per paragraph with its
 * alignment, puts bullet paragraphs in a disc list and inserts each run with its character format.
 * FromTextDocument walks the blocks and their fragments to rebuild paragraphs and runs, then
 * passes the result through rtf::Normalized. The ToQt/FromQt pairs in the anonymous namespace are
 * where the alignments and character formats of the two models are translated.
 */
#include "reporting/rtftextdocument.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>

namespace cm::report {

namespace {

// Center, right and justify have their own Qt flag; kLeft and any other value fall to AlignLeft.
Qt::Alignment ToQt(rtf::Align a) {
  switch (a) {
    case rtf::Align::kCenter: return Qt::AlignHCenter;
    case rtf::Align::kRight: return Qt::AlignRight;
    case rtf::Align::kJustify: return Qt::AlignJustify;
    default: return Qt::AlignLeft;
  }
}

// The bits are tested in the order center, justify, right, so a mask carrying several horizontal
// bits takes the first that matches; left, leading or no horizontal bit at all reads as kLeft.
rtf::Align FromQt(Qt::Alignment a) {
  if (a & Qt::AlignHCenter) return rtf::Align::kCenter;
  if (a & Qt::AlignJustify) return rtf::Align::kJustify;
  if (a & (Qt::AlignRight | Qt::AlignTrailing)) return rtf::Align::kRight;
  return rtf::Align::kLeft;
}

// The weight is set in both cases, so a plain run overrides any inherited bold. The size is the
// half-points halved: 24 half-points give 12 pt. A family is set only when the model names one,
// and a colour only when the model has one; otherwise the document's defaults apply.
QTextCharFormat ToQt(const rtf::CharFormat& f) {
  QTextCharFormat q;
  q.setFontWeight(f.bold ? QFont::Bold : QFont::Normal);
  q.setFontItalic(f.italic);
  q.setFontUnderline(f.underline);
  if (!f.font.empty()) q.setFontFamilies(QStringList{QString::fromStdString(f.font)});
  q.setFontPointSize(f.halfPoints / 2.0);
  if (f.color) q.setForeground(QColor(f.color->r, f.color->g, f.color->b));
  return q;
}

rtf::CharFormat FromQt(const QTextCharFormat& q) {
  rtf::CharFormat f;
  // DemiBold and anything heavier count as bold, so weights between normal and bold still read
  // back as bold.
  f.bold = q.fontWeight() >= QFont::DemiBold;
  f.italic = q.fontItalic();
  f.underline = q.fontUnderline();
  const QStringList families = q.fontFamilies().toStringList();
  if (!families.isEmpty()) f.font = families.front().toStdString();
  // Only an explicitly set, positive size is kept, doubled, rounded and clamped to 1..3276
  // half-points: 10.3 pt gives 20.6, stored as 21. Otherwise the run keeps the model's default
  // size.
  if (q.hasProperty(QTextFormat::FontPointSize) && q.fontPointSize() > 0)
    f.halfPoints = qBound(1, qRound(q.fontPointSize() * 2), 3276);
  // A set foreground with NoBrush style carries no colour, so it is skipped and the run stays
  // without one.
  if (q.hasProperty(QTextFormat::ForegroundBrush) && q.foreground().style() != Qt::NoBrush) {
    const QColor c = q.foreground().color();
    f.color = rtf::Color{uint8_t(c.red()), uint8_t(c.green()), uint8_t(c.blue())};
  }
  return f;
}

}  // namespace

void ToTextDocument(const rtf::Document& d, QTextDocument* doc) {
  doc->clear();
  QTextCursor c(doc);
  c.beginEditBlock();
  QTextListFormat bullets;
  bullets.setStyle(QTextListFormat::ListDisc);
  for (size_t i = 0; i < d.paragraphs.size(); ++i) {
    const rtf::Paragraph& p = d.paragraphs[i];
    QTextBlockFormat block;
    block.setAlignment(ToQt(p.align));
    // A cleared document already holds one empty block, which the first paragraph reuses; each
    // later paragraph opens a new block, so n paragraphs give n blocks.
    if (i == 0) {
      c.setBlockFormat(block);
    } else {
      c.insertBlock(block);
    }
    // A bullet paragraph joins the list the cursor is already in or, with none, starts a disc
    // list. A plain paragraph found inside a list is taken out of it, and its plain format with
    // the paragraph's alignment is set again.
    QTextList* list = c.currentList();
    if (p.bullet && !list) {
      c.createList(bullets);
    } else if (!p.bullet && list) {
      list->remove(c.block());
      c.setBlockFormat(block);
    }
    for (const auto& r : p.runs) {
      QString text = QString::fromStdString(r.text);
      // A newline inside a run becomes Qt's line separator, so it stays a line break within the
      // paragraph instead of splitting it into a new block; FromTextDocument turns it back into a
      // newline.
      text.replace(QLatin1Char('\n'), QChar::LineSeparator);
      c.insertText(text, ToQt(r.format));
    }
  }
  c.endEditBlock();
}

rtf::Document FromTextDocument(const QTextDocument& doc) {
  rtf::Document d;
  // Each block, including an empty one, becomes one paragraph, and each fragment becomes one run
  // with its own format.
  for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
    rtf::Paragraph p;
    p.align = FromQt(b.blockFormat().alignment());
    p.bullet = b.textList() != nullptr;
    for (auto it = b.begin(); !it.atEnd(); ++it) {
      const QTextFragment frag = it.fragment();
      if (!frag.isValid()) continue;
      QString text = frag.text();
      text.replace(QChar::LineSeparator, QLatin1Char('\n'));
      // Embedded objects such as images have no place in the model, so their placeholder character
      // is dropped and only the text is kept.
      text.remove(QChar::ObjectReplacementCharacter);
      p.runs.push_back(rtf::Run{text.toStdString(), FromQt(frag.charFormat())});
    }
    d.paragraphs.push_back(std::move(p));
  }
  // An empty document is one empty block in Qt, and no paragraph in the model.
  if (d.paragraphs.size() == 1 && d.paragraphs[0].runs.empty() && doc.isEmpty()) d.paragraphs.clear();
  // Normalizing merges neighbouring runs of one format, so the result has the shape rtf::Read
  // gives and compares equal to a document read from a file.
  return rtf::Normalized(std::move(d));
}

}  // namespace cm::report
