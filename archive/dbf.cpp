/*
 * Reads and writes the header and records of the table files. ParseHeader checks an existing
 * header and derives each field's offset, BuildHeader lays out a new one from field definitions,
 * and SerializeHeader turns either into bytes. Each record starts with one deletion-flag byte, so
 * field offsets start at 1 and the record length is 1 plus the field widths; ParseHeader demands
 * this and BuildHeader computes it. DecodeField and EncodeField move single values between a
 * record buffer and Value, using FormatNumber and ParseNumber to convert numbers without the
 * process locale.
 */
#include "archive/dbf.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "archive/codepage.h"

namespace cm {

namespace {

// The top byte is widened to uint32_t before the shift, so a high bit in it cannot overflow a
// signed int.
uint32_t Le32(const unsigned char* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }
uint16_t Le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// The first header byte must be one of these values; any other value is refused before the rest of
// the header is read.
bool KnownVersion(uint8_t v) {
  switch (v) {
    case 0x02: case 0x03: case 0x04: case 0x05: case 0x30: case 0x31: case 0x32:
    case 0x43: case 0x63: case 0x83: case 0x8B: case 0x8E: case 0xB3: case 0xCB:
    case 0xE5: case 0xF5: case 0xFB:
      return true;
    default:
      return false;
  }
}

// Drops trailing spaces and NULs, since either can pad a field. Trim then removes only leading
// spaces.
std::string_view TrimRight(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.remove_suffix(1);
  return s;
}

std::string_view Trim(std::string_view s) {
  s = TrimRight(s);
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  return s;
}

}  // namespace

bool DbfHeader::hasMemo() const {
  for (const auto& f : fields)
    if (f.type == 'M') return true;
  return false;
}

Status ParseHeader(std::string_view bytes, uint64_t fileSize, DbfHeader* out) {
  if (bytes.size() < 32 || fileSize < 32) return Status::Corruption("intestazione incompleta");
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  DbfHeader h;
  h.version = p[0];
  if (!KnownVersion(h.version)) return Status::NotSupported("versione di tabella sconosciuta");
  h.recordCount = Le32(p + 4);
  h.headerLength = Le16(p + 8);
  h.recordLength = Le16(p + 10);
  h.languageDriver = p[29];
  // Descriptors are read straight from bytes up to the header length, so that length must fit both
  // the buffer and the file.
  if (h.headerLength < 33 || h.headerLength > fileSize || h.headerLength > bytes.size())
    return Status::Corruption("lunghezza dell'intestazione non valida");
  if (h.recordLength < 1) return Status::Corruption("lunghezza del record non valida");
  int offset = 1;
  bool terminated = false;
  // After the 32-byte fixed part come 32-byte descriptors. The loop stops at the terminator byte,
  // and reaching the header's end without one is treated as corruption.
  for (size_t pos = 32; pos < h.headerLength; pos += 32) {
    if (p[pos] == 0x0D) {
      terminated = true;
      break;
    }
    // A partial descriptor at the end is not read, and the terminator check after the loop then
    // fails.
    if (pos + 32 > h.headerLength) break;
    Field f;
    const char* name = reinterpret_cast<const char*>(p + pos);
    // Names are at most 11 bytes, cut at the first NUL, and upper-cased, so lookups see one
    // spelling.
    f.name.assign(name, strnlen(name, 11));
    for (auto& c : f.name) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    f.type = static_cast<char>(toupper(p[pos + 11]));
    f.length = p[pos + 16];
    f.decimals = p[pos + 17];
    if (f.type == 'C') f.length |= p[pos + 17] << 8, f.decimals = 0;  // Clipper long text fields
    // Type 'F' is read as 'N' from here on, so the rest of the code sees one numeric type.
    if (f.type == 'F') f.type = 'N';
    if (f.type != 'C' && f.type != 'N' && f.type != 'D' && f.type != 'L' && f.type != 'M')
      return Status::NotSupported("tipo di campo sconosciuto: " + f.name);
    if (f.name.empty() || f.length == 0) return Status::Corruption("descrittore di campo non valido");
    // Widths a value of the type can be stored in: a date is always 8
    // bytes, a memo pointer 10 digits or 4 binary bytes. Any other width
    // (a table made by another program) is refused rather than written past.
    if (f.type == 'D' && f.length != 8)
      return Status::NotSupported("campo data " + f.name + " di larghezza " + std::to_string(f.length) + " (attesa 8)");
    if (f.type == 'M' && f.length != 10 && f.length != 4)
      return Status::NotSupported("campo memo " + f.name + " di larghezza " + std::to_string(f.length) +
                                  " (attesa 10 o 4)");
    // Offsets accumulate from 1, past the deletion flag. Fields of widths 10 and 8 sit at 1 and
    // 11, and the record length must then be 19.
    f.offset = offset;
    offset += f.length;
    h.fields.push_back(std::move(f));
  }
  if (!terminated) return Status::Corruption("elenco dei campi senza terminatore");
  if (h.fields.empty()) return Status::Corruption("tabella senza campi");
  // The record is the deletion flag and the fields, nothing more: a header
  // whose record length disagrees with its fields would put records where
  // the data is not, and an append would overwrite bytes nobody can see.
  if (offset != h.recordLength) return Status::Corruption("lunghezza del record diversa dai campi");
  *out = std::move(h);
  return Status::OK();
}

Status BuildHeader(const std::vector<FieldDef>& defs, DbfHeader* out) {
  if (defs.empty()) return Status::InvalidArgument("tabella senza campi");
  DbfHeader h;
  int offset = 1;
  for (const auto& d : defs) {
    Field f;
    static_cast<FieldDef&>(f) = d;
    if (f.name.empty() || f.name.size() > 10) return Status::InvalidArgument("nome di campo non valido: " + f.name);
    for (auto& c : f.name) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    switch (f.type) {
      case 'C': if (f.length < 1 || f.length > 254) return Status::InvalidArgument("larghezza non valida: " + f.name); f.decimals = 0; break;
      // Decimals must leave room for a digit and the point: width 5 allows at most 3 decimals, as
      // in "0.123".
      case 'N': if (f.length < 1 || f.length > 20 || f.decimals < 0 || (f.decimals && f.decimals > f.length - 2)) return Status::InvalidArgument("larghezza non valida: " + f.name); break;
      case 'D': f.length = 8; f.decimals = 0; break;
      case 'L': f.length = 1; f.decimals = 0; break;
      case 'M': f.length = 10; f.decimals = 0; break;
      default: return Status::InvalidArgument("tipo di campo non valido: " + f.name);
    }
    for (const auto& g : h.fields)
      if (g.name == f.name) return Status::InvalidArgument("campo ripetuto: " + f.name);
    f.offset = offset;
    offset += f.length;
    h.fields.push_back(std::move(f));
  }
  // Checked before the cast to the 16-bit record length, which would otherwise wrap.
  if (offset > 65535) return Status::InvalidArgument("record troppo lungo");
  h.version = h.hasMemo() ? 0xF5 : 0x03;
  h.recordLength = static_cast<uint16_t>(offset);
  // One 32-byte descriptor per field after the 32-byte fixed part, plus one byte for the
  // terminator that SerializeHeader writes.
  h.headerLength = static_cast<uint16_t>(32 + 32 * h.fields.size() + 1);
  h.languageDriver = 0x03;
  *out = std::move(h);
  return Status::OK();
}

// The record count as four little-endian bytes, placed at header offset 4.
std::string EncodeCount(uint32_t n) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((n >> (8 * i)) & 0xFF);
  return s;
}

