#pragma once
// The registration fee as the race editor shows and takes it: two
// decimals, "." between thousands and "," before the decimals, at most
// 999.999,99 (10 characters). Standard C++ only.

#include <optional>
#include <string>
#include <string_view>

namespace cm {

inline constexpr double kMaxFee = 999999.99;

// 1234.5 -> "1.234,50"; 0 -> "0,00". REQUIRES: 0 <= fee <= kMaxFee.
std::string FormatFee(double fee);

// The fee a text stands for: digits with "." between groups of three
// ("1.234") or without ("1234"), then optionally "," and one or two
// decimals; surrounding blanks ignored; an empty text is 0. Nothing else is
// a fee: letters, a sign, a "." used as decimal point ("12.5"), three
// decimals, or more than 999.999,99 give nullopt.
std::optional<double> ParseFee(std::string_view text);

// How far a text being typed is from a fee, for the field's validator.
enum class FeeInput {
  kInvalid,       // no more typing makes it a fee (letters, too many digits)
  kIntermediate,  // not a fee yet, but typing on can make it one ("1.23", "12,")
  kAcceptable,    // a fee
};
FeeInput CheckFeeInput(std::string_view text);

}  // namespace cm
