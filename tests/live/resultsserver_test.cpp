// The results server over real sockets on 127.0.0.1: what it answers, what
// it refuses, clients that misbehave, and the settings it reads.

#include "live/resultsserver.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QThread>
#include <chrono>
#include <thread>

#include "archive/clock.h"
#include "archive/settings.h"
#include "live/qrcode.h"
#include "tests/results/finishfolder.h"

namespace cm::live {
namespace {

using test::FinishFolder;

struct Reply {
  int status = 0;  // 0: no answer
  QByteArray head;
  QByteArray body;
  QByteArray Header(const QByteArray& name) const {
    for (const QByteArray& line : head.split('\n')) {
      const int colon = line.indexOf(':');
      if (colon > 0 && line.left(colon).trimmed().toLower() == name.toLower()) return line.mid(colon + 1).trimmed();
    }
    return {};
  }
};

// Reads one answer from socket (headers, then Content-Length bytes), waiting
// at most timeoutMs in all.
Reply ReadReply(QTcpSocket& socket, int timeoutMs = 3000) {
  Reply r;
  QByteArray data;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  int headerEnd = -1;
  qint64 length = -1;
  while (std::chrono::steady_clock::now() < until) {
    if (headerEnd < 0 && (headerEnd = data.indexOf("\r\n\r\n")) >= 0) {
      r.head = data.left(headerEnd);
      const QList<QByteArray> first = r.head.split(' ');
      if (first.size() > 1) r.status = first[1].toInt();
      length = r.Header("Content-Length").toLongLong();
    }
    if (headerEnd >= 0 && data.size() - headerEnd - 4 >= length) {
      r.body = data.mid(headerEnd + 4, length);
      return r;
    }
    if (socket.state() != QAbstractSocket::ConnectedState && socket.bytesAvailable() == 0) break;
    if (socket.waitForReadyRead(50)) data += socket.readAll();
  }
  r.status = 0;
  return r;
}

// A connection to the server from `from`, one of the loopback addresses
// (127.0.0.1 ... 127.255.255.254): clients of different addresses.
std::unique_ptr<QTcpSocket> Connect(quint16 port, const char* from = "127.0.0.1") {
  auto socket = std::make_unique<QTcpSocket>();
  if (!socket->bind(QHostAddress(QString::fromLatin1(from)), 0)) return nullptr;
  socket->connectToHost(QHostAddress::LocalHost, port);
  if (!socket->waitForConnected(2000)) return nullptr;
  return socket;
}

QByteArray GetLine(const QByteArray& path, const QByteArray& extra = {}) {
  return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra + "\r\n";
}

Reply Request(quint16 port, const QByteArray& method, const QByteArray& path) {
  QTcpSocket socket;
  socket.connectToHost(QHostAddress::LocalHost, port);
  if (!socket.waitForConnected(2000)) return {};
  socket.write(method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  socket.waitForBytesWritten(2000);
  return ReadReply(socket);
}

Reply Get(quint16 port, const QByteArray& path) { return Request(port, "GET", path); }

// Waits, in short steps, until the socket is closed by the other side.
bool ClosedWithin(QTcpSocket& socket, int ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < until) {
    if (socket.state() == QAbstractSocket::UnconnectedState) return true;
    socket.waitForReadyRead(20);
    socket.readAll();
  }
  return socket.state() == QAbstractSocket::UnconnectedState;
}

class ResultsServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    f.AddRace(10, "Giro del Lago");
    f.Add("Trofei", {{"ID_TROFEO", Value(3)}, {"TROFEO", Value("Trofeo dei Laghi")}});
    AddArrival(1, "Rossi Mario");
  }

  void AddArrival(long long ord, const std::string& name) {
    Archive other;
    Dataset arrivi(other, f.Table("Arrivi"));
    ASSERT_TRUE(arrivi.Open().ok());
    ArrivalRecord r;
    r.idGara = 10;
    r.idTrofeo = 3;
    r.idAtleta = ord;
    r.nomeAtlet = name;
    r.sesso = "M";
    r.ordArrivo = ord;
    r.ordArrU = ord;
    r.iscritto = true;
    r.punteggio = 100;
    ASSERT_TRUE(WriteArrivalRecord(arrivi, r).ok());
  }

  std::unique_ptr<ResultsServer> StartServer(ResultsServer::Limits limits = {}) {
    auto server = std::make_unique<ResultsServer>(f.dir.path(), clock, limits, elapsed);
    Status st = server->Start(QHostAddress::LocalHost, 0);
    EXPECT_TRUE(st.ok()) << st.message();
    EXPECT_NE(server->Port(), 0);
    return server;
  }

