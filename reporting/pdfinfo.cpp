#include "reporting/pdfinfo.h"

#include "reporting/htmlescape.h"

// This file uses only the std::shared_ptr forms of the qpdf API.
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>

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

}  // namespace

Status WritePdfInfo(const std::string& in, const std::string& out, const PdfInfo& info) {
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

}  // namespace cm::report
