#include "live/resultsserver.h"

#include <QAbstractHttpServer>
#include <QElapsedTimer>
#include <QFile>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QNetworkInterface>
#include <QPointer>
#include <QRegularExpression>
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

namespace {

using Code = QHttpServerResponder::StatusCode;

// The page may load only what this server gives it.
const QByteArray kPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; img-src 'self'; "
    "base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

// Closes a connection at once and lets it go (abort() alone does not
// always say "disconnected", and the socket would be kept and counted).
void Drop(QTcpSocket* socket) {
  socket->abort();
  socket->deleteLater();
}

// Accepts connections for the HTTP server and watches each: closed when idle
// too long, when it sends too much before an answer, or beyond the limit.
class GuardedTcpServer : public QTcpServer {
 public:
  GuardedTcpServer(ResultsServer::Limits limits, QObject* parent) : QTcpServer(parent), m_limits(limits) {}

 protected:
  void incomingConnection(qintptr descriptor) override {
    auto* socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
      delete socket;
      return;
    }
    if (m_open >= m_limits.maxConnections) {
      Drop(socket);
      return;
    }
    ++m_open;
    // Counted until it is closed, by either side, or deleted.
    auto counted = std::make_shared<bool>(true);
    auto release = [this, counted] {
      if (*counted) --m_open;
      *counted = false;
    };
    connect(socket, &QTcpSocket::disconnected, this, release);
    connect(socket, &QObject::destroyed, this, release);
    auto* idle = new QTimer(socket);
    idle->setSingleShot(true);
    idle->setInterval(m_limits.idleMs);
    connect(idle, &QTimer::timeout, socket, [socket] { Drop(socket); });
    auto received = std::make_shared<qint64>(0);
    // Connected before the HTTP server's own handler, so it runs first and
    // sees what arrived before it is read.
    connect(socket, &QTcpSocket::readyRead, socket, [this, socket, idle, received] {
      idle->start();
      *received += socket->bytesAvailable();
      if (*received > m_limits.maxRequestBytes) {
        // Dropped unread: the parser never sees the rest.
        socket->readAll();
        Drop(socket);
      }
    });
    connect(socket, &QTcpSocket::bytesWritten, socket, [idle, received] {
      idle->start();
      *received = 0;  // answered: the next request has its own allowance
    });
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    idle->start();
    addPendingConnection(socket);
  }

 private:
  ResultsServer::Limits m_limits;
  int m_open = 0;
};

// A positive identifier of at most 15 digits after prefix; 0 otherwise.
long long IdAfter(const QString& path, QLatin1String prefix) {
  if (!path.startsWith(prefix)) return 0;
  const QStringView digits = QStringView(path).mid(prefix.size());
  if (digits.isEmpty() || digits.size() > 15) return 0;
  long long id = 0;
  for (QChar c : digits) {
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return 0;
    id = id * 10 + (c.unicode() - '0');
  }
  return id;
}

}  // namespace

class HttpWorker : public QAbstractHttpServer {
 public:
  HttpWorker(const std::string& programDir, const Clock& clock, ResultsServer::Limits limits,
             std::shared_ptr<std::atomic<long long>> featured)
      : m_archive(Env::Default(), &clock),
        m_source(m_archive, programDir + "/Archivi"),
        m_clock(clock),
        m_limits(limits),
        m_featured(std::move(featured)) {
    InitLivePages();
    for (const char* name : {"index.html", "app.js", "style.css"}) {
      QFile f(QStringLiteral(":/live/") + QLatin1String(name));
      if (f.open(QIODevice::ReadOnly)) m_pages[name] = f.readAll();
    }
  }

  Status Listen(const QHostAddress& address, quint16 port, quint16* bound) {
    CM_RETURN_IF_ERROR(m_source.Open());
    auto* tcp = new GuardedTcpServer(m_limits, this);
    if (!tcp->listen(address, port)) {
      const std::string why = tcp->errorString().toStdString();
      delete tcp;
      return Status::IOError("porta " + std::to_string(port) + ": " + why);
    }
    bind(tcp);
    *bound = tcp->serverPort();
    return Status::OK();
  }