  FinishFolder f;
  FixedClock clock{Date{2026, 5, 17}, "10:00:00"};
  // The server's time limits and the feeds' age run on this clock only.
  ManualElapsedClock elapsed;
};

TEST_F(ResultsServerTest, AnswersItsPagesAndFeedsAndNothingElse) {
  auto server = StartServer();
  const quint16 port = server->Port();
  struct Case {
    const char* path;
    int status;
    const char* type;  // the beginning of Content-Type
  } cases[] = {
      {"/", 200, "text/html"},
      {"/gara/10", 200, "text/html"},
      {"/classifica/3", 200, "text/html"},
      {"/schermo", 200, "text/html"},
      {"/schermo/10", 200, "text/html"},
      {"/app.js", 200, "text/javascript"},
      {"/style.css", 200, "text/css"},
      {"/schermo.css", 200, "text/css"},
      {"/dati/gare", 200, "application/json"},
      {"/dati/gara/10", 200, "application/json"},
      {"/dati/classifica/3", 200, "application/json"},
      {"/dati/gara/99", 404, "application/json"},
      {"/dati/classifica/99", 404, "application/json"},
      {"/dati/gara/abc", 404, "text/plain"},
      {"/dati/gara/10/", 404, "text/plain"},
      {"/dati/gara/-1", 404, "text/plain"},
      {"/gara/", 404, "text/plain"},
      {"/schermo/", 404, "text/plain"},
      {"/schermo/abc", 404, "text/plain"},
      {"/schermo.html", 404, "text/plain"},
      {"/index.html", 404, "text/plain"},
      {"/../Archivi/Atleti.dbf", 404, "text/plain"},
      {"/%2e%2e/Archivi/Atleti.dbf", 404, "text/plain"},
      {"/Archivi/Atleti.dbf", 404, "text/plain"},
      {"/Corrimeta.Ini", 404, "text/plain"},
      {"/live/app.js", 404, "text/plain"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const Reply r = Get(port, c.path);
    EXPECT_EQ(r.status, c.status);
    EXPECT_TRUE(r.Header("Content-Type").startsWith(c.type)) << r.Header("Content-Type").toStdString();
    EXPECT_EQ(r.Header("X-Content-Type-Options"), "nosniff");
    EXPECT_TRUE(r.Header("Content-Security-Policy").contains("default-src 'none'"));
    EXPECT_FALSE(r.body.contains("DBF")) << "no table bytes";
  }
  // The feeds hold what the archive holds.
  const QJsonObject race = QJsonDocument::fromJson(Get(port, "/dati/gara/10").body).object();
  EXPECT_EQ(race.value("arrivi").toArray()[0].toObject().value("nome").toString(), "Rossi Mario");
  const QJsonObject today = QJsonDocument::fromJson(Get(port, "/dati/gare").body).object();
  EXPECT_EQ(today.value("gare").toArray()[0].toObject().value("id").toInt(), 10);
  EXPECT_TRUE(Get(port, "/").body.contains("<script src=\"/app.js\"></script>"));
  // The big screen: its own page and style, the same script.
  const QByteArray screen = Get(port, "/schermo/10").body;
  EXPECT_TRUE(screen.contains("<script src=\"/app.js\"></script>"));
  EXPECT_TRUE(screen.contains("/schermo.css"));
  EXPECT_NE(screen, Get(port, "/gara/10").body);
}

TEST_F(ResultsServerTest, TheRaceTheWindowChoseIsToldWithTheRacesOfTheDay) {
  auto server = StartServer();
  auto featured = [&] {
    const QJsonObject day = QJsonDocument::fromJson(Get(server->Port(), "/dati/gare").body).object();
    return day.value("inEvidenza").toInteger(-1);
  };
  EXPECT_EQ(featured(), 0);
  server->SetFeaturedRace(10);
  elapsed.Advance(kFeedMaxAgeMs);  // past the age of the feed built before
  EXPECT_EQ(featured(), 10);
}

TEST_F(ResultsServerTest, OnlyGetIsAnswered) {
  auto server = StartServer();
  for (const char* method : {"POST", "PUT", "DELETE", "HEAD", "OPTIONS", "PATCH"}) {
    SCOPED_TRACE(method);
    const Reply r = Request(server->Port(), method, "/dati/gara/10");
    EXPECT_EQ(r.status, 405);
  }
  EXPECT_EQ(Get(server->Port(), "/dati/gara/10").status, 200);
}

TEST_F(ResultsServerTest, AnArrivalWrittenElsewhereReachesTheFeedAtItsMaxAge) {
  auto server = StartServer();
  auto arrivals = [&] {
    return QJsonDocument::fromJson(Get(server->Port(), "/dati/gara/10").body).object().value("arrivi").toArray().size();
  };
  ASSERT_EQ(arrivals(), 1);
  AddArrival(2, "Neri Paolo");
  // However many phones ask, the feed is built at most every kFeedMaxAgeMs:
  // until then they are given the one built...
  elapsed.Advance(kFeedMaxAgeMs - 1);
  EXPECT_EQ(arrivals(), 1);
  // ...and at that age it is built again, with what the archive holds now.
  elapsed.Advance(1);
  EXPECT_EQ(arrivals(), 2);
}

// The answers on one connection, one after another: what is read beyond
// one answer is kept for the next.
class Replies {
 public:
  explicit Replies(QTcpSocket& socket) : m_socket(socket) {}
  Reply Next() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
      const qsizetype end = m_data.indexOf("\r\n\r\n");
      if (end >= 0) {
        Reply r;
        r.head = m_data.left(end);
        const QList<QByteArray> first = r.head.split(' ');
        const qint64 length = r.Header("Content-Length").toLongLong();
        if (m_data.size() - end - 4 >= length) {
          r.status = first.size() > 1 ? first[1].toInt() : 0;
          r.body = m_data.mid(end + 4, length);
          m_data.remove(0, end + 4 + length);
          return r;
        }
      }
      if (std::chrono::steady_clock::now() >= until) return {};
      if (m_socket.state() != QAbstractSocket::ConnectedState && m_socket.bytesAvailable() == 0) return {};
      if (m_socket.waitForReadyRead(50)) m_data += m_socket.readAll();
    }
  }

 private:
  QTcpSocket& m_socket;
  QByteArray m_data;
};

