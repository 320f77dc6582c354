#include "mail/curltransport.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "archive/env.h"
#include "mail/compose.h"
#include "mail/mailerror.h"

namespace cm::mail {

namespace {

struct EasyDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct MimeDeleter {
  void operator()(curl_mime* m) const { curl_mime_free(m); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;
using Mime = std::unique_ptr<curl_mime, MimeDeleter>;
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

// Appends to a list; false when libcurl ran out of memory (the list is
// then left as it was).
bool Append(Slist& list, const std::string& line) {
  curl_slist* grown = curl_slist_append(list.get(), line.c_str());
  if (!grown) return false;
  list.release();
  list.reset(grown);
  return true;
}

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Now as an RFC 5322 date, English names whatever the locale, with the
// local offset from UTC.
std::string RfcDateNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{}, utc{};
#ifdef _WIN32
  localtime_s(&local, &now);
  gmtime_s(&utc, &now);
#else
  localtime_r(&now, &local);
  gmtime_r(&now, &utc);
#endif
  utc.tm_isdst = 0;
  long offset = static_cast<long>(std::difftime(now, std::mktime(&utc)));
  if (local.tm_isdst > 0) offset += 3600;
  static const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const char sign = offset < 0 ? '-' : '+';
  const long minutes = (offset < 0 ? -offset : offset) / 60;
  char out[64];
  std::snprintf(out, sizeof out, "%s, %02d %s %04d %02d:%02d:%02d %c%02ld%02ld",
                kDays[local.tm_wday], local.tm_mday, kMonths[local.tm_mon], local.tm_year + 1900,
                local.tm_hour, local.tm_min, local.tm_sec, sign, minutes / 60, minutes % 60);
  return out;
}

std::string NewMessageId(const std::string& from) {
  std::random_device rd;
  std::mt19937_64 gen((static_cast<std::uint64_t>(rd()) << 32) ^ rd());
  char id[40];
  std::snprintf(id, sizeof id, "%016llx.%016llx", static_cast<unsigned long long>(gen()),
                static_cast<unsigned long long>(gen()));
  const size_t at = from.rfind('@');
  const std::string domain = at == std::string::npos ? "corrimeta.invalid" : from.substr(at + 1);
  return "<" + std::string(id) + "@" + domain + ">";
}

SendResult Fail(int code, std::string detail) { return {code, std::move(detail), {}}; }

// The three-digit code at the start of an answer line, or 0.
int ReplyCode(std::string_view line) {
  if (line.size() < 3) return 0;
  for (int i = 0; i < 3; ++i)
    if (line[i] < '0' || line[i] > '9') return 0;
  // A multi-line answer ("250-...") is complete only at its last line ("250 ...").
  if (line.size() > 3 && line[3] == '-') return 0;
  return (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
}

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char a = s[i], b = prefix[i];
    if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 'a' + 'A');
    if (a != b) return false;
  }
  return true;
}

// The bytes of the connection the peer has not acknowledged yet, sent or
// still queued in this computer; -1 where the system does not tell. They
// shrink while a slow line drains them.
long long Unacknowledged(curl_socket_t socket) {
  if (socket == CURL_SOCKET_BAD) return -1;
  return UnacknowledgedSocketBytes(static_cast<long long>(socket));
}

// Tells a stall from a slow line. Something moves when libcurl hands bytes
// over or receives some (its debug callback sees them), or when the
// connection's unacknowledged bytes change (the line takes them). Moving()
// is asked by libcurl's progress callback, at every step of the send and
// about once a second while it waits; WaitForDrain() by the reader of the
// message's last part, before libcurl ends the data. Where the system does
// not tell what its send queue does, only libcurl's own bytes count.
class StallWatch {
 public:
  explicit StallWatch(std::chrono::milliseconds bound) : m_bound(bound), m_last(Clock::now()) {}

  // The sockets libcurl opens and closes for the connection (it may try
  // several addresses at once): the one left open is the connection's.
  void Opened(curl_socket_t s) { m_sockets.push_back(s); }
  void Closed(curl_socket_t s) { m_sockets.erase(std::remove(m_sockets.begin(), m_sockets.end(), s), m_sockets.end()); }
  // Bytes libcurl handed over or received.
  void Saw(size_t bytes) { m_seen += bytes; }

