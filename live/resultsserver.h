#pragma once
// The live results server: the pages and their JSON feeds (feed.h) over HTTP
// on the local network, read-only, while the finish line is being entered.
//
// The server runs in a thread of its own with an Archive of its own, so its
// views of the tables are not the window's: it opens every table shared,
// reads without taking any lock, and never makes the finish-entry window
// wait; the window's appends reach it through the file, as another
// workstation's would.
//
// What it answers:
//   GET /, /gara/<id>, /classifica/<idTrofeo>   the page (one page that reads
//                                               its address and polls a feed)
//   GET /schermo, /schermo/<id>                 the finish area's big screen:
//                                               the race the window has chosen
//                                               (else one of today's), or race id
//   GET /app.js, /style.css, /schermo.css       the pages' script and styles
//   GET /dati/gare                              the races of the day, and the
//                                               chosen race among them
//   GET /dati/gara/<id>                         a race's order of arrival
//   GET /dati/classifica/<idTrofeo>             a trophy's general standings
// Every other path is 404 and every other method 405; nothing is read from
// the file system but the tables: the page, script and style are built into
// the program. Each feed is built at most every kFeedMaxAgeMs per address,
// however many phones ask.
//
// HTTP/1.1 as browsers speak it, read by our own small reader (requests
// without a body; Qt HTTP Server 6.4 neither closes on "Connection: close"
// nor answers requests sent in one write after another): requests sent one
// after another on a connection are answered in their order; a request
// saying "Connection: close" (or an HTTP/1.0 one not asking to keep alive)
// is answered and the connection closed; a request that cannot be read is
// answered 400 (431 when its head is larger than limits.maxRequestBytes, 505
// for another HTTP version) and the connection closed, with what followed it.
//
// Misbehaving clients cannot shut the others out:
//   - a request's head must arrive whole within limits.requestMs of its
//     first byte, or of the connection when it is the first: bytes trickling
//     in do not extend it (408, closed);
//   - a connection with no request under way is closed after limits.idleMs;
//     one whose answers the client does not take, after limits.idleMs
//     without progress;
//   - one client address holds at most limits.maxPerAddress connections: a
//     new one beyond that is answered 503 and closed;
//   - at limits.maxConnections, a new client still gets in: the connection
//     that has waited longest for its request (or else the longest idle) is
//     closed to make room.
// The time limits are measured by an ElapsedClock (tests move theirs by hand)
// and checked at every event of a connection and every kCheckMs.

#include <QHostAddress>
#include <QList>
#include <QString>
#include <atomic>
#include <memory>
#include <string>

#include "archive/clock.h"
#include "archive/status.h"

class QThread;
class QObject;

namespace cm::live {

class HttpWorker;

// The port when the settings file names none: "PortaRisultati" of section
// "Settaggi" of Corrimeta.Ini.
inline constexpr int kDefaultPort = 8080;
inline constexpr const char* kPortKey = "PortaRisultati";
// The port written in the settings file at settingsPath, or kDefaultPort
// when it is missing or not a port (1..65535).
quint16 ConfiguredPort(const std::string& settingsPath);

// The address a phone on the same network types: the first IPv4 address of
// the list that is neither loopback nor link-local, else the first IPv4
// other than loopback, else 127.0.0.1.
QHostAddress PreferredAddress(const QList<QHostAddress>& candidates);
// "http://<address>:<port>/" (no ":port" for 80).
QString AddressText(const QHostAddress& address, quint16 port);

inline constexpr int kFeedMaxAgeMs = 500;
// How often the server checks the time limits by itself.
inline constexpr int kCheckMs = 250;

// The time the server measures its limits and the feeds' age by:
// milliseconds from any start, never going back. Read from the server's
// thread.
class ElapsedClock {
 public:
  virtual ~ElapsedClock() = default;
  virtual qint64 Milliseconds() const = 0;
  // The system's monotonic clock.
  static const ElapsedClock& Steady();
};

// A clock that moves only when told (tests).
class ManualElapsedClock : public ElapsedClock {
 public:
  qint64 Milliseconds() const override { return m_ms.load(); }
  void Advance(qint64 ms) { m_ms += ms; }

 private:
  std::atomic<qint64> m_ms{0};
};

class ResultsServer {
 public:
  struct Limits {
    int idleMs = 15000;
    int requestMs = 5000;
    qint64 maxRequestBytes = 64 * 1024;
    int maxConnections = 512;
    int maxPerAddress = 16;
  };

  // programDir: the program folder (its Archivi is read). REQUIRES: clock
  // and elapsed outlive the server and may be read from the server's thread.
  ResultsServer(std::string programDir, const Clock& clock);
  ResultsServer(std::string programDir, const Clock& clock, Limits limits,
                const ElapsedClock& elapsed = ElapsedClock::Steady());
  ~ResultsServer();  // stops it
  ResultsServer(const ResultsServer&) = delete;
  ResultsServer& operator=(const ResultsServer&) = delete;

  // Opens the tables and listens on address:port (port 0: any free port).
  // Fails, and nothing runs, when a table cannot be opened or the port is
  // taken. Returns at once when already running.
  Status Start(const QHostAddress& address, quint16 port);
  // Closes every connection and the tables. Nothing happens when not running.
  void Stop();
  bool IsRunning() const { return m_worker != nullptr; }
  quint16 Port() const { return m_port; }

  // A race shown among the races of the day whatever its date: the race the
  // finish-entry window has chosen (0: none). Any thread.
  void SetFeaturedRace(long long idGara) { m_featured->store(idGara); }

  // Checks the time limits at once, in the server's thread, and returns
  // when it is done (tests move their clock, then call this). Nothing
  // happens when not running.
  void CheckTimeLimits();

 private:
  std::string m_programDir;
  const Clock& m_clock;
  Limits m_limits;
  const ElapsedClock& m_elapsed;
  std::shared_ptr<std::atomic<long long>> m_featured;
  std::unique_ptr<QThread> m_thread;
  QObject* m_threadContext = nullptr;  // lives in m_thread
  HttpWorker* m_worker = nullptr;      // lives in m_thread
  quint16 m_port = 0;
};

}  // namespace cm::live