// Status lines of the answers in data, in their order.
std::vector<int> Statuses(const QByteArray& data) {
  std::vector<int> out;
  for (qsizetype at = data.indexOf("HTTP/1.1 "); at >= 0; at = data.indexOf("HTTP/1.1 ", at + 1))
    out.push_back(data.mid(at + 9, 3).toInt());
  return out;
}

// Reads until the server closes the connection (or, a failure, 5 s pass).
QByteArray ReadToClose(QTcpSocket& socket) {
  QByteArray data;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (socket.state() == QAbstractSocket::ConnectedState && std::chrono::steady_clock::now() < until) {
    socket.waitForReadyRead(50);
    data += socket.readAll();
  }
  return data + socket.readAll();
}

TEST_F(ResultsServerTest, RequestsSentTogetherAreAnsweredInTheirOrderAndCloseEndsTheConnection) {
  auto server = StartServer();
  const quint16 port = server->Port();

  // A thousand requests in one write, answered one by one in their order.
  const QByteArray paths[] = {"/dati/gara/10", "/app.js", "/nessuna", "/dati/gara/99"};
  const int statuses[] = {200, 200, 404, 404};
  const QByteArray types[] = {"application/json", "text/javascript", "text/plain", "application/json"};
  QByteArray many;
  for (int i = 0; i < 1000; ++i) many += GetLine(paths[i % 4]);
  auto socket = Connect(port);
  ASSERT_NE(socket, nullptr);
  socket->write(many);
  Replies replies(*socket);
  for (int i = 0; i < 1000; ++i) {
    const Reply r = replies.Next();
    ASSERT_EQ(r.status, statuses[i % 4]) << "answer " << i;
    ASSERT_TRUE(r.Header("Content-Type").startsWith(types[i % 4])) << "answer " << i;
  }
  // Still open, and the next request is served on it.
  socket->write(GetLine("/style.css"));
  EXPECT_EQ(replies.Next().status, 200);

  // What ends a connection: the answer comes, then the close; what followed
  // the last answered request is not answered.
  struct Case {
    const char* what;
    QByteArray bytes;
    std::vector<int> answers;
  } cases[] = {
      {"Connection: close", GetLine("/app.js") + GetLine("/dati/gare", "Connection: close\r\n") + GetLine("/app.js"),
       {200, 200}},
      {"close among other tokens, any case", GetLine("/app.js", "Connection: Keep-Alive, CLOSE\r\n"), {200}},
      {"HTTP/1.0 without keep-alive", "GET /app.js HTTP/1.0\r\n\r\n" + GetLine("/app.js"), {200}},
      {"a line that is no request", GetLine("/app.js") + "NON HTTP\r\n\r\n" + GetLine("/app.js"), {200, 400}},
      {"a folded header line", "GET /app.js HTTP/1.1\r\nHost: a\r\n b\r\n\r\n", {400}},
      {"another HTTP version", "GET /app.js HTTP/2.0\r\n\r\n", {505}},
      {"a request with a body, not read", "POST /dati/gare HTTP/1.1\r\nContent-Length: 4\r\n\r\nabcd" + GetLine("/app.js"),
       {405}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto s = Connect(port);
    ASSERT_NE(s, nullptr);
    s->write(c.bytes);
    const QByteArray data = ReadToClose(*s);
    EXPECT_EQ(s->state(), QAbstractSocket::UnconnectedState);
    EXPECT_EQ(Statuses(data), c.answers) << data.left(400).toStdString();
    EXPECT_TRUE(data.contains("Connection: close\r\n"));
  }
  // HTTP/1.0 asking to keep alive is kept.
  auto kept = Connect(port);
  ASSERT_NE(kept, nullptr);
  for (int i = 0; i < 2; ++i) {
    kept->write("GET /app.js HTTP/1.0\r\nConnection: keep-alive\r\n\r\n");
    const Reply r = ReadReply(*kept);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.Header("Connection"), "keep-alive");
  }
}

