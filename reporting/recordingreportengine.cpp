/*
 * Records each Print call as a Call holding the request and, for every table the snapshot opens,
 * its alias, field names, current record and rows as shown text. Print then runs onPrint on the
 * stored call and returns m_result.
 */
#include "reporting/recordingreportengine.h"

#include "reporting/reportdata.h"

namespace cm {

namespace {
// Linear search: the first match when names repeat, -1 when absent.
int IndexOf(const std::vector<std::string>& fields, std::string_view field) {
  for (size_t i = 0; i < fields.size(); ++i)
    if (fields[i] == field) return int(i);
  return -1;
}
}  // namespace

std::string RecordingReportEngine::Table::Current(std::string_view field) const {
  int i = IndexOf(fields, field);
  // An unknown field yields an empty string.
  return i < 0 ? std::string() : current[i];
}

std::vector<std::string> RecordingReportEngine::Table::Column(std::string_view field) const {
  std::vector<std::string> out;
  int i = IndexOf(fields, field);
  if (i < 0) return out;
  for (const auto& r : rows) out.push_back(r[i]);
  return out;
}

const RecordingReportEngine::Table* RecordingReportEngine::Call::Find(std::string_view alias) const {
  for (const auto& t : tables)
    if (t.alias == alias) return &t;
  return nullptr;
}

std::vector<std::string> RecordingReportEngine::Call::Aliases() const {
  std::vector<std::string> out;
  for (const auto& t : tables) out.push_back(t.alias);
  return out;
}

bool RecordingReportEngine::Print(QWidget*, const ReportRequest& request) {
  Call call;
  call.request = request;
  // The snapshot skips null or closed datasets and repeated aliases.
  report::ReportSnapshot snapshot(request.sources);
  for (auto& source : snapshot.tables()) {
    Table t;
    t.alias = source->alias();
    t.fields = source->fieldNames();
    for (const auto& c : source->Current()) t.current.push_back(c.text);
    for (const auto& row : source->Rows()) {
      std::vector<std::string> texts;
      for (const auto& c : row) texts.push_back(c.text);
      t.rows.push_back(std::move(texts));
    }
    call.tables.push_back(std::move(t));
  }
  m_calls.push_back(std::move(call));
  // The call is stored first, so Calls() already includes it inside the callback.
  if (onPrint) onPrint(m_calls.back());
  return m_result;
}

}  // namespace cm
