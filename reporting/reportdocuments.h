#pragma once
// The text documents of one print, made from the template's style sheet
// parsed once.
//
// A report is laid out as many QTextDocuments: the flowing pieces between
// list tables, the running header and footer, the one-cell samples the list
// tables take their styles from. Qt parses a document's default style sheet
// whenever it is set, so a style block set on each of them cost its parse,
// and kept its parsed form, once per document: time and memory grew with
// the size of the block times the number of pieces. Here the sheet is set
// once, on a prototype, and every document is a copy of it
// (QTextDocument::clone, which shares the parsed sheet).
//
// Pictures: every <img src> and table, cell or body background attribute is
// pointed at the ImageStore before the markup is set; a document asks the
// prototype for them, and nothing else is read: no file, no network.

#include <QString>
#include <QTextDocument>
#include <memory>

class QPaintDevice;

namespace cm::report {

class ImageStore;

class ReportDocuments {
 public:
  // css: the template's style sheet. images: where pictures come from
  // (null: every picture is an empty frame). REQUIRES: layoutDevice
  // outlives this.
  ReportDocuments(QPaintDevice* layoutDevice, const QString& css, std::shared_ptr<ImageStore> images = nullptr);
  // REQUIRES: every document made here is gone (they are the prototype's
  // children, and a QObject deletes its children).
  ~ReportDocuments();
  ReportDocuments(const ReportDocuments&) = delete;
  ReportDocuments& operator=(const ReportDocuments&) = delete;

  // A document with the style sheet, laid out on the layout device, with
  // no margin, Arial 10 pt by default, holding html.
  std::unique_ptr<QTextDocument> Make(const QString& html);

  QPaintDevice* layoutDevice() const { return m_device; }
  // How many times a style sheet has been parsed for these documents: once,
  // whatever the number of documents.
  int StyleSheetParses() const { return m_parses; }

 private:
  class Prototype;
  QPaintDevice* m_device;
  std::unique_ptr<Prototype> m_prototype;
  int m_parses = 0;
};

}  // namespace cm::report