  // False once nothing has moved for the bound: the send is to stop.
  bool Moving() {
    const long long pending = Pending();
    const auto now = Clock::now();
    if (pending != m_pending || m_seen != m_seenBefore) {
      m_pending = pending;
      m_seenBefore = m_seen;
      m_last = now;
      return true;
    }
    if (now - m_last < m_bound) return true;
    m_stalled = true;
    return false;
  }

  // Waits while the line still carries the data handed over so far: until
  // the peer has acknowledged all of it (true), or nothing moves for the
  // bound (false). Then the end of the data reaches the server at once, and
  // the wait for its final answer holds no time of the line's.
  bool WaitForDrain() {
    while (Pending() > 0) {
      if (!Moving()) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }

  bool stalled() const { return m_stalled; }

 private:
  using Clock = std::chrono::steady_clock;
  long long Pending() const { return m_sockets.size() == 1 ? Unacknowledged(m_sockets.front()) : -1; }

  std::chrono::milliseconds m_bound;
  Clock::time_point m_last;  // when something last moved
  std::vector<curl_socket_t> m_sockets;
  long long m_pending = -1;
  unsigned long long m_seen = 0, m_seenBefore = 0;
  bool m_stalled = false;
};

int ProgressCallback(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<StallWatch*>(user)->Moving() ? 0 : 1;
}

int SocketOpened(void* user, curl_socket_t socket, curlsocktype purpose) {
  if (purpose == CURLSOCKTYPE_IPCXN) static_cast<StallWatch*>(user)->Opened(socket);
  return CURL_SOCKOPT_OK;
}

int SocketClosing(void* user, curl_socket_t socket) {
  static_cast<StallWatch*>(user)->Closed(socket);
#ifdef _WIN32
  return closesocket(socket);
#else
  return close(socket);
#endif
}

// The message's last part, handed to libcurl in pieces: before it hears the
// part's end, the line is given the time to carry what it was handed so far.
struct LastPart {
  const std::string* bytes;
  size_t at = 0;
  StallWatch* watch;
};

size_t ReadLastPart(char* buffer, size_t size, size_t items, void* user) {
  auto* part = static_cast<LastPart*>(user);
  const size_t left = part->bytes->size() - part->at;
  if (left == 0) return part->watch->WaitForDrain() ? 0 : CURL_READFUNC_ABORT;
  const size_t n = std::min(left, size * items);
  std::memcpy(buffer, part->bytes->data() + part->at, n);
  part->at += n;
  return n;
}

int SeekLastPart(void* user, curl_off_t offset, int origin) {
  auto* part = static_cast<LastPart*>(user);
  if (origin != SEEK_SET || offset < 0 || static_cast<size_t>(offset) > part->bytes->size()) return CURL_SEEKFUNC_FAIL;
  part->at = static_cast<size_t>(offset);
  return CURL_SEEKFUNC_OK;
}

struct Watched {
  SmtpDialogue dialogue;
  StallWatch* watch;
};

// libcurl hands the dialogue to this callback in pieces that may hold
// several lines; each line goes to the dialogue tracker. Every byte it
// reports, in or out, is movement for the stall watch.
int DebugCallback(CURL*, curl_infotype type, char* data, size_t size, void* user) {
  auto* watched = static_cast<Watched*>(user);
  if (type != CURLINFO_TEXT) watched->watch->Saw(size);
  SmtpDialogue* dialogue = &watched->dialogue;
  if (type != CURLINFO_HEADER_OUT && type != CURLINFO_HEADER_IN) return 0;
  std::string_view text(data, size);
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (type == CURLINFO_HEADER_OUT) dialogue->Sent(line);
    else dialogue->Received(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return 0;
}

}  // namespace

void SmtpDialogue::Sent(std::string_view line) {
  if (StartsWithNoCase(line, "RCPT TO:")) {
    std::string_view addr = line.substr(8);
    while (!addr.empty() && addr.front() == ' ') addr.remove_prefix(1);
    if (!addr.empty() && addr.front() == '<') addr.remove_prefix(1);
    if (size_t close = addr.find('>'); close != std::string_view::npos) addr = addr.substr(0, close);
    m_pendingRcpt = std::string(addr);
  } else if (StartsWithNoCase(line, "DATA")) {
    m_dataSent = true;
  }
}

void SmtpDialogue::Received(std::string_view line) {
  const int code = ReplyCode(line);
  if (code == 0) return;
  if (!m_pendingRcpt.empty()) {
    if (code >= 400) m_refused.push_back(m_pendingRcpt);
    m_pendingRcpt.clear();
    return;
  }
  if (m_dataSent) {
    m_dataSent = false;
    m_inData = code == 354;
    return;
  }
  if (m_inData) {
    m_inData = false;
    m_accepted = code >= 200 && code < 300;
  }
}

std::vector<std::string> TopLevelHeaders(const OutgoingMail& mail, const std::string& date,
                                         const std::string& messageId) {
  return {
      "Date: " + date,
      "From: <" + mail.from + ">",
      // The recipients are blind copies: only the sender shows.
      "To: <" + mail.from + ">",
      "Subject: " + EncodeHeaderText(mail.subject),
      "Message-ID: " + messageId,
  };
}

CurlTransport::CurlTransport(CurlTransportOptions options) : m_options(std::move(options)) {}

SendResult CurlTransport::Send(const SmtpAccount& account, const OutgoingMail& mail) {
  if (ComposeResult check = CheckAccount(account); check.code != 0)
    return Fail(check.code, check.reason);
  GlobalInit();
  // Used by libcurl's callbacks up to the handle's cleanup (which may still
  // say goodbye to the server and close the socket): declared before it.
  StallWatch watch(std::max(m_options.stallTimeout, std::chrono::milliseconds(1)));
  Watched watched{SmtpDialogue(), &watch};
  const SmtpDialogue& dialogue = watched.dialogue;
  LastPart last{mail.attachment ? &mail.attachment->bytes : &mail.body, 0, &watch};
  Easy easy(curl_easy_init());
  if (!easy) return Fail(kMailTransportSetup, "curl_easy_init failed");
  CURL* h = easy.get();

  Mime mime(curl_mime_init(h));
  if (!mime) return Fail(kMailTransportSetup, "curl_mime_init failed");

  // The last part is read through LastPart, which holds its end back until
  // the line has carried what came before it. Its size is not told, so that
  // libcurl asks for more until the reader says it ends.
  auto setData = [&](curl_mimepart* part, const std::string& bytes) {
    if (&bytes == last.bytes) return curl_mime_data_cb(part, -1, ReadLastPart, SeekLastPart, nullptr, &last);
    return curl_mime_data(part, bytes.data(), bytes.size());
  };
  curl_mimepart* text = curl_mime_addpart(mime.get());
  if (!text || setData(text, mail.body) != CURLE_OK ||
      curl_mime_type(text, "text/plain; charset=UTF-8") != CURLE_OK ||
      curl_mime_encoder(text, "quoted-printable") != CURLE_OK)
    return Fail(kMailTransportSetup, "text part");

  if (mail.attachment) {
    const MailAttachment& a = *mail.attachment;
    curl_mimepart* part = curl_mime_addpart(mime.get());
    Slist partHeaders;
    if (!part || setData(part, a.bytes) != CURLE_OK ||
        curl_mime_type(part, a.contentType.c_str()) != CURLE_OK ||
        curl_mime_encoder(part, "base64") != CURLE_OK ||
        !Append(partHeaders, "Content-Disposition: " + AttachmentDisposition(a.fileName)) ||
        curl_mime_headers(part, partHeaders.get(), 1) != CURLE_OK)
      return Fail(kMailTransportSetup, "attachment part");
    partHeaders.release();  // owned by the part now
  }

  Slist headers;
  for (const std::string& line : TopLevelHeaders(mail, RfcDateNow(), NewMessageId(mail.from)))
    if (!Append(headers, line)) return Fail(kMailTransportSetup, "headers");

  Slist rcpt;
  for (const std::string& r : mail.recipients)
    if (!Append(rcpt, "<" + r + ">")) return Fail(kMailTransportSetup, "recipients");

  const std::string url = SmtpUrl(account);
  const std::string from = "<" + mail.from + ">";
  const bool credentials = !account.user.empty() || !account.password.empty();
  char error[CURL_ERROR_SIZE] = {0};

  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_MAIL_FROM, from.c_str());
  curl_easy_setopt(h, CURLOPT_MAIL_RCPT, rcpt.get());
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_MIMEPOST, mime.get());
  curl_easy_setopt(h, CURLOPT_USE_SSL,
                   (credentials || UsesImplicitTls(account)) ? static_cast<long>(CURLUSESSL_ALL)
                                                             : static_cast<long>(CURLUSESSL_TRY));
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!m_options.caFile.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, m_options.caFile.c_str());
  if (!account.user.empty()) curl_easy_setopt(h, CURLOPT_USERNAME, account.user.c_str());
  if (!account.password.empty()) curl_easy_setopt(h, CURLOPT_PASSWORD, account.password.c_str());
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(m_options.connectTimeout.count()));
  // Stalls, not the whole send, are bounded. libcurl's low-speed check
  // cannot tell a stall from a slow line (the line's drain moves none of its
  // bytes), and its wait for an answer starts when the end of the data is
  // handed over: with the line's backlog still to go, it would report unsent
  // a mail the server then stores. So the stall watch judges movement, the
  // last part's end waits for the line to carry the data (WaitForDrain), and
  // libcurl's wait for an answer (the final one included, and the goodbye)
  // then holds only the server's own time.
  const long stallSeconds =
      static_cast<long>(std::max<long long>(1, std::chrono::ceil<std::chrono::seconds>(m_options.stallTimeout).count()));
  curl_easy_setopt(h, CURLOPT_SERVER_RESPONSE_TIMEOUT, stallSeconds);
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, ProgressCallback);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &watch);
  curl_easy_setopt(h, CURLOPT_SOCKOPTFUNCTION, SocketOpened);
  curl_easy_setopt(h, CURLOPT_SOCKOPTDATA, &watch);
  curl_easy_setopt(h, CURLOPT_CLOSESOCKETFUNCTION, SocketClosing);
  curl_easy_setopt(h, CURLOPT_CLOSESOCKETDATA, &watch);
  // What libcurl holds back of the data when the drain is waited for: the
  // smallest buffer it takes, so little of the line's time falls in the wait
  // for the final answer.
  curl_easy_setopt(h, CURLOPT_UPLOAD_BUFFERSIZE, 16384L);
  // A recipient the server refuses does not stop the others.
