#include "live/resultsserver.h"

#include <QElapsedTimer>
#include <QFile>
#include <QNetworkInterface>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <map>

#include "archive/archive.h"
#include "archive/settings.h"
#include "live/feed.h"

// The pages are a resource of this library: registered before the first use.
static void InitLivePages() { Q_INIT_RESOURCE(live); }

namespace cm::live {

quint16 ConfiguredPort(const std::string& settingsPath) {
  const long long port = Settings(settingsPath).ReadNumber("Settaggi", kPortKey, kDefaultPort);
  return port >= 1 && port <= 65535 ? static_cast<quint16>(port) : static_cast<quint16>(kDefaultPort);
}

QHostAddress PreferredAddress(const QList<QHostAddress>& candidates) {
  const QHostAddress* fallback = nullptr;
  for (const QHostAddress& a : candidates) {
    if (a.protocol() != QAbstractSocket::IPv4Protocol || a.isLoopback()) continue;
    if (!a.isLinkLocal()) return a;
    if (!fallback) fallback = &a;
  }
  return fallback ? *fallback : QHostAddress(QHostAddress::LocalHost);
}

QString AddressText(const QHostAddress& address, quint16 port) {
  QString host = address.toString();
  if (address.protocol() == QAbstractSocket::IPv6Protocol) host = QLatin1Char('[') + host + QLatin1Char(']');
  if (port == 80) return QStringLiteral("http://%1/").arg(host);
  return QStringLiteral("http://%1:%2/").arg(host).arg(port);
}

const ElapsedClock& ElapsedClock::Steady() {
  class Steady : public ElapsedClock {
   public:
    Steady() { m_timer.start(); }
    qint64 Milliseconds() const override { return m_timer.elapsed(); }

   private:
    QElapsedTimer m_timer;
  };
  static const Steady steady;
  return steady;
}

namespace {

// The page may load only what this server gives it.
const QByteArray kPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; img-src 'self'; "
    "base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

// Answers waiting to leave on one connection before the requests after them
// are read: a client that sends many and takes none cannot fill the memory.
constexpr qint64 kMaxPendingOutput = 256 * 1024;

// A positive identifier of at most 15 digits after prefix; 0 otherwise.
long long IdAfter(const QByteArray& path, const char* prefix) {
  if (!path.startsWith(prefix)) return 0;
  const QByteArray digits = path.mid(qsizetype(qstrlen(prefix)));
  if (digits.isEmpty() || digits.size() > 15) return 0;
  long long id = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return 0;
    id = id * 10 + (c - '0');
  }
  return id;
}

// One request's head, as far as this server needs it.
struct Request {
  QByteArray method;
  QByteArray path;  // the target up to '?' or '#', as sent
  bool http11 = true;
  bool close = false;    // the client asks to close after the answer
  bool hasBody = false;  // not read: the connection closes after the answer
};

enum class Parsed { kIncomplete, kOk, kBad, kTooLarge, kVersion };

// The first request in data[0..]: *used gets the bytes its head takes (and
// the empty lines before it). A head not ended within maxBytes is kTooLarge.
Parsed ParseRequest(const QByteArray& data, qint64 maxBytes, Request* out, qsizetype* used) {
  qsizetype at = 0;
  while (at < data.size() && (data[at] == '\r' || data[at] == '\n')) ++at;  // empty lines before a request
  const qsizetype start = at;
  std::vector<QByteArray> lines;
  for (;;) {
    const qsizetype end = data.indexOf('\n', at);
    if (end < 0) return data.size() - start >= maxBytes ? Parsed::kTooLarge : Parsed::kIncomplete;
    if (end - start >= maxBytes) return Parsed::kTooLarge;
    QByteArray line = data.mid(at, end - at);
    if (line.endsWith('\r')) line.chop(1);
    at = end + 1;
    if (line.isEmpty()) break;
    lines.push_back(std::move(line));
  }
  *used = at;
  const QList<QByteArray> first = lines.front().split(' ');
  if (first.size() != 3 || first[0].isEmpty() || first[1].isEmpty()) return Parsed::kBad;
  for (char c : first[0])
    if (c < 'A' || c > 'Z') return Parsed::kBad;
  out->method = first[0];
  if (first[2] == "HTTP/1.1") out->http11 = true;
  else if (first[2] == "HTTP/1.0") out->http11 = false;
  else return first[2].startsWith("HTTP/") ? Parsed::kVersion : Parsed::kBad;
  QByteArray target = first[1];
  if (target.startsWith("http://") || target.startsWith("https://")) {  // the absolute form
    const qsizetype slash = target.indexOf('/', target.indexOf("//") + 2);
    target = slash < 0 ? QByteArray("/") : target.mid(slash);
  }
  if (!target.startsWith('/')) return Parsed::kBad;
  const qsizetype cut = target.indexOf('?') >= 0 ? target.indexOf('?') : target.indexOf('#');
  out->path = cut >= 0 ? target.left(cut) : target;
  bool keepAlive = false;
  for (size_t i = 1; i < lines.size(); ++i) {
    const QByteArray& line = lines[i];
    const qsizetype colon = line.indexOf(':');
    // No folded lines, no blank in a name.
    if (line[0] == ' ' || line[0] == '\t' || colon <= 0) return Parsed::kBad;
    const QByteArray name = line.left(colon).toLower();
    if (name.contains(' ') || name.contains('\t')) return Parsed::kBad;
    const QByteArray value = line.mid(colon + 1).trimmed();
    if (name == "connection") {
      for (const QByteArray& token : value.toLower().split(',')) {
        if (token.trimmed() == "close") out->close = true;
        if (token.trimmed() == "keep-alive") keepAlive = true;
      }
    } else if (name == "content-length") {
      bool ok = false;
      const qlonglong length = value.toLongLong(&ok);
      if (!ok || length < 0) return Parsed::kBad;
      if (length > 0) out->hasBody = true;
    } else if (name == "transfer-encoding") {
      out->hasBody = true;
    }
  }
  if (!out->http11 && !keepAlive) out->close = true;
  return Parsed::kOk;
}

struct Answer {
  int code = 200;
  QByteArray type;
  QByteArray body;
  QByteArray cache = "no-store";
  QByteArray extra;  // more header lines, each ending in CR LF
};

QByteArray Reason(int code) {
  switch (code) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    case 505: return "HTTP Version Not Supported";
  }
  return "Error";
}

