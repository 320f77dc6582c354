#pragma once
// Text in the table files is Windows-1252; the engine's API speaks UTF-8.

#include <string>
#include <string_view>

namespace cm {

// UTF-8 to Windows-1252; a character the code page lacks becomes '?', and
// malformed UTF-8 bytes are taken as Latin-1.
std::string Utf8ToCp1252(std::string_view utf8);
std::string Cp1252ToUtf8(std::string_view cp);
// Equality of two names (tables, fields, sections, keys) without regard to
// the letter case of ASCII letters.
bool SameName(std::string_view a, std::string_view b);
// Whether the bytes are well-formed UTF-8 (no overlongs, no surrogates,
// nothing above U+10FFFF).
bool IsValidUtf8(std::string_view s);
// Lower case of one Windows-1252 byte (ASCII and accented Latin letters).
char Cp1252Lower(char c);
// Whether Windows-1252 leaves the byte undefined (0x81, 0x8D, 0x8F, 0x90,
// 0x9D): no character is stored as one.
bool IsCp1252Undefined(char c);

}  // namespace cm
