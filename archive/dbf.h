#pragma once
// The dBASE table file format: header, field descriptors and the encoding of
// field values in a record. No I/O here: the Table does that.
//
// File layout: 32-byte header (version, date of last update yy-1900 mm dd,
// record count, header length, record length, language driver at byte 29),
// 32-byte field descriptors ended by 0x0D, then the records, each starting
// with the deletion flag (' ' live, '*' deleted), then 0x1A.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/status.h"
#include "archive/value.h"

namespace cm {

struct FieldDef {
  std::string name;   // upper case, at most 10 characters
  char type = 'C';    // C, N, D, L, M (F is read as N)
  int length = 0;     // bytes in the record
  int decimals = 0;
};

struct Field : FieldDef {
  int offset = 0;  // from the start of the record (byte 0 is the deletion flag)
};

struct DbfHeader {
  uint8_t version = 0x03;
  uint32_t recordCount = 0;
  uint16_t headerLength = 0;
  uint16_t recordLength = 0;
  uint8_t languageDriver = 0x03;
  std::vector<Field> fields;
  bool hasMemo() const;
};

inline constexpr char kLive = ' ';
inline constexpr char kDeleted = '*';
inline constexpr char kEof = 0x1A;

// Parses the header bytes (at least 32; all of them up to the header length
// for the field descriptors). fileSize bounds the header length. Refused:
// a record length other than 1 + the field widths (Corruption), a date field
// not 8 bytes wide and a memo field neither 10 nor 4 (NotSupported), so no
// value is ever written past its field.
Status ParseHeader(std::string_view bytes, uint64_t fileSize, DbfHeader* out);
// Validates the definitions and lays out a header for a new table.
Status BuildHeader(const std::vector<FieldDef>& defs, DbfHeader* out);
// The header bytes (with today's date given as y/m/d) for h.
std::string SerializeHeader(const DbfHeader& h, int year, int month, int day);
// The 8 bytes at offset 4 that an append rewrites: count... (4 bytes LE).
std::string EncodeCount(uint32_t count);

// Decodes one field of a record (rec points at the record's first byte).
// M fields decode to the memo block number as a number; the Table resolves them.
Value DecodeField(const Field& f, std::string_view rec);
// Writes v into the field's bytes, never past its width; Null blanks the
// field. Fails (leaving the bytes as they were) when a number does not fit
// the width, a date field is not 8 wide or the type does not match.
Status EncodeField(const Field& f, const Value& v, char* rec);
// Text as stored: the field's bytes with trailing blanks removed (Windows-1252).
std::string_view RawText(const Field& f, std::string_view rec);
// The number an N field holds, as DecodeField reads it, without making a
// Value (filters evaluate it for every record they visit).
double DecodeNumber(const Field& f, std::string_view rec);
// The truth an L field holds, as DecodeField reads it.
bool DecodeLogical(const Field& f, std::string_view rec);
// Formats a number right-aligned in width with dec decimals, as xBase STR() does;
// nullopt when it does not fit.
std::optional<std::string> FormatNumber(double v, int width, int dec);

}  // namespace cm