QByteArray Response(const Answer& a, bool close, bool http11) {
  QByteArray out = "HTTP/1.1 " + QByteArray::number(a.code) + ' ' + Reason(a.code) + "\r\n";
  out += "Content-Type: " + a.type + "\r\n";
  out += "Content-Length: " + QByteArray::number(a.body.size()) + "\r\n";
  out += "Cache-Control: " + a.cache + "\r\n";
  out += "X-Content-Type-Options: nosniff\r\n";
  out += "Content-Security-Policy: " + kPolicy + "\r\n";
  out += "Referrer-Policy: no-referrer\r\n";
  if (close) out += "Connection: close\r\n";
  else if (!http11) out += "Connection: keep-alive\r\n";
  out += a.extra;
  out += "\r\n";
  out += a.body;
  return out;
}

Answer Text(int code, const char* text) {
  Answer a;
  a.code = code;
  a.type = "text/plain; charset=utf-8";
  a.body = text;
  return a;
}

// The address a client is counted by: an IPv4 client reaching a dual-stack
// socket by its IPv6 form counts as the same.
QString ClientKey(const QHostAddress& address) {
  bool v4 = false;
  const quint32 ip = address.toIPv4Address(&v4);
  return v4 ? QHostAddress(ip).toString() : address.toString();
}

}  // namespace