std::string SerializeHeader(const DbfHeader& h, int year, int month, int day) {
  // The buffer starts zeroed, so unused header bytes and the tail of each name stay NUL. Names are
  // copied up to 10 bytes, leaving the eleventh byte NUL.
  std::string b(h.headerLength, '\0');
  b[0] = static_cast<char>(h.version);
  b[1] = static_cast<char>(year - 1900);
  b[2] = static_cast<char>(month);
  b[3] = static_cast<char>(day);
  b.replace(4, 4, EncodeCount(h.recordCount));
  b[8] = static_cast<char>(h.headerLength & 0xFF);
  b[9] = static_cast<char>(h.headerLength >> 8);
  b[10] = static_cast<char>(h.recordLength & 0xFF);
  b[11] = static_cast<char>(h.recordLength >> 8);
  b[29] = static_cast<char>(h.languageDriver);
  size_t pos = 32;
  for (const auto& f : h.fields) {
    memcpy(&b[pos], f.name.data(), std::min<size_t>(f.name.size(), 10));
    b[pos + 11] = f.type;
    b[pos + 16] = static_cast<char>(f.length & 0xFF);
    b[pos + 17] = static_cast<char>(f.decimals);
    pos += 32;
  }
  if (pos < b.size()) b[pos] = 0x0D;
  return b;
}

