/*
 * Turns the texts of one mail request into an OutgoingMail and checks the account before any
 * sending. ComposeMail refuses first on line breaks, then on addresses judged by IsMailAddress,
 * then on unreadable body, closing or attachment files. Each refusal carries a code and an Italian
 * reason in a ComposeResult whose mail stays empty. CheckAccount, PortOf, UsesImplicitTls and
 * SmtpUrl describe the server, and PortOf relies on CheckAccount having passed. EncodeHeaderText,
 * AttachmentDisposition and ContentTypeFor give the message's header values.
 */
#include "mail/compose.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>
#include <optional>
#include <system_error>

#include "mail/mailerror.h"
#include "mail/mailtext.h"

namespace cm::mail {

namespace {

// ASCII only, whatever locale the program runs in (Qt sets the user's).
bool IsAsciiAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}
bool IsAsciiHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool IsAtext(char c) {
  if (IsAsciiAlnum(c)) return true;
  return std::string_view("!#$%&'*+-/=?^_`{|}~").find(c) != std::string_view::npos;
}

bool IsHostLabelChar(char c) {
  return IsAsciiAlnum(c) || c == '-';
}

// Dot-separated labels of letters, digits and hyphens, no label empty,
// longer than 63 or starting or ending with a hyphen.
bool IsDomain(std::string_view d) {
  // Example: "smtp.example.it" gives three labels and passes; "a..b" finds an empty label and
  // "-x.it" a leading hyphen, and both are refused.
  if (d.empty() || d.size() > 253) return false;
  size_t start = 0;
  for (;;) {
    size_t dot = d.find('.', start);
    std::string_view label = d.substr(start, dot == std::string_view::npos ? d.npos : dot - start);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-')
      return false;
    if (!std::all_of(label.begin(), label.end(), IsHostLabelChar)) return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

bool IsLocalPart(std::string_view l) {
  // Example: "mario.rossi" passes, while ".mario", "mario." and "ma..rio" are refused; any
  // character outside atext and the dot, such as '@' or a blank, also refuses it.
  if (l.empty() || l.size() > 64 || l.front() == '.' || l.back() == '.') return false;
  if (l.find("..") != std::string_view::npos) return false;
  return std::all_of(l.begin(), l.end(), [](char c) { return c == '.' || IsAtext(c); });
}

// Standard base64 with '=' padding, three input bytes to four characters. Example: "Ma" (0x4D
// 0x61) leaves a two-byte tail and gives "TWE="; a lone "M" gives "TQ==".
std::string Base64(std::string_view in) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((in.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 2 < in.size(); i += 3) {
    const unsigned v = (static_cast<unsigned char>(in[i]) << 16) |
                       (static_cast<unsigned char>(in[i + 1]) << 8) |
                       static_cast<unsigned char>(in[i + 2]);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  if (i < in.size()) {
    unsigned v = static_cast<unsigned char>(in[i]) << 16;
    if (i + 1 < in.size()) v |= static_cast<unsigned char>(in[i + 1]) << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += i + 1 < in.size() ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::optional<std::string> ReadWhole(const std::filesystem::path& file) {
  std::error_code ec;
  // The error_code forms keep filesystem errors from throwing; a missing file or a folder counts
  // as unreadable.
  if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

std::filesystem::path Resolve(const std::filesystem::path& workDir, const std::string& name) {
  auto anchor = [&](std::filesystem::path p) { return p.is_absolute() ? p : workDir / p; };
  std::filesystem::path asWritten = anchor(std::filesystem::path(name));
  std::error_code ec;
  // A name without '\' or one found as written is used as is. Only a backslashed name that is
  // absent is retried with '/', so "Testi\corpo.txt" becomes workDir/Testi/corpo.txt where '\' is
  // not a path separator.
  if (name.find('\\') == std::string::npos || std::filesystem::exists(asWritten, ec))
    return asWritten;
  std::string slashed = name;
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  return anchor(std::filesystem::path(slashed));
}

ComposeResult Refuse(int code, std::string reason) {
  ComposeResult r;
  r.code = code;
  r.reason = std::move(reason);
  return r;
}

}  // namespace

std::vector<std::string> SplitRecipients(std::string_view to) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    const size_t comma = to.find(',', start);
    std::string entry = Trim(to.substr(start, comma == std::string_view::npos ? to.npos : comma - start));
    if (!entry.empty()) out.push_back(std::move(entry));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return out;
}

bool IsMailAddress(std::string_view a) {
  if (a.size() > 254) return false;
  const size_t at = a.rfind('@');
  if (at == std::string_view::npos) return false;
  return IsLocalPart(a.substr(0, at)) && IsDomain(a.substr(at + 1));
}

ComposeResult ComposeMail(std::string_view fromIn, std::string_view subjectIn,
                          const std::vector<std::string>& recipients, std::string_view bodyFile,
                          std::string_view bodyText, std::string_view closingFile,
                          std::string_view attachment, const std::filesystem::path& workDir) {
  const std::string subject = ToUtf8(subjectIn);
  const std::string from = Trim(fromIn);
  // Line breaks are checked before anything else, so a text that is both broken and badly formed
  // is refused as kMailLineBreak.
  if (HasLineBreak(subject) || HasLineBreak(from))
    return Refuse(kMailLineBreak, "L'oggetto o il mittente contiene un ritorno a capo.");
  for (const std::string& r : recipients)
    if (HasLineBreak(r))
      return Refuse(kMailLineBreak, "Un indirizzo contiene un ritorno a capo.");
  if (from.empty()) return Refuse(kMailBadSender, "Mittente non configurato.");
  if (!IsMailAddress(from))
    return Refuse(kMailBadSender, "Indirizzo del mittente non valido: " + ToUtf8(from));
  for (const std::string& r : recipients)
    if (!IsMailAddress(r)) return Refuse(kMailBadRecipient, "Indirizzo non valido: " + ToUtf8(r));

  ComposeResult out;
  OutgoingMail& mail = out.mail;
  mail.from = from;
  mail.recipients = recipients;
  mail.subject = subject;

  std::string text;
  if (const std::string name = Trim(bodyFile); !name.empty()) {
    auto bytes = ReadWhole(Resolve(workDir, name));
    if (!bytes) return Refuse(kMailBodyFileUnreadable, "File del testo non leggibile: " + ToUtf8(name));
    text = ToUtf8(*bytes);
  } else {
    text = ToUtf8(bodyText);
  }
  if (const std::string name = Trim(closingFile); !name.empty()) {
    auto bytes = ReadWhole(Resolve(workDir, name));
    if (!bytes)
      return Refuse(kMailClosingFileUnreadable, "File di chiusura non leggibile: " + ToUtf8(name));
    // The closing starts on a line of its own: "Ciao" plus "Saluti" gives "Ciao\nSaluti" before
    // the whole text goes through ToCrlf.
    if (!text.empty() && text.back() != '\n' && text.back() != '\r') text += '\n';
    text += ToUtf8(*bytes);
  }
  mail.body = ToCrlf(text);

  if (const std::string name = Trim(attachment); !name.empty()) {
    auto bytes = ReadWhole(Resolve(workDir, name));
    if (!bytes) return Refuse(kMailAttachmentUnreadable, "Allegato non leggibile: " + ToUtf8(name));
    MailAttachment a;
    // The attachment is named by the last part of the name as given, not of the resolved path, and
    // its media type follows from that name's extension.
    a.fileName = ToUtf8(FileNameOf(name));
    a.contentType = ContentTypeFor(a.fileName);
    a.bytes = std::move(*bytes);
    mail.attachment = std::move(a);
  }
  return out;
}

ComposeResult CheckAccount(const SmtpAccount& account) {
  const std::string& s = account.server;
  if (s.empty()) return Refuse(kMailBadServer, "Server di posta non configurato.");
  bool hostOk;
  if (s.front() == '[') {
    hostOk = s.size() > 2 && s.back() == ']' &&
             std::all_of(s.begin() + 1, s.end() - 1, [](char c) {
               return IsAsciiHex(c) || c == ':' || c == '.';
             });
  } else {
    hostOk = IsDomain(s);
  }
  if (!hostOk) return Refuse(kMailBadServer, "Nome del server non valido: " + ToUtf8(s));
  const std::string& p = account.port;
  if (!p.empty()) {
    int value = 0;
    const auto [end, ec] = std::from_chars(p.data(), p.data() + p.size(), value);
    // from_chars alone would stop at a stray character or accept a leading '-'. The port must
    // therefore also be all digits, fully consumed and within 1..65535: "99999" fails the range
    // test, and an overflowing run of digits fails on ec.
    const bool digitsOnly =
        std::all_of(p.begin(), p.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!digitsOnly || ec != std::errc() || end != p.data() + p.size() || value < 1 ||
        value > 65535)
      return Refuse(kMailBadPort, "Porta del server non valida: " + ToUtf8(p));
  }
  return {};
}

int PortOf(const SmtpAccount& account) {
  if (account.port.empty()) return 25;
  int value = 25;
  // Example: "587" gives 587 and an empty port gives 25. On a failed parse from_chars leaves value
  // untouched, so the result is 25.
  std::from_chars(account.port.data(), account.port.data() + account.port.size(), value);
  return value;
}

bool UsesImplicitTls(const SmtpAccount& account) { return PortOf(account) == 465; }

std::string SmtpUrl(const SmtpAccount& account) {
  return std::string(UsesImplicitTls(account) ? "smtps://" : "smtp://") + account.server + ":" +
         std::to_string(PortOf(account));
}

std::string EncodeHeaderText(std::string_view s) {
  constexpr size_t kMaxPlain = 900;   // well inside the 998-byte line limit
  constexpr size_t kChunk = 39;       // bytes per encoded word: 64 characters on the wire
  // Text stays plain only when it is at most 900 bytes of printable ASCII or tab and holds no "=?"
  // that a reader could take for the start of an encoded word.
  const bool plain = s.size() <= kMaxPlain && s.find("=?") == std::string_view::npos &&
                     std::all_of(s.begin(), s.end(), [](char c) {
                       const auto u = static_cast<unsigned char>(c);
                       return (u >= 0x20 && u < 0x7F) || u == '\t';
                     });
  if (plain) return std::string(s);
  std::string out;
  size_t i = 0;
  while (i < s.size()) {
    // Example: when the 40th byte is the second byte of a two-byte letter such as 'è', end backs
    // off to 38 bytes. The end > i + 1 test keeps each word at least one byte long, so the loop
    // always moves on.
    size_t end = std::min(i + kChunk, s.size());
    // Never split a UTF-8 sequence between two words.
    while (end < s.size() && end > i + 1 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80)
      --end;
    // Words after the first are folded with CRLF and a leading blank, which a reader joins back
    // into the one header value.
    if (!out.empty()) out += "\r\n ";
    out += "=?UTF-8?B?" + Base64(s.substr(i, end - i)) + "?=";
    i = end;
  }
  return out;
}

std::string AttachmentDisposition(std::string_view nameIn) {
  std::string name(nameIn);
  for (char& c : name)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '_';
  const bool ascii = std::all_of(name.begin(), name.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii) {
    std::string quoted;
    for (char c : name) {
      if (c == '"' || c == '\\') quoted += '\\';
      quoted += c;
    }
    return "attachment; filename=\"" + quoted + "\"";
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  for (char c : name) {
    const auto u = static_cast<unsigned char>(c);
    // Bytes outside the RFC 2231 attribute characters, including every UTF-8 byte and the blank,
    // are percent-encoded: "è.pdf" (0xC3 0xA8) gives filename*=UTF-8''%C3%A8.pdf.
    if (IsAsciiAlnum(c) || std::string_view("!#$&+-.^_`|~").find(c) != std::string_view::npos) {
      encoded += c;
    } else {
      encoded += '%';
      encoded += kHex[u >> 4];
      encoded += kHex[u & 15];
    }
  }
  return "attachment; filename*=UTF-8''" + encoded;
}

std::string ContentTypeFor(std::string_view fileName) {
  const size_t dot = fileName.rfind('.');
  // The extension is taken after the last dot and lowercased, so "Report.PDF" gives
  // application/pdf; no dot, or an unlisted extension, gives application/octet-stream.
  std::string ext = dot == std::string_view::npos ? "" : std::string(fileName.substr(dot + 1));
  std::transform(ext.begin(), ext.end(), ext.begin(), AsciiLower);
  static const std::pair<const char*, const char*> kTypes[] = {
      {"pdf", "application/pdf"},
      {"txt", "text/plain"},
      {"rtf", "application/rtf"},
      {"htm", "text/html"},
      {"html", "text/html"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"png", "image/png"},
      {"gif", "image/gif"},
      {"zip", "application/zip"},
      {"doc", "application/msword"},
      {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {"xls", "application/vnd.ms-excel"},
      {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
      {"odt", "application/vnd.oasis.opendocument.text"},
      {"ods", "application/vnd.oasis.opendocument.spreadsheet"},
  };
  for (const auto& [e, type] : kTypes)
    if (ext == e) return type;
  return "application/octet-stream";
}

std::string FileNameOf(std::string_view path) {
  // Both separators count, so "C:\dati\lista.pdf" and "dati/lista.pdf" both give "lista.pdf"; a
  // name ending in a separator gives an empty text.
  const size_t sep = path.find_last_of("/\\");
  return std::string(sep == std::string_view::npos ? path : path.substr(sep + 1));
}

}  // namespace cm::mail