class HttpWorker : public QObject {
 public:
  HttpWorker(const std::string& programDir, const Clock& clock, ResultsServer::Limits limits,
             const ElapsedClock& elapsed, std::shared_ptr<std::atomic<long long>> featured)
      : m_archive(Env::Default(), &clock),
        m_source(m_archive, programDir + "/Archivi", programDir + "/Corrimeta.Ini"),
        m_clock(clock),
        m_limits(limits),
        m_elapsed(elapsed),
        m_featured(std::move(featured)) {
    InitLivePages();
    for (const char* name : {"index.html", "schermo.html", "app.js", "style.css", "schermo.css"}) {
      QFile f(QStringLiteral(":/live/") + QLatin1String(name));
      if (f.open(QIODevice::ReadOnly)) m_pages[name] = f.readAll();
    }
  }

  ~HttpWorker() override {
    // No handler of ours runs while the sockets go.
    for (auto& [id, c] : m_connections) {
      QObject::disconnect(c.socket, nullptr, this, nullptr);
      c.socket->abort();
      delete c.socket;
    }
    m_connections.clear();
  }

  Status Listen(const QHostAddress& address, quint16 port, quint16* bound) {
    CM_RETURN_IF_ERROR(m_source.Open());
    auto* tcp = new QTcpServer(this);
    if (!tcp->listen(address, port)) {
      const std::string why = tcp->errorString().toStdString();
      delete tcp;
      return Status::IOError("porta " + std::to_string(port) + ": " + why);
    }
    connect(tcp, &QTcpServer::newConnection, this, [this, tcp] {
      while (QTcpSocket* socket = tcp->nextPendingConnection()) Accept(socket);
    });
    auto* timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, [this] { CheckTimeLimits(); });
    timer->start(kCheckMs);
    *bound = tcp->serverPort();
    return Status::OK();
  }

  void CheckTimeLimits() {
    const qint64 now = Now();
    std::vector<quint64> ids;
    for (const auto& [id, c] : m_connections) ids.push_back(id);
    for (quint64 id : ids) {
      auto it = m_connections.find(id);
      if (it == m_connections.end()) continue;
      Connection& c = it->second;
      if (c.closing || c.socket->bytesToWrite() > 0) {
        // Answers the client does not take, or a goodbye it does not let go.
        if (now - c.outputSince >= m_limits.idleMs) Drop(id);
        continue;
      }
      if (c.requestUnderWay && now - c.waitingSince >= m_limits.requestMs) {
        CloseWith(id, Text(408, "Richiesta troppo lenta\n"), true);
      } else if (!c.requestUnderWay && now - c.waitingSince >= m_limits.idleMs) {
        Close(id);
      }
    }
  }

 private:
  struct Connection {
    QTcpSocket* socket = nullptr;  // owned: deleted when the connection is forgotten
    QString client;
    QByteArray in;                 // received, not yet answered
    bool requestUnderWay = true;   // a request is being received (a new connection awaits its first)
    qint64 waitingSince = 0;       // since when it waits: for its request, or idle
    qint64 outputSince = 0;        // when answers to send last moved
    bool closing = false;
  };

  qint64 Now() const { return m_elapsed.Milliseconds(); }

  void Accept(QTcpSocket* socket) {
    socket->setParent(this);
    const QString client = ClientKey(socket->peerAddress());
    if (m_perClient[client] >= m_limits.maxPerAddress) {
      Refuse(socket, "Troppe connessioni da questo indirizzo\n");
      return;
    }
    if (m_open >= m_limits.maxConnections && !MakeRoom()) {
      Refuse(socket, "Server occupato, riprova tra poco\n");
      return;
    }
    const quint64 id = ++m_lastId;
    Connection& c = m_connections[id];
    c.socket = socket;
    c.client = client;
    c.waitingSince = c.outputSince = Now();
    ++m_perClient[client];
    ++m_open;
    // What the socket reads ahead of us is bounded too: past it, the client waits.
    socket->setReadBufferSize(m_limits.maxRequestBytes);
    connect(socket, &QTcpSocket::readyRead, this, [this, id] { Serve(id); });
    connect(socket, &QTcpSocket::bytesWritten, this, [this, id] {
      if (auto it = m_connections.find(id); it != m_connections.end()) it->second.outputSince = Now();
      Serve(id);
    });
    // Forgotten from the event loop, never inside a handler that still uses it.
    connect(socket, &QTcpSocket::disconnected, this, [this, id] { ForgetLater(id); }, Qt::QueuedConnection);
    if (socket->state() != QAbstractSocket::ConnectedState) ForgetLater(id);
    if (socket->bytesAvailable() > 0) Serve(id);
  }

  // Answers 503 and closes a connection that is not taken in.
  void Refuse(QTcpSocket* socket, const char* why) {
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    socket->write(Response(Text(503, why), true, true));
    socket->flush();
    socket->disconnectFromHost();
    // A client that will not take even that is not waited for.
    if (socket->state() != QAbstractSocket::UnconnectedState) socket->abort();
  }

  // Closes the connection that has waited longest for its request, else the
  // one idle longest; false when every one is busy with an answer.
  bool MakeRoom() {
    quint64 victim = 0;
    bool victimUnderWay = false;
    qint64 since = 0;
    for (const auto& [id, c] : m_connections) {
      if (c.closing || c.socket->bytesToWrite() > 0) continue;
      const bool better = victim == 0 || (c.requestUnderWay && !victimUnderWay) ||
                          (c.requestUnderWay == victimUnderWay && c.waitingSince < since);
      if (better) {
        victim = id;
        victimUnderWay = c.requestUnderWay;
        since = c.waitingSince;
      }
    }
    if (victim == 0) return false;
    Drop(victim);
    return true;
  }

  // Answers the complete requests received, in their order, as long as the
  // client takes the answers.
  void Serve(quint64 id) {
    auto it = m_connections.find(id);
    if (it == m_connections.end()) return;
    Connection& c = it->second;
    if (c.closing) {
      c.socket->readAll();  // after the last answer, nothing more is read
      return;
    }
    bool answered = false;
    for (;;) {
      const qint64 room = m_limits.maxRequestBytes - c.in.size();
      if (room > 0 && c.socket->bytesAvailable() > 0) {
        const QByteArray more = c.socket->read(room);
        if (!more.isEmpty() && c.in.isEmpty() && !c.requestUnderWay) {
          // The first byte of a new request: its time starts now.
          c.requestUnderWay = true;
          c.waitingSince = Now();
        }
        c.in += more;
      }
      if (c.socket->bytesToWrite() >= kMaxPendingOutput) break;  // on at the next bytesWritten
      Request request;
      qsizetype used = 0;
      switch (ParseRequest(c.in, m_limits.maxRequestBytes, &request, &used)) {
        case Parsed::kIncomplete:
          if (room > 0 && c.socket->bytesAvailable() > 0) continue;
          if (answered && c.in.isEmpty()) {
            c.requestUnderWay = false;
            c.waitingSince = Now();
          }
          return;
        case Parsed::kTooLarge:
          CloseWith(id, Text(431, "Richiesta troppo grande\n"), true);
          return;
        case Parsed::kVersion:
          CloseWith(id, Text(505, "Versione HTTP non gestita\n"), true);
          return;
        case Parsed::kBad:
          CloseWith(id, Text(400, "Richiesta non valida\n"), true);
          return;
        case Parsed::kOk:
          break;
      }
      c.in.remove(0, used);
      // The next request's time starts with its first byte, if any is here.
      c.waitingSince = Now();
      c.requestUnderWay = !c.in.isEmpty();
      const bool close = request.close || request.hasBody;
      const Answer answer = Route(request);
      if (close) {
        CloseWith(id, answer, request.http11);
        return;
      }
      c.socket->write(Response(answer, false, request.http11));
      c.outputSince = Now();
      answered = true;
    }
  }

  Answer Route(const Request& request) {
    if (request.method != "GET") {
      Answer a = Text(405, "Solo GET\n");
      a.extra = "Allow: GET\r\n";
      return a;
    }
    const QByteArray& path = request.path;
    if (path == "/" || IdAfter(path, "/gara/") || IdAfter(path, "/classifica/"))
      return Page("index.html", "text/html; charset=utf-8");
    if (path == "/app.js") return Page("app.js", "text/javascript; charset=utf-8");
    if (path == "/style.css") return Page("style.css", "text/css; charset=utf-8");
    if (path == "/schermo" || IdAfter(path, "/schermo/")) return Page("schermo.html", "text/html; charset=utf-8");
    if (path == "/schermo.css") return Page("schermo.css", "text/css; charset=utf-8");
    if (path == "/dati/gare" || IdAfter(path, "/dati/gara/") || IdAfter(path, "/dati/classifica/")) return Feed(path);
    return Text(404, "Pagina non trovata\n");
  }

  Answer Page(const char* name, const QByteArray& type) {
    auto it = m_pages.find(name);
    if (it == m_pages.end()) return Text(500, "Pagina mancante\n");
    Answer a;
    a.type = type;
    a.body = it->second;
    a.cache = "no-cache";
    return a;
  }

  Answer Feed(const QByteArray& path) {
    Answer a;
    a.type = "application/json; charset=utf-8";
    auto it = m_cache.find(path);
    if (it != m_cache.end() && Now() - it->second.builtAt < kFeedMaxAgeMs) {
      a.body = it->second.body;
      return a;
    }
    QByteArray body;
    Status st = Build(path, &body);
    if (st.IsNotFound()) {
      m_cache.erase(path);
      a.code = 404;
      a.body = "{\"errore\":\"non trovato\"}";
      return a;
    }
    if (!st.ok()) {
      a.code = 503;
      a.body = "{\"errore\":\"archivio non leggibile\"}";
      return a;
    }
    Cached& c = m_cache[path];
    c.body = body;
    c.builtAt = Now();
    a.body = body;
    return a;
  }

  Status Build(const QByteArray& path, QByteArray* body) {
    CM_RETURN_IF_ERROR(m_source.Open());
    if (path == "/dati/gare") {
      const Date today = m_clock.Today();
      const long long featured = m_featured->load();
      *body = RacesJson(m_source.RacesOfDay(today, featured), today, featured);
      return Status::OK();
    }
    if (long long id = IdAfter(path, "/dati/gara/")) {
      RaceFeed feed;
      CM_RETURN_IF_ERROR(m_source.Race(id, &feed));
      *body = RaceJson(feed);
      return Status::OK();
    }
    StandingsFeed feed;
    CM_RETURN_IF_ERROR(m_source.Standings(IdAfter(path, "/dati/classifica/"), &feed));
    *body = StandingsJson(feed);
    return Status::OK();
  }

  // Sends the last answer and closes once it has left.
  void CloseWith(quint64 id, const Answer& answer, bool http11) {
    auto it = m_connections.find(id);
    if (it == m_connections.end()) return;
    it->second.socket->write(Response(answer, true, http11));
    Close(id);
  }

  void Close(quint64 id) {
    auto it = m_connections.find(id);
    if (it == m_connections.end() || it->second.closing) return;
    Connection& c = it->second;
    StopCounting(c);
    c.outputSince = Now();
    c.in.clear();
    c.socket->disconnectFromHost();  // after what is still to send
  }

  // Closes at once, whatever is left to send.
  void Drop(quint64 id) {
    auto it = m_connections.find(id);
    if (it == m_connections.end()) return;
    StopCounting(it->second);
    it->second.socket->abort();
    ForgetLater(id);
  }

  // A connection being closed leaves room for others at once; what is left of
  // it is bounded in time (CheckTimeLimits).
  void StopCounting(Connection& c) {
    if (c.closing) return;
    c.closing = true;
    --m_open;
    if (--m_perClient[c.client] <= 0) m_perClient.erase(c.client);
  }

  void ForgetLater(quint64 id) {
    QMetaObject::invokeMethod(this, [this, id] { ForgetNow(id); }, Qt::QueuedConnection);
  }

  void ForgetNow(quint64 id) {
    auto it = m_connections.find(id);
    if (it == m_connections.end()) return;
    StopCounting(it->second);
    QTcpSocket* socket = it->second.socket;
    m_connections.erase(it);
    QObject::disconnect(socket, nullptr, this, nullptr);
    socket->abort();
    socket->deleteLater();
  }

  struct Cached {
    QByteArray body;
    qint64 builtAt = 0;
  };

  Archive m_archive;
  FeedSource m_source;
  const Clock& m_clock;
  ResultsServer::Limits m_limits;
  const ElapsedClock& m_elapsed;
  std::shared_ptr<std::atomic<long long>> m_featured;
  std::map<std::string, QByteArray> m_pages;
  std::map<QByteArray, Cached> m_cache;
  std::map<quint64, Connection> m_connections;  // by order of arrival
  std::map<QString, int> m_perClient;           // open connections per client address
  int m_open = 0;                               // connections not being closed
  quint64 m_lastId = 0;
};