std::optional<std::string> FormatNumber(double v, int width, int dec) {
  if (!std::isfinite(v) || width < 1 || dec < 0 || dec > 30) return std::nullopt;
  // The decimal number v stands for: its shortest form that reads back as v
  // (12.345, not the 12.34499... the double holds), written without the
  // process locale, as digits and the position of the decimal point.
  char sci[64];
  auto res = std::to_chars(sci, sci + sizeof sci, std::fabs(v), std::chars_format::scientific);
  if (res.ec != std::errc()) return std::nullopt;
  std::string_view form(sci, static_cast<size_t>(res.ptr - sci));
  size_t e = form.find('e');
  int exp = 0;
  // from_chars rejects a leading '+', so it is skipped. For 12.345 the form is "1.2345e+01", which
  // gives exp 1 and digits "12345".
  std::from_chars(form.data() + e + 1 + (form[e + 1] == '+'), form.data() + form.size(), exp);
  std::string digits;
  for (char c : form.substr(0, e))
    if (c != '.') digits.push_back(c);
  if (exp > 40) return std::nullopt;  // wider than any field
  // Integer and fraction digits, then the fraction rounded to dec places,
  // halves away from zero as xBase rounds.
  std::string ip, fp;
  // intDigits counts the digits before the point: for 12.345 it is 2, so ip is "12" and fp is
  // "345". For 0.004 it is -2, so fp becomes "004", with the leading zeros the exponent implies.
  int intDigits = exp + 1;
  if (intDigits > 0) {
    if (static_cast<size_t>(intDigits) >= digits.size()) {
      ip = digits + std::string(intDigits - digits.size(), '0');
    } else {
      ip = digits.substr(0, intDigits);
      fp = digits.substr(intDigits);
    }
  } else {
    ip = "0";
    fp = std::string(-intDigits, '0') + digits;
  }
  // Only the first dropped digit decides: 12.345 to 2 places looks at '5' and rounds up to 12.35.
  bool up = static_cast<int>(fp.size()) > dec && fp[dec] >= '5';
  fp.resize(dec, '0');
  std::string all = ip + fp;
  // The carry runs through the integer and fraction digits together. For 9.996 to 2 places, "999"
  // becomes "1000", so the result is 10.00 with one more integer digit.
  if (up) {
    size_t i = all.size();
    while (i > 0 && all[i - 1] == '9') all[--i] = '0';
    if (i == 0) all.insert(all.begin(), '1');
    else ++all[i - 1];
  }
  ip = all.substr(0, all.size() - dec);
  fp = all.substr(all.size() - dec);
  size_t nz = ip.find_first_not_of('0');
  ip = nz == std::string::npos ? "0" : ip.substr(nz);
  // A value that rounds to all zeros loses its sign: -0.004 to 2 places gives "0.00".
  bool zero = all.find_first_not_of('0') == std::string::npos;
  std::string s = (v < 0 && !zero ? "-" : "") + ip + (dec ? "." + fp : "");  // -0 rounds to 0: no sign
  // A value too wide fails rather than being truncated; one that fits is padded with leading
  // blanks to exactly width.
  if (static_cast<int>(s.size()) > width) return std::nullopt;
  return std::string(width - s.size(), ' ') + s;
}

