// Template preparation over arbitrary bytes, as a user can type in the
// designer or save from a word processor: the split into header, body,
// footer and style, the directives, the parse check, and the rendering of
// each part over the shared values. Nothing may crash, whatever the size.
#include <string>

#include "reporting/reportdata.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  using namespace cm::report;
  const TemplateParts parts = SplitTemplate(text);
  if (parts.header.size() + parts.body.size() + parts.footer.size() > text.size()) __builtin_trap();
  const Directives directives = ParseDirectives(text);
  const std::string error = TemplateError(text);
  ReportSnapshot snapshot({});
  SharedValues values;
  values.CLINKREGOLAMENTO = "Regolamenti/1.rtf";
  values.today = "05-03-2015";
  std::set<std::string> problems;
  const Data root = BuildData(text, snapshot, values, directives, &problems);
  for (const std::string* part : {&parts.header, &parts.body, &parts.footer}) {
    std::string out, err;
    const bool ok = Render(*part, {&root}, &out, &problems, &err);
    if (error.empty() && !ok) __builtin_trap();  // a template that checks out renders
  }
  return 0;
}
