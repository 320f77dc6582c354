#pragma once
// The print action every window runs: one call with the template's name,
// the PDF copy's title, subject and file, and the tables the window has
// open, each under the alias a template reads it by.
//
// The program's engine (QtReportEngine) loads Reports/<Name>.html, renders
// it over the tables, previews it (or opens the designer when report design
// is on) and writes the PDF copy; tests hand windows a RecordingReportEngine.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

class QWidget;

namespace cm {

class Dataset;

// One table of the calling window, as the template finds it: its current
// record and its rows in the view's order, scope and filter.
struct ReportSource {
  std::string alias;
  Dataset* dataset = nullptr;  // the window's view; not owned, outlives the print action
};

// The alias of a table file: its name without folder and extension,
// upper-cased, keeping letters, digits and '_', cut to 10 characters. When
// that alias is already in taken, a counter 1, 2, ... (at most 251)
// replaces its last characters ("ARRIVI" then "ARRIV1", "CLASSIFICA" then
// "CLASSIFIC1"). Empty when all 251 are taken.
std::string TableAlias(std::string_view path, const std::vector<std::string>& taken);

// The sources for a window's views in the order the window opened them,
// with aliases by the rule above. Views that are not open (a table that
// could not be opened) are left out, as they have no alias.
std::vector<ReportSource> ReportSources(const std::vector<Dataset*>& views);

struct ReportRequest {
  std::string templateName;  // e.g. "ElencoGruppi": Reports/ElencoGruppi.html in the program folder
  std::string pdfTitle;
  std::string pdfSubject;
  // The PDF copy, relative to the program folder (the working directory),
  // '\' or '/' as separators, e.g. "PDF\Volantini\Gara_12.pdf". Empty: no copy.
  std::string pdfFile;
  std::vector<ReportSource> sources;
  // Figures the window worked out for this print (a cash summary's totals),
  // by name: {{NAME}} gives the text and se.NAME is true when it is not
  // empty. Names of the shared values (OGGI, LUOMINI...) are not reused.
  std::vector<std::pair<std::string, std::string>> values;
};

class ReportEngine {
 public:
  virtual ~ReportEngine() = default;
  // Runs the whole print action, modal on parent; returns when the preview
  // (or the designer) has closed and the PDF copy is written. Returns false
  // when the action stopped early (no template, a template that cannot be
  // read, a PDF that could not be written); the user has been told why.
  // The sources' views are left as they were found.
  virtual bool Print(QWidget* parent, const ReportRequest& request) = 0;
};

}  // namespace cm
