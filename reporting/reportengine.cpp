/*
 * Gives each open table of a window a distinct alias built from its file name, and pairs the alias
 * with the view as a report source.
 */
#include "reporting/reportengine.h"

#include <algorithm>

#include "archive/dataset.h"

namespace cm {

std::string TableAlias(std::string_view path, const std::vector<std::string>& taken) {
  size_t slash = path.find_last_of("/\\");
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (size_t dot = name.find_last_of('.'); dot != std::string_view::npos) name = name.substr(0, dot);
  std::string base;
  for (char c : name) {
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_') base += c;
  }
  if (base.size() > 10) base.resize(10);
  auto free = [&taken](const std::string& a) { return std::find(taken.begin(), taken.end(), a) == taken.end(); };
  if (free(base)) return base;
  // The counter replaces the base's last characters: with "ARRIVI" taken, n = 1 gives "ARRIV1". A
  // base no longer than the counter is replaced whole, so base "AB" at n = 12 gives "12".
  for (int n = 1; n <= 251; ++n) {
    const std::string counter = std::to_string(n);
    std::string candidate =
        base.size() > counter.size() ? base.substr(0, base.size() - counter.size()) + counter : counter;
    if (free(candidate)) return candidate;
  }
  return {};
}

std::vector<ReportSource> ReportSources(const std::vector<Dataset*>& views) {
  std::vector<ReportSource> sources;
  std::vector<std::string> taken;
  for (Dataset* v : views) {
    if (!v || !v->IsOpen()) continue;
    std::string alias = TableAlias(v->path(), taken);
    // A skipped view adds nothing to taken, so the aliases of the views after it are unaffected.
    if (alias.empty()) continue;
    taken.push_back(alias);
    sources.push_back(ReportSource{std::move(alias), v});
  }
  return sources;
}

}  // namespace cm