 protected:
  bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override {
    QHttpServerResponder responder = makeResponder(request, socket);
    if (request.method() != QHttpServerRequest::Method::Get) {
      Send(responder, Code::MethodNotAllowed, "text/plain; charset=utf-8", "Solo GET\n");
      return true;
    }
    const QString path = request.url().path();
    if (path == QLatin1String("/") || IdAfter(path, QLatin1String("/gara/")) ||
        IdAfter(path, QLatin1String("/classifica/"))) {
      SendPage(responder, "index.html", "text/html; charset=utf-8");
    } else if (path == QLatin1String("/app.js")) {
      SendPage(responder, "app.js", "text/javascript; charset=utf-8");
    } else if (path == QLatin1String("/style.css")) {
      SendPage(responder, "style.css", "text/css; charset=utf-8");
    } else if (path == QLatin1String("/dati/gare") || IdAfter(path, QLatin1String("/dati/gara/")) ||
               IdAfter(path, QLatin1String("/dati/classifica/"))) {
      SendFeed(responder, path);
    } else {
      return false;  // missingHandler: 404
    }
    return true;
  }

  void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override {
    QHttpServerResponder responder = makeResponder(request, socket);
    Send(responder, Code::NotFound, "text/plain; charset=utf-8", "Pagina non trovata\n");
  }

 private:
  struct Cached {
    QByteArray body;
    QElapsedTimer age;
  };

  static void Send(QHttpServerResponder& responder, Code code, const QByteArray& type, const QByteArray& body,
                   const QByteArray& cache = "no-store") {
    responder.write(body,
                    {{"Content-Type", type},
                     {"Cache-Control", cache},
                     {"X-Content-Type-Options", "nosniff"},
                     {"Content-Security-Policy", kPolicy},
                     {"Referrer-Policy", "no-referrer"}},
                    code);
  }

  void SendPage(QHttpServerResponder& responder, const char* name, const QByteArray& type) {
    auto it = m_pages.find(name);
    if (it == m_pages.end()) {
      Send(responder, Code::InternalServerError, "text/plain; charset=utf-8", "Pagina mancante\n");
      return;
    }
    Send(responder, Code::Ok, type, it->second, "no-cache");
  }

  void SendFeed(QHttpServerResponder& responder, const QString& path) {
    const QByteArray key = path.toUtf8();
    auto it = m_cache.find(key);
    if (it != m_cache.end() && it->second.age.elapsed() < kFeedMaxAgeMs) {
      Send(responder, Code::Ok, "application/json; charset=utf-8", it->second.body);
      return;
    }
    QByteArray body;
    Status st = Build(path, &body);
    if (st.IsNotFound()) {
      m_cache.erase(key);
      Send(responder, Code::NotFound, "application/json; charset=utf-8", "{\"errore\":\"non trovato\"}");
      return;
    }
    if (!st.ok()) {
      Send(responder, Code::ServiceUnavailable, "application/json; charset=utf-8",
           "{\"errore\":\"archivio non leggibile\"}");
      return;
    }
    Cached& c = m_cache[key];
    c.body = body;
    c.age.start();
    Send(responder, Code::Ok, "application/json; charset=utf-8", body);
  }

  Status Build(const QString& path, QByteArray* body) {
    CM_RETURN_IF_ERROR(m_source.Open());
    if (path == QLatin1String("/dati/gare")) {
      const Date today = m_clock.Today();
      *body = RacesJson(m_source.RacesOfDay(today, m_featured->load()), today);
      return Status::OK();
    }
    if (long long id = IdAfter(path, QLatin1String("/dati/gara/"))) {
      RaceFeed feed;
      CM_RETURN_IF_ERROR(m_source.Race(id, &feed));
      *body = RaceJson(feed);
      return Status::OK();
    }
    StandingsFeed feed;
    CM_RETURN_IF_ERROR(m_source.Standings(IdAfter(path, QLatin1String("/dati/classifica/")), &feed));
    *body = StandingsJson(feed);
    return Status::OK();
  }

  Archive m_archive;
  FeedSource m_source;
  const Clock& m_clock;
  ResultsServer::Limits m_limits;
  std::shared_ptr<std::atomic<long long>> m_featured;
  std::map<std::string, QByteArray> m_pages;
  std::map<QByteArray, Cached> m_cache;
};

ResultsServer::ResultsServer(std::string programDir, const Clock& clock)
    : ResultsServer(std::move(programDir), clock, Limits{}) {}

ResultsServer::ResultsServer(std::string programDir, const Clock& clock, Limits limits)
    : m_programDir(std::move(programDir)),
      m_clock(clock),
      m_limits(limits),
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
        auto w = std::make_unique<HttpWorker>(m_programDir, m_clock, m_limits, m_featured);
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
