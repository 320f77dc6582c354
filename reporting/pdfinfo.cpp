#include "reporting/pdfinfo.h"

#include "reporting/htmlescape.h"

#include <QDateTime>
#include <QFile>
#include <QString>
#include <QtGlobal>

// This file uses only the std::shared_ptr forms of the qpdf API.
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>

#include <cstdio>
#include <cstdlib>
#include <exception>

namespace cm::report {

namespace {

std::string Xmp(const PdfInfo& info) {
  return "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
         "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
         "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
         "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\""
         " xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\">\n"
         "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">" + HtmlEscape(info.title) +
         "</rdf:li></rdf:Alt></dc:title>\n"
         "<dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">" + HtmlEscape(info.subject) +
         "</rdf:li></rdf:Alt></dc:description>\n"
         "<dc:creator><rdf:Seq><rdf:li>" + HtmlEscape(info.author) + "</rdf:li></rdf:Seq></dc:creator>\n"
         "<xmp:CreatorTool>" + HtmlEscape(info.creator) + "</xmp:CreatorTool>\n"
         "</rdf:Description>\n</rdf:RDF>\n</x:xmpmeta>\n<?xpacket end=\"w\"?>";
}

// A text string: UTF-16BE with its byte order mark, in hex.
std::string TextString(const std::string& utf8) {
  std::string out = "<FEFF";
  char buf[8];
  for (const QChar c : QString::fromStdString(utf8)) {
    std::snprintf(buf, sizeof buf, "%04X", unsigned(c.unicode()));
    out += buf;
  }
  return out + ">";
}

bool IsDelimiter(char c) {
  return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0' || c == '/' || c == '<' ||
         c == '>' || c == '[' || c == ']' || c == '(' || c == ')';
}

// The whole number at pos (after blanks), or -1.
long long NumberAt(const std::string& s, size_t pos, size_t* after = nullptr) {
  while (pos < s.size() && (s[pos] == ' ' || s[pos] == '\n' || s[pos] == '\r' || s[pos] == '\t')) ++pos;
  size_t end = pos;
  while (end < s.size() && s[end] >= '0' && s[end] <= '9' && end - pos < 15) ++end;
  if (end == pos) return -1;
  if (after) *after = end;
  return std::atoll(s.substr(pos, end - pos).c_str());
}

// The position just after the name key (/Size, /Root...) in dict, or npos.
size_t AfterKey(const std::string& dict, const char* key) {
  const std::string k = key;
  for (size_t at = dict.find(k); at != std::string::npos; at = dict.find(k, at + 1)) {
    const size_t end = at + k.size();
    if (end >= dict.size() || IsDelimiter(dict[end])) return end;
  }
  return std::string::npos;
}

// "N G R" after key: N, or -1.
long long ReferenceAfter(const std::string& dict, const char* key) {
  const size_t at = AfterKey(dict, key);
  if (at == std::string::npos) return -1;
  size_t p = 0;
  const long long n = NumberAt(dict, at, &p);
  if (n < 0 || NumberAt(dict, p, &p) != 0) return -1;
  while (p < dict.size() && dict[p] == ' ') ++p;
  return p < dict.size() && dict[p] == 'R' ? n : -1;
}

struct Trailer {
  long long xref = -1;  // where the cross-reference table starts
  long long size = -1;
  long long root = -1;
  long long info = -1;  // -1: none
  std::string id;       // the /ID array as written, or empty
};

bool ReadAt(QFile& f, qint64 pos, qint64 n, std::string* out) {
  if (pos < 0 || !f.seek(pos)) return false;
  const QByteArray bytes = f.read(n);
  if (bytes.isEmpty()) return false;
  out->assign(bytes.constData(), size_t(bytes.size()));
  return true;
}

// The trailer of a PDF written as Qt writes it: one cross-reference table
// starting at object 0, found from the last startxref. False for anything else.
bool ReadTrailer(QFile& f, Trailer* t) {
  const qint64 size = f.size();
  std::string tail;
  if (!ReadAt(f, std::max<qint64>(0, size - 1024), 1024, &tail)) return false;
  const size_t sx = tail.rfind("startxref");
  if (sx == std::string::npos) return false;
  t->xref = NumberAt(tail, sx + 9);
  std::string table;
  if (t->xref < 0 || !ReadAt(f, t->xref, 64, &table) || table.compare(0, 4, "xref") != 0) return false;
  size_t p = 0;
  if (NumberAt(table, 4, &p) != 0) return false;  // the table's first object
  // The trailer dictionary follows the table: look for it from the end.
  const size_t tr = tail.rfind("trailer", sx);
  if (tr == std::string::npos) return false;
  const std::string dict = tail.substr(tr, sx - tr);
  size_t after = AfterKey(dict, "/Size");
  t->size = after == std::string::npos ? -1 : NumberAt(dict, after);
  t->root = ReferenceAfter(dict, "/Root");
  t->info = ReferenceAfter(dict, "/Info");
  if (t->size <= 0 || t->root <= 0 || t->root >= t->size || t->info == 0 || t->info >= t->size) return false;
  after = AfterKey(dict, "/ID");
  if (after != std::string::npos) {
    const size_t open = dict.find('[', after), close = dict.find(']', after);
    if (open == std::string::npos || close == std::string::npos || close < open) return false;
    t->id = dict.substr(open, close - open + 1);
  }
  return true;
}

// The text of object n, up to its endobj, through the table at xref.
bool ReadObject(QFile& f, long long xref, long long n, std::string* out) {
  std::string head;
  if (!ReadAt(f, xref, 64, &head)) return false;
  // "xref" EOL "0 COUNT" EOL: the entries follow, 20 bytes each.
  size_t p = 0;
  if (NumberAt(head, 4, &p) != 0 || NumberAt(head, p, &p) <= n) return false;
  while (p < head.size() && (head[p] == ' ' || head[p] == '\r' || head[p] == '\n')) ++p;
  std::string entry;
  if (!ReadAt(f, xref + qint64(p) + 20 * n, 20, &entry) || entry.size() < 18 || entry[17] != 'n') return false;
  const long long offset = NumberAt(entry, 0);
  std::string text;
  const std::string start = std::to_string(n) + " 0 obj";
  size_t end = std::string::npos;
  // Objects read here are small dictionaries: a little first, more if need be.
  for (qint64 want = 2048; want <= 64 * 1024 && end == std::string::npos; want *= 8) {
    if (offset <= 0 || !ReadAt(f, offset, want, &text)) return false;
    end = text.find("endobj");
    if (qint64(text.size()) < want) break;  // the file's end
  }
  if (text.compare(0, start.size(), start) != 0 || end == std::string::npos) return false;
  *out = text.substr(0, end);
  return true;
}

// Appends to in an update with a new Info dictionary. False, with in as it
// was, when in is not a PDF as Qt writes it; an IOError when appending failed.
bool AppendInfo(const std::string& in, const PdfInfo& info, Status* st) {
  QFile f(QString::fromStdString(in));
  if (!f.open(QIODevice::ReadWrite | QIODevice::ExistingOnly)) {
    *st = Status::IOError("Impossibile completare il file PDF " + in + ": " + f.errorString().toStdString());
    return true;
  }
  Trailer t;
  std::string catalog;
  if (!ReadTrailer(f, &t) || !ReadObject(f, t.xref, t.root, &catalog)) return false;
  // XMP metadata would keep the old values: libqpdf rewrites both.
  if (AfterKey(catalog, "/Metadata") != std::string::npos) return false;
  const long long infoObject = t.info > 0 ? t.info : t.size;
  const long long size = t.info > 0 ? t.size : t.size + 1;
  const qint64 end = f.size();
  std::string tail;
  if (!ReadAt(f, end - 1, 1, &tail)) return false;
  std::string update = tail == "\n" || tail == "\r" ? "" : "\n";
  const long long objectAt = end + qint64(update.size());
  update += std::to_string(infoObject) + " 0 obj\n<< /Title " + TextString(info.title) + " /Subject " +
            TextString(info.subject) + " /Author " + TextString(info.author) + " /Creator " +
            TextString(info.creator) + " /Producer " + TextString("Qt " + std::string(qVersion())) +
            " /CreationDate (D:" +
            QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddHHmmss")).toStdString() +
            "Z) >>\nendobj\n";
  const long long xrefAt = end + qint64(update.size());
  char entry[32];
  std::snprintf(entry, sizeof entry, "%010lld 00000 n \n", objectAt);
  update += "xref\n" + std::to_string(infoObject) + " 1\n" + entry;
  update += "trailer\n<< /Size " + std::to_string(size) + " /Root " + std::to_string(t.root) + " 0 R /Info " +
            std::to_string(infoObject) + " 0 R /Prev " + std::to_string(t.xref) +
            (t.id.empty() ? std::string() : " /ID " + t.id) + " >>\nstartxref\n" + std::to_string(xrefAt) +
            "\n%%EOF\n";
  if (!f.seek(end) || f.write(update.data(), qint64(update.size())) != qint64(update.size()) || !f.flush()) {
    const std::string why = f.errorString().toStdString();
    f.resize(end);
    *st = Status::IOError("Impossibile completare il file PDF " + in + ": " + why);
  }
  return true;
}

}  // namespace

Status RewritePdfInfo(const std::string& in, const std::string& out, const PdfInfo& info) {
  // libqpdf reports failures by exceptions; none leaves this function.
  try {
    QPDF pdf;
    pdf.setSuppressWarnings(true);
    pdf.processFile(in.c_str());
    QPDFObjectHandle trailer = pdf.getTrailer();
    QPDFObjectHandle dict = trailer.getKey("/Info");
    if (!dict.isDictionary()) {
      dict = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
      trailer.replaceKey("/Info", dict);
    }
    dict.replaceKey("/Title", QPDFObjectHandle::newUnicodeString(info.title));
    dict.replaceKey("/Subject", QPDFObjectHandle::newUnicodeString(info.subject));
    dict.replaceKey("/Author", QPDFObjectHandle::newUnicodeString(info.author));
    dict.replaceKey("/Creator", QPDFObjectHandle::newUnicodeString(info.creator));
    QPDFObjectHandle metadata = pdf.getRoot().getKey("/Metadata");
    if (metadata.isStream())
      metadata.replaceStreamData(Xmp(info), QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
    QPDFWriter writer(pdf, out.c_str());
    writer.write();
  } catch (const std::exception& e) {
    return Status::IOError("Impossibile completare il file PDF " + out + ": " + e.what());
  }
  return Status::OK();
}

Status WritePdfInfo(const std::string& in, const std::string& out, const PdfInfo& info, std::string* result) {
  Status st;
  if (AppendInfo(in, info, &st)) {
    *result = in;
    return st;
  }
  *result = out;
  return RewritePdfInfo(in, out, info);
}

}  // namespace cm::report