#if LIBCURL_VERSION_NUM >= 0x080200
  curl_easy_setopt(h, CURLOPT_MAIL_RCPT_ALLOWFAILS, 1L);
#else
  curl_easy_setopt(h, CURLOPT_MAIL_RCPT_ALLLOWFAILS, 1L);
#endif
  curl_easy_setopt(h, CURLOPT_DEBUGFUNCTION, DebugCallback);
  curl_easy_setopt(h, CURLOPT_DEBUGDATA, &watched);
  curl_easy_setopt(h, CURLOPT_VERBOSE, 1L);

  CURLcode rc = curl_easy_perform(h);
  if (rc == CURLE_ABORTED_BY_CALLBACK && watch.stalled()) {
    rc = CURLE_OPERATION_TIMEDOUT;
    std::snprintf(error, sizeof error, "nessun byte in movimento per %lld ms",
                  static_cast<long long>(m_options.stallTimeout.count()));
  }
  SendResult result;
  result.refused = dialogue.refused();
  // The server's final answer to the message decides: once it took the
  // mail, whatever failed afterwards (a slow goodbye) does not make it
  // unsent, and reporting it unsent would have the user send it twice.
  if (rc == CURLE_OK || dialogue.accepted()) {
    if (rc != CURLE_OK) result.detail = error[0] ? error : curl_easy_strerror(rc);
    return result;
  }
  result.code = static_cast<int>(rc);
  result.detail = error[0] ? error : curl_easy_strerror(rc);
  return result;
}

}  // namespace cm::mail
