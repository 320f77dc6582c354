#pragma once
// The report engine windows' tests install: it records every print action
// with the tables exactly as a template would read them at that moment
// (current record and rows, as shown text), shows nothing and writes nothing.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "reporting/reportengine.h"

namespace cm {

class RecordingReportEngine : public ReportEngine {
 public:
  struct Table {
    std::string alias;
    std::vector<std::string> fields;
    std::vector<std::string> current;            // the current record's fields, as shown
    std::vector<std::vector<std::string>> rows;  // the rows in the view's order, scope and filter

    // A field of the current record ("" for an unknown field).
    std::string Current(std::string_view field) const;
    // One field of every row, in order.
    std::vector<std::string> Column(std::string_view field) const;
  };
  struct Call {
    ReportRequest request;
    std::vector<Table> tables;
    // The table of that alias, or nullptr.
    const Table* Find(std::string_view alias) const;
    std::vector<std::string> Aliases() const;
  };

  bool Print(QWidget* parent, const ReportRequest& request) override;

  const std::vector<Call>& Calls() const { return m_calls; }
  void Clear() { m_calls.clear(); }
  // What Print returns (true unless a test sets a failed action).
  void SetResult(bool ok) { m_result = ok; }
  // Runs during the call, where the preview would be shown.
  std::function<void(const Call&)> onPrint;

 private:
  std::vector<Call> m_calls;
  bool m_result = true;
};

}  // namespace cm
