/*
 * Trims only spaces and tabs from both ends; other whitespace, such as line ends, stays.
 */
#include "common/printcopy.h"

namespace cm {

std::string TrimmedText(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return std::string(text);
}

}  // namespace cm
