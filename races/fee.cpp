#include "races/fee.h"

#include <cmath>

namespace cm {

namespace {

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Splits text into its whole part (without the thousands points) and its
// decimals; false when the characters or their places cannot form a fee,
// whatever is typed after them. *complete: the text is a whole fee already.
bool Split(std::string_view t, std::string* whole, std::string* decimals, bool* complete) {
  *complete = true;
  const size_t comma = t.find(',');
  std::string_view w = comma == std::string_view::npos ? t : t.substr(0, comma);
  std::string_view d = comma == std::string_view::npos ? std::string_view() : t.substr(comma + 1);
  if (comma != std::string_view::npos) {
    if (d.size() > 2) return false;
    for (char c : d)
      if (!IsDigit(c)) return false;
    if (d.empty()) *complete = false;  // "12,": the decimals are still to come
  }
  for (char c : w)
    if (!IsDigit(c) && c != '.') return false;
  if (!w.empty() && w.front() == '.') return false;
  if (w.empty() && comma != std::string_view::npos) *complete = false;  // ",5"
  // Thousands points: groups of exactly three digits after the first group
  // of one to three. The last group may still be short while typing.
  whole->clear();
  if (w.find('.') != std::string_view::npos) {
    size_t start = 0;
    bool first = true;
    for (;;) {
      size_t dot = w.find('.', start);
      std::string_view group = w.substr(start, dot == std::string_view::npos ? w.npos : dot - start);
      bool last = dot == std::string_view::npos;
      if (first) {
        if (group.empty() || group.size() > 3) return false;
      } else if (group.size() > 3 || (!last && group.size() != 3)) {
        return false;
      } else if (last && group.size() != 3) {
        if (comma != std::string_view::npos) return false;  // "1.23,5" can never be a fee
        *complete = false;
      }
      *whole += group;
      first = false;
      if (last) break;
      start = dot + 1;
    }
  } else {
    *whole = std::string(w);
  }
  // Leading zeros do not count towards the six digits.
  size_t significant = whole->find_first_not_of('0');
  if (significant != std::string::npos && whole->size() - significant > 6) return false;
  *decimals = std::string(d);
  return true;
}

}  // namespace

std::string FormatFee(double fee) {
  if (!(fee >= 0)) fee = 0;
  if (fee > kMaxFee) fee = kMaxFee;
  long long cents = std::llround(fee * 100.0);
  long long whole = cents / 100;
  int dec = static_cast<int>(cents % 100);
  std::string digits = std::to_string(whole);
  std::string grouped;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += '.';
    grouped += digits[i];
  }
  return grouped + ',' + char('0' + dec / 10) + char('0' + dec % 10);
}

std::optional<double> ParseFee(std::string_view text) {
  std::string_view t = TrimBlanks(text);
  if (t.empty()) return 0.0;
  std::string whole, decimals;
  bool complete = false;
  if (!Split(t, &whole, &decimals, &complete) || !complete) return std::nullopt;
  if (whole.empty()) return std::nullopt;
  long long units = std::stoll(whole.substr(0, 18));
  long long cents = units * 100;
  if (decimals.size() == 1) cents += (decimals[0] - '0') * 10;
  if (decimals.size() == 2) cents += (decimals[0] - '0') * 10 + (decimals[1] - '0');
  if (cents > 99999999LL) return std::nullopt;
  return static_cast<double>(cents) / 100.0;
}

FeeInput CheckFeeInput(std::string_view text) {
  std::string_view t = TrimBlanks(text);
  if (t.size() > 10) return FeeInput::kInvalid;
  if (t.empty()) return FeeInput::kAcceptable;
  std::string whole, decimals;
  bool complete = false;
  if (!Split(t, &whole, &decimals, &complete)) return FeeInput::kInvalid;
  if (!complete) return FeeInput::kIntermediate;
  return ParseFee(t) ? FeeInput::kAcceptable : FeeInput::kInvalid;
}

}  // namespace cm