// Slow clients: 16 connections of one laptop trickling a byte now and then,
// and one that says nothing. A request must arrive whole within requestMs of
// the connection, whatever trickles in: then each is answered 408 and closed,
// while the phones are served all along. An idle connection goes after
// idleMs.
TEST_F(ResultsServerTest, SlowClientsAreCutOffInTimeAndPhonesServedMeanwhile) {
  ResultsServer::Limits limits;
  limits.requestMs = 5000;
  limits.idleMs = 15000;
  limits.maxPerAddress = 32;
  auto server = StartServer(limits);
  const quint16 port = server->Port();

  std::vector<std::unique_ptr<QTcpSocket>> slow;
  for (int i = 0; i < 16; ++i) {
    slow.push_back(Connect(port, "127.0.0.2"));
    ASSERT_NE(slow.back(), nullptr);
    slow.back()->write("GET /dati/gare HTTP/1.1\r\nHo");
    slow.back()->flush();
  }
  auto silent = Connect(port, "127.0.0.2");
  ASSERT_NE(silent, nullptr);
  // A phone on keep-alive; its answer also tells that the server has taken
  // in the connections made before it.
  auto phone = Connect(port, "127.0.0.3");
  ASSERT_NE(phone, nullptr);
  phone->write(GetLine("/dati/gara/10"));
  ASSERT_EQ(ReadReply(*phone).status, 200);

  // A byte every 4 s keeps nothing open past the bound.
  elapsed.Advance(4000);
  server->CheckTimeLimits();
  for (auto& s : slow) {
    s->write("s");
    s->flush();
  }
  phone->write(GetLine("/dati/gara/10"));
  EXPECT_EQ(ReadReply(*phone).status, 200);
  elapsed.Advance(1000);
  server->CheckTimeLimits();
  for (auto& s : slow) {
    const QByteArray data = ReadToClose(*s);
    EXPECT_EQ(Statuses(data), std::vector<int>{408});
    EXPECT_EQ(s->state(), QAbstractSocket::UnconnectedState);
  }
  EXPECT_EQ(Statuses(ReadToClose(*silent)), std::vector<int>{408});
  // The phone, idle for 1 s only, is served on its connection, then on a new one.
  phone->write(GetLine("/dati/gara/10"));
  EXPECT_EQ(ReadReply(*phone).status, 200);
  auto another = Connect(port, "127.0.0.4");
  ASSERT_NE(another, nullptr);
  another->write(GetLine("/dati/gare"));
  EXPECT_EQ(ReadReply(*another).status, 200);

  // Idle for idleMs: closed without a word.
  elapsed.Advance(limits.idleMs);
  server->CheckTimeLimits();
  EXPECT_TRUE(ReadToClose(*phone).isEmpty());
  EXPECT_EQ(phone->state(), QAbstractSocket::UnconnectedState);
}

