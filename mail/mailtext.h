#pragma once
// Small text helpers shared by the mail code: trimming, UTF-8 checking, the
// Windows-1252 fallback for files written by older Windows editors, and line
// ends. Standard library only.

#include <string>
#include <string_view>

#include "archive/codepage.h"  // IsValidUtf8

namespace cm::mail {

// The text without leading and trailing blanks (spaces and tabs).
std::string Trim(std::string_view s);
// The text without trailing blanks (spaces only, as a dBASE field pads).
std::string TrimRight(std::string_view s);

// The bytes as UTF-8: well-formed UTF-8 is kept (a leading byte order mark
// is dropped); anything else is taken as Windows-1252, the code page of the
// files and tables the program has always used, and converted.
std::string ToUtf8(std::string_view bytes);

// Every line end (CR LF, lone LF, lone CR) turned into CR LF, as SMTP wants.
std::string ToCrlf(std::string_view s);

// Whether the text holds a carriage return or a line feed.
bool HasLineBreak(std::string_view s);

}  // namespace cm::mail