ResultsServer::ResultsServer(std::string programDir, const Clock& clock)
    : ResultsServer(std::move(programDir), clock, Limits{}) {}

ResultsServer::ResultsServer(std::string programDir, const Clock& clock, Limits limits, const ElapsedClock& elapsed)
    : m_programDir(std::move(programDir)),
      m_clock(clock),
      m_limits(limits),
      m_elapsed(elapsed),
      m_featured(std::make_shared<std::atomic<long long>>(0)) {}

ResultsServer::~ResultsServer() { Stop(); }

Status ResultsServer::Start(const QHostAddress& address, quint16 port) {
  if (IsRunning()) return Status::OK();
  m_thread = std::make_unique<QThread>();
  m_thread->setObjectName(QStringLiteral("RisultatiInRete"));
  m_threadContext = new QObject;
  m_threadContext->moveToThread(m_thread.get());
  m_thread->start();
  Status st;
  HttpWorker* worker = nullptr;
  quint16 bound = 0;
  // Built, listening and later destroyed in its own thread.
  QMetaObject::invokeMethod(
      m_threadContext,
      [&] {
        auto w = std::make_unique<HttpWorker>(m_programDir, m_clock, m_limits, m_elapsed, m_featured);
        st = w->Listen(address, port, &bound);
        if (st.ok()) worker = w.release();
      },
      Qt::BlockingQueuedConnection);
  if (!st.ok()) {
    m_thread->quit();
    m_thread->wait();
    delete m_threadContext;
    m_threadContext = nullptr;
    m_thread.reset();
    return st;
  }
  m_worker = worker;
  m_port = bound;
  return Status::OK();
}

void ResultsServer::CheckTimeLimits() {
  if (!m_thread) return;
  HttpWorker* worker = m_worker;
  QMetaObject::invokeMethod(m_threadContext, [worker] { worker->CheckTimeLimits(); }, Qt::BlockingQueuedConnection);
}

void ResultsServer::Stop() {
  if (!m_thread) return;
  HttpWorker* worker = m_worker;
  QMetaObject::invokeMethod(m_threadContext, [worker] { delete worker; }, Qt::BlockingQueuedConnection);
  m_worker = nullptr;
  m_thread->quit();
  m_thread->wait();
  delete m_threadContext;
  m_threadContext = nullptr;
  m_thread.reset();
  m_port = 0;
}

}  // namespace cm::live