// One address holds at most maxPerAddress connections: a new one beyond is
// told 503 and closed at once, others are served, and a connection closed
// leaves its place.
TEST_F(ResultsServerTest, OneClientAddressCannotTakeEveryConnection) {
  ResultsServer::Limits limits;
  limits.maxPerAddress = 4;
  auto server = StartServer(limits);
  const quint16 port = server->Port();
  std::vector<std::unique_ptr<QTcpSocket>> held;
  for (int i = 0; i < limits.maxPerAddress; ++i) {
    held.push_back(Connect(port, "127.0.0.2"));
    ASSERT_NE(held.back(), nullptr);
    held.back()->write(GetLine("/dati/gare"));
    ASSERT_EQ(ReadReply(*held.back()).status, 200);
  }
  auto beyond = Connect(port, "127.0.0.2");
  ASSERT_NE(beyond, nullptr);
  beyond->write(GetLine("/dati/gare"));
  const QByteArray refusal = ReadToClose(*beyond);
  EXPECT_EQ(Statuses(refusal), std::vector<int>{503});
  EXPECT_EQ(beyond->state(), QAbstractSocket::UnconnectedState);

  auto other = Connect(port, "127.0.0.3");
  ASSERT_NE(other, nullptr);
  other->write(GetLine("/dati/gare"));
  EXPECT_EQ(ReadReply(*other).status, 200);

  held.front()->write(GetLine("/dati/gare", "Connection: close\r\n"));
  EXPECT_EQ(Statuses(ReadToClose(*held.front())), std::vector<int>{200});
  auto again = Connect(port, "127.0.0.2");
  ASSERT_NE(again, nullptr);
  again->write(GetLine("/dati/gare"));
  EXPECT_EQ(ReadReply(*again).status, 200);
}

// At maxConnections a new client still gets in: the connection that has
// waited longest for its request goes first, then the longest idle.
TEST_F(ResultsServerTest, AtTheLimitANewClientGetsTheRoomOfTheLongestWaiting) {
  ResultsServer::Limits limits;
  limits.maxConnections = 4;
  auto server = StartServer(limits);
  const quint16 port = server->Port();
  auto trickling = Connect(port, "127.0.0.2");
  ASSERT_NE(trickling, nullptr);
  trickling->write("GET /dati/gare HTTP/1.1\r\n");
  trickling->flush();
  std::vector<std::unique_ptr<QTcpSocket>> phones;
  for (const char* from : {"127.0.0.3", "127.0.0.4", "127.0.0.5"}) {
    phones.push_back(Connect(port, from));
    ASSERT_NE(phones.back(), nullptr);
    elapsed.Advance(10);
    phones.back()->write(GetLine("/dati/gare"));
    ASSERT_EQ(ReadReply(*phones.back()).status, 200);
  }
  auto late = Connect(port, "127.0.0.6");
  ASSERT_NE(late, nullptr);
  late->write(GetLine("/dati/gare"));
  EXPECT_EQ(ReadReply(*late).status, 200);
  EXPECT_TRUE(ReadToClose(*trickling).isEmpty());
  EXPECT_EQ(trickling->state(), QAbstractSocket::UnconnectedState);
  // Full again: the phone idle longest gives way.
  auto later = Connect(port, "127.0.0.7");
  ASSERT_NE(later, nullptr);
  later->write(GetLine("/dati/gare"));
  EXPECT_EQ(ReadReply(*later).status, 200);
  EXPECT_EQ(ReadToClose(*phones[0]), QByteArray());
  for (size_t i = 1; i < phones.size(); ++i) {
    phones[i]->write(GetLine("/dati/gare"));
    EXPECT_EQ(ReadReply(*phones[i]).status, 200) << i;
  }
}

// A head larger than maxRequestBytes is refused (431) and its connection
// closed unread; the others are served. (The client, still writing, may be
// reset before it reads the refusal: only "no page" is certain.)
TEST_F(ResultsServerTest, AHugeRequestIsRefusedAndClosed) {
  auto server = StartServer();
  const quint16 port = server->Port();
  auto big = Connect(port);
  ASSERT_NE(big, nullptr);
  big->write("GET /dati/gare HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Grande: ");
  const QByteArray chunk(256 * 1024, 'a');
  for (int i = 0; i < 40 && big->state() == QAbstractSocket::ConnectedState; ++i) {
    big->write(chunk);
    big->waitForBytesWritten(500);
  }
  if (big->state() == QAbstractSocket::ConnectedState) big->write("\r\n\r\n");
  const std::vector<int> answers = Statuses(ReadToClose(*big));
  EXPECT_TRUE(answers.empty() || answers == std::vector<int>{431});
  EXPECT_EQ(big->state(), QAbstractSocket::UnconnectedState);
  EXPECT_EQ(Get(port, "/dati/gare").status, 200);
}

