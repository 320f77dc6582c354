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
    auto server = std::make_unique<ResultsServer>(f.dir.path(), clock, limits);
    Status st = server->Start(QHostAddress::LocalHost, 0);
    EXPECT_TRUE(st.ok()) << st.message();
    EXPECT_NE(server->Port(), 0);
    return server;
  }

  FinishFolder f;
  FixedClock clock{Date{2026, 5, 17}, "10:00:00"};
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
      {"/app.js", 200, "text/javascript"},
      {"/style.css", 200, "text/css"},
      {"/dati/gare", 200, "application/json"},
      {"/dati/gara/10", 200, "application/json"},
      {"/dati/classifica/3", 200, "application/json"},
      {"/dati/gara/99", 404, "application/json"},
      {"/dati/classifica/99", 404, "application/json"},
      {"/dati/gara/abc", 404, "text/plain"},
      {"/dati/gara/10/", 404, "text/plain"},
      {"/dati/gara/-1", 404, "text/plain"},
      {"/gara/", 404, "text/plain"},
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

TEST_F(ResultsServerTest, AnArrivalWrittenElsewhereReachesTheFeedWithinItsMaxAge) {
  auto server = StartServer();
  ASSERT_EQ(QJsonDocument::fromJson(Get(server->Port(), "/dati/gara/10").body).object().value("arrivi").toArray().size(), 1);
  AddArrival(2, "Neri Paolo");
  int seen = 0;
  // Bounded: the feed is built again at most kFeedMaxAgeMs after the last build.
  for (int i = 0; i < 40 && seen < 2; ++i) {
    seen = QJsonDocument::fromJson(Get(server->Port(), "/dati/gara/10").body).object().value("arrivi").toArray().size();
    if (seen < 2) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(seen, 2);
}

TEST_F(ResultsServerTest, MisbehavingClientsAreCutOffAndTheOthersServed) {
  ResultsServer::Limits limits;
  limits.idleMs = 300;
  limits.maxRequestBytes = 64 * 1024;
  limits.maxConnections = 4;
  auto server = StartServer(limits);
  const quint16 port = server->Port();

  // A client that connects and says nothing is closed once idle.
  QTcpSocket silent;
  silent.connectToHost(QHostAddress::LocalHost, port);
  ASSERT_TRUE(silent.waitForConnected(2000));
  EXPECT_EQ(Get(port, "/dati/gare").status, 200);
  EXPECT_TRUE(ClosedWithin(silent, 3000));

  // A 10 MB header is never answered: the connection is closed.
  QTcpSocket big;
  big.connectToHost(QHostAddress::LocalHost, port);
  ASSERT_TRUE(big.waitForConnected(2000));
  big.write("GET /dati/gare HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Grande: ");
  const QByteArray chunk(256 * 1024, 'a');
  for (int i = 0; i < 40 && big.state() == QAbstractSocket::ConnectedState; ++i) {
    big.write(chunk);
    big.waitForBytesWritten(500);
  }
  if (big.state() == QAbstractSocket::ConnectedState) big.write("\r\n\r\n");
  const Reply bigReply = ReadReply(big, 3000);
  EXPECT_NE(bigReply.status, 200);
  EXPECT_TRUE(ClosedWithin(big, 3000));
  EXPECT_EQ(Get(port, "/dati/gare").status, 200);

  // Beyond the limit of connections a new one is closed at once; once the
  // others go, new ones are served again. (The server's thread first sees
  // the close of the connections above.)
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  std::vector<std::unique_ptr<QTcpSocket>> held;
  for (int i = 0; i < limits.maxConnections; ++i) {
    held.push_back(std::make_unique<QTcpSocket>());
    held.back()->connectToHost(QHostAddress::LocalHost, port);
    ASSERT_TRUE(held.back()->waitForConnected(2000));
  }
  // The held sockets are counted once the server's thread has taken them in.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  QTcpSocket extra;
  extra.connectToHost(QHostAddress::LocalHost, port);
  ASSERT_TRUE(extra.waitForConnected(2000));
  extra.write("GET /dati/gare HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  EXPECT_EQ(ReadReply(extra, 1000).status, 0);
  held.clear();
  Reply again;
  for (int i = 0; i < 20 && again.status != 200; ++i) {
    again = Get(port, "/dati/gare");
    if (again.status != 200) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(again.status, 200);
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