namespace {

// The number at the start of text (blanks already trimmed), read without the
// process locale; a decimal comma is taken as a point. 0 when there is none.
double ParseNumber(std::string_view t) {
  // What fields nearly always hold: an optional sign, at most 15 digits and
  // one decimal point. The digits as a whole number (exact below 2^53)
  // divided by an exact power of ten give the correctly rounded value, the
  // same that from_chars gives, without its cost.
  {
    static constexpr double kPow10[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    size_t i = 0;
    bool neg = false;
    if (i < t.size() && (t[i] == '-' || t[i] == '+')) neg = t[i++] == '-';
    uint64_t m = 0;
    int digits = 0, frac = -1;
    bool plain = true;
    // Fast path: it stops at any character other than a digit, at a second point or comma, or
    // after 15 digits. Any such stop hands the text to from_chars below.
    for (; i < t.size(); ++i) {
      char c = t[i];
      if (c >= '0' && c <= '9') {
        m = m * 10 + static_cast<uint64_t>(c - '0');
        ++digits;
        if (frac >= 0) ++frac;
      } else if ((c == '.' || c == ',') && frac < 0) {
        frac = 0;
      } else {
        plain = false;
        break;
      }
      if (digits > 15) {
        plain = false;
        break;
      }
    }
    if (plain && digits > 0) {
      double d = static_cast<double>(m);
      // "12,50" gives m=1250 and frac=2, so 1250/100 = 12.5.
      if (frac > 0) d /= kPow10[frac];
      return neg ? -d : d;
    }
  }
  char buf[256];  // a field is at most 255 bytes
  size_t n = 0;
  // This fallback handles exponents, trailing text and long digit runs. Commas become points, at
  // most 256 bytes are copied, and from_chars reads the leading number, so "12abc" gives 12. Text
  // with no number, or a result out of range, gives 0.
  for (char c : t.substr(0, sizeof buf)) buf[n++] = c == ',' ? '.' : c;
  if (n == 0) return 0;
  const char* p = buf;
  if (*p == '+') ++p;
  double d = 0;
  auto res = std::from_chars(p, buf + n, d);
  if (res.ec != std::errc() || !std::isfinite(d)) return 0;
  return d;
}

}  // namespace

std::string_view RawText(const Field& f, std::string_view rec) {
  // The bytes are returned without any code-page conversion, unlike DecodeField's text.
  return TrimRight(rec.substr(f.offset, f.length));
}

double DecodeNumber(const Field& f, std::string_view rec) {
  return ParseNumber(Trim(rec.substr(f.offset, f.length)));
}

bool DecodeLogical(const Field& f, std::string_view rec) {
  const char c = rec[f.offset];
  // Only T, t, Y or y count as true; blanks and anything else read as false.
  return c == 'T' || c == 't' || c == 'Y' || c == 'y';
}

Value DecodeField(const Field& f, std::string_view rec) {
  std::string_view raw = rec.substr(f.offset, f.length);
  switch (f.type) {
    case 'C':
      return Value(Cp1252ToUtf8(TrimRight(raw)));
    case 'N':
      return Value(DecodeNumber(f, rec));
    case 'D': {
      // A date that does not parse reads as the empty date instead of failing.
      auto d = Date::FromDbf(raw);
      return Value(d ? *d : Date{});
    }
    case 'L':
      return Value(DecodeLogical(f, rec));
    case 'M': {
      // A 4-byte memo field holds its number as little-endian binary; a 10-byte one holds it as
      // digits.
      if (f.length == 4) {
        const auto* p = reinterpret_cast<const unsigned char*>(raw.data());
        return Value(static_cast<double>(Le32(p)));
      }
      return Value(ParseNumber(Trim(raw)));
    }
  }
  return Value();
}

Status EncodeField(const Field& f, const Value& v, char* rec) {
  char* dst = rec + f.offset;
  // Null blanks the field whatever its type, memo included.
  if (v.isNull()) {
    memset(dst, ' ', f.length);
    return Status::OK();
  }
  switch (f.type) {
    case 'C': {
      std::string s;
      if (v.type() == Value::Type::kText) s = Utf8ToCp1252(v.text());
      else return Status::InvalidArgument("valore non di testo per il campo " + f.name);
      // NULs become blanks. Text longer than the field, measured after conversion, is cut to the
      // field's width without an error, and shorter text is padded with blanks.
      for (auto& c : s)
        if (c == '\0') c = ' ';
      if (static_cast<int>(s.size()) > f.length) s.resize(f.length);
      memcpy(dst, s.data(), s.size());
      memset(dst + s.size(), ' ', f.length - s.size());
      return Status::OK();
    }
    case 'N': {
      if (v.type() != Value::Type::kNumber) return Status::InvalidArgument("valore non numerico per il campo " + f.name);
      auto s = FormatNumber(v.number(), f.length, f.decimals);
      // FormatNumber always returns exactly the width when it succeeds, so failure means a
      // non-finite value or one too wide. For example, 1234.5 in width 6 with 2 decimals needs
      // "1234.50" and is refused.
      if (!s || static_cast<int>(s->size()) != f.length)
        return Status::InvalidArgument("valore troppo grande per il campo " + f.name);
      memcpy(dst, s->data(), f.length);
      return Status::OK();
    }
    case 'D': {
      if (v.type() != Value::Type::kDate) return Status::InvalidArgument("valore non data per il campo " + f.name);
      std::string s = v.date().ToDbf();
      if (static_cast<int>(s.size()) != f.length) return Status::InvalidArgument("campo data di larghezza non valida: " + f.name);
      memcpy(dst, s.data(), s.size());
      return Status::OK();
    }
    case 'L':
      if (v.type() != Value::Type::kLogical) return Status::InvalidArgument("valore non logico per il campo " + f.name);
      *dst = v.logical() ? 'T' : 'F';
      return Status::OK();
    case 'M':
      return Status::InvalidArgument("campo memo: usare la scrittura dei memo");
  }
  return Status::InvalidArgument("tipo di campo non valido");
}

}  // namespace cm