TEST_F(ResultsServerTest, KeepAliveServesManyRequestsOnOneConnection) {
  auto server = StartServer();
  QTcpSocket socket;
  socket.connectToHost(QHostAddress::LocalHost, server->Port());
  ASSERT_TRUE(socket.waitForConnected(2000));
  for (int i = 0; i < 5; ++i) {
    socket.write("GET /dati/gara/10 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    ASSERT_EQ(ReadReply(socket).status, 200) << i;
  }
}

TEST_F(ResultsServerTest, StartFailsOnATakenPortOrAMissingArchiveAndStopFreesThePort) {
  auto first = StartServer();
  ResultsServer second(f.dir.path(), clock);
  Status st = second.Start(QHostAddress::LocalHost, first->Port());
  EXPECT_FALSE(st.ok());
  EXPECT_FALSE(second.IsRunning());
  EXPECT_EQ(Get(first->Port(), "/dati/gare").status, 200);

  test::TempDir empty;
  ResultsServer nowhere(empty.path(), clock);
  st = nowhere.Start(QHostAddress::LocalHost, 0);
  EXPECT_FALSE(st.ok());
  EXPECT_NE(st.message().find("ElencoGare"), std::string::npos) << st.message();

  const quint16 port = first->Port();
  first->Stop();
  EXPECT_FALSE(first->IsRunning());
  EXPECT_EQ(Get(port, "/").status, 0);
  // Started again on the same port.
  ASSERT_TRUE(first->Start(QHostAddress::LocalHost, port).ok());
  EXPECT_EQ(Get(port, "/").status, 200);
}

TEST(LiveSettingsTest, PortFromTheSettingsFile) {
  test::TempDir dir;
  const std::string ini = dir / "Corrimeta.Ini";
  EXPECT_EQ(ConfiguredPort(ini), 8080);  // no file
  struct Case {
    const char* value;
    quint16 want;
  } cases[] = {{"9000", 9000}, {"80", 80}, {"65535", 65535}, {"0", 8080}, {"65536", 8080}, {"abc", 8080}, {"", 8080}};
  for (const Case& c : cases) {
    ASSERT_TRUE(Settings(ini).WriteText("Settaggi", kPortKey, c.value).ok());
    EXPECT_EQ(ConfiguredPort(ini), c.want) << c.value;
  }
}

TEST(LiveSettingsTest, TheAddressAPhoneTypes) {
  const QHostAddress lan(QStringLiteral("192.168.1.20"));
  const QHostAddress other(QStringLiteral("10.0.0.7"));
  const QHostAddress linkLocal(QStringLiteral("169.254.3.4"));
  const QHostAddress v6(QStringLiteral("fe80::1"));
  const QHostAddress loop(QHostAddress::LocalHost);
  EXPECT_EQ(PreferredAddress({loop, v6, lan, other}), lan);
  EXPECT_EQ(PreferredAddress({linkLocal, other}), other);
  EXPECT_EQ(PreferredAddress({loop, linkLocal}), linkLocal);
  EXPECT_EQ(PreferredAddress({loop, v6}), loop);
  EXPECT_EQ(PreferredAddress({}), loop);
  EXPECT_EQ(AddressText(lan, 8080), "http://192.168.1.20:8080/");
  EXPECT_EQ(AddressText(lan, 80), "http://192.168.1.20/");
}

TEST(LiveQrTest, TheAddressReadsBackFromItsPicture) {
  const QString address = QStringLiteral("http://192.168.1.20:8080/");
  const QImage image = QrImage(address, 6);
  ASSERT_FALSE(image.isNull());
  const QrSymbol symbol = EncodeQr(address);
  EXPECT_EQ(image.width(), (symbol.side + 8) * 6);
  test::TempDir dir;
  const std::string png = dir / "qr.png";
  ASSERT_TRUE(image.save(QString::fromStdString(png)));
  // An independent reader: zbarimg.
  std::string out;
  FILE* p = popen(("zbarimg --quiet --raw " + png).c_str(), "r");
  ASSERT_NE(p, nullptr);
  char buf[256];
  while (fgets(buf, sizeof buf, p)) out += buf;
  EXPECT_EQ(pclose(p), 0);
  EXPECT_EQ(out, address.toStdString() + "\n");
  EXPECT_TRUE(QrImage(QString(), 6).isNull());
}

}  // namespace
}  // namespace cm::live
