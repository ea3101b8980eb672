// SPDX-License-Identifier: GPL-3.0-or-later
// The update check against a server on 127.0.0.1: newer files are checked and put in
// place with a backup; a 404, an oversized file, a wrong firmware file and a bad
// certificate are refused and leave the local files alone.
#include "sim/firmware_files.h"
// Qt after the simulator's headers (its "slots" member meets Qt's keyword).
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <QLabel>
#include <QPushButton>

#include "engine/update_check.h"
#include "link/adapter_firmware.h"
#include "tests/e2e/process.h"
#include "tests/support/local_http_server.h"
#include "tests/ui/ui_support.h"
#include "ui/info_tab.h"
#include "ui/options_tab.h"

namespace quern::test {
namespace {

std::string FileText(const std::vector<std::string>& lines) {
  std::string t;
  for (const auto& l : lines) t += l + "\r\n";
  return t;
}

std::string TauBytes(const std::filesystem::path& scratch, std::vector<std::uint8_t> versions) {
  sim::WriteSimAdapterFirmware(scratch, versions);
  return ReadText(scratch);
}

class UpdateCheck : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    std::filesystem::create_directories(home / "fw");
    sim::WriteLoggerFirmwareFile(home / "fw" / "KVR3.txt", {52, 1, 40}, "local");
    sim::WriteLoggerFirmwareFile(home / "fw" / "KVR.txt", {52, 1, 40}, "local");
    sim::WriteSimAdapterFirmware(home / "fw" / "quern.tau", std::vector<std::uint8_t>{0x25});
    server.Set("/quern/update/KVR3.txt", {200, FileText(sim::LoggerFirmwareLines({52, 1, 60}, "web"))});
    server.Set("/quern/update/KVR.txt", {200, FileText(sim::LoggerFirmwareLines({52, 1, 40}, "web"))});
    server.Set("/quern/update/quern.tau", {200, TauBytes(home / "scratch.tau", {0x25, 0x26})});
    server.Set("/quern/update/proj2.INF", {200, "Version=99.0.0\r\nUrl=https://quern.example/download\r\n"});
  }
  TUpdateReport Run() {
    TUpdateRequest rq;
    rq.host = server.Url();
    rq.home = home;
    rq.loggerFiles = {"fw/KVR3.txt", "fw\\KVR.txt"};
    rq.programVersion = "0.1.0";
    rq.http.caFile = LocalHttpServer::CaFile();
    return CheckUpdates(rq);
  }
  bool Said(const TUpdateReport& r, const std::string& part) {
    for (const auto& l : r.lines)
      if (l.find(part) != std::string::npos) return true;
    return false;
  }
  LocalHttpServer server;
};

TEST_F(UpdateCheck, NewerFilesReplaceTheOldOnesWhichStayAsBackups) {
  const std::string oldKvr3 = ReadText(home / "fw" / "KVR3.txt");
  const std::string oldKvr = ReadText(home / "fw" / "KVR.txt");
  const TUpdateReport r = Run();
  EXPECT_TRUE(r.ok);
  EXPECT_TRUE(r.jxaFetched);
  EXPECT_TRUE(Said(r, "Upgraded KVR3.txt to 1.60"));
  EXPECT_TRUE(Said(r, "is actual"));  // equal version: not downloaded over the local file
  EXPECT_TRUE(Said(r, "Upgraded to $D1.$26"));
  EXPECT_NE(ReadText(home / "fw" / "KVR3.txt"), oldKvr3);
  EXPECT_EQ(ReadText(home / "fw" / "KVR3.txt.bak"), oldKvr3);
  EXPECT_EQ(ReadText(home / "fw" / "KVR.txt"), oldKvr);
  EXPECT_TRUE(std::filesystem::exists(home / "fw" / "quern.tau.bak"));
  EXPECT_EQ(r.newerProgram, "99.0.0");
  EXPECT_EQ(r.programUrl, "https://quern.example/download");
}

TEST_F(UpdateCheck, BadAnswersAreRefused) {
  struct Case {
    const char* name;
    LocalHttpServer::Answer answer;
    const char* said;
  };
  const Case cases[] = {
      {"404", {404, "gone"}, "the server answered 404"},
      {"oversized", {200, std::string(5 * 1024 * 1024, 'x')}, "larger than"},
      {"not firmware", {200, "<html>hello</html>\r\n"}, "Refused KVR3.txt"},
      {"no restart line", {200, "%TUP*52.01.60;web\r\n:10000000\r\n"}, "Refused KVR3.txt"},
      {"other hardware", {200, FileText(sim::LoggerFirmwareLines({99, 1, 60}, "web"))}, "hardware 99 instead of 52"},
      {"special build", {200, FileText(sim::LoggerFirmwareLines({52, 9, 99}, "web"))}, "special build"},
      {"bad check sum", {200, "%TUP*52.01.60;web\r\n:0100000041BF\r\n%!TUP*52.01.60\r\n"}, "check sum"},
  };
  const std::string before = ReadText(home / "fw" / "KVR3.txt");
  for (const Case& c : cases) {
    server.Set("/quern/update/KVR3.txt", c.answer);
    const TUpdateReport r = Run();
    EXPECT_FALSE(r.ok) << c.name;
    EXPECT_TRUE(Said(r, c.said)) << c.name << ": " << (r.lines.empty() ? "" : r.lines.back());
    EXPECT_EQ(ReadText(home / "fw" / "KVR3.txt"), before) << c.name;
    EXPECT_FALSE(std::filesystem::exists(home / "fw" / "KVR3.txt.bak")) << c.name;
  }
  // An adapter firmware file that cannot be shown whole never replaces the local one.
  server.Set("/quern/update/KVR3.txt", {200, FileText(sim::LoggerFirmwareLines({52, 1, 40}, "web"))});
  const std::string newer = TauBytes(home / "scratch.tau", {0x26});
  // 52 of the 96 records: a cut on a record boundary deciphers and reads cleanly.
  const std::string cut = newer.substr(0, kAdapterFwHeaderSize + 52 * kAdapterFwRecordSize);
  LocalHttpServer::Answer undeclared(200, cut);
  undeclared.declareLength = false;
  LocalHttpServer::Answer overDeclared(200, cut);
  overDeclared.declared = newer.size();
  const struct {
    const char* name;
    LocalHttpServer::Answer answer;
    const char* said;
  } tauCases[] = {
      {"garbage", {200, "garbage that deciphers to nothing useful"}, "Refused quern.tau"},
      {"no declared length", undeclared, "did not declare the length"},
      {"shorter than declared", overDeclared, "Cannot download quern.tau"},
      {"cut on a record boundary", {200, cut}, "is not whole"},
  };
  const std::string tau = ReadText(home / "fw" / "quern.tau");
  for (const auto& c : tauCases) {
    server.Set("/quern/update/quern.tau", c.answer);
    const TUpdateReport r = Run();
    EXPECT_FALSE(r.ok) << c.name;
    EXPECT_TRUE(Said(r, c.said)) << c.name << ": " << (r.lines.empty() ? "" : r.lines.back());
    EXPECT_FALSE(Said(r, "Upgraded to")) << c.name;
    EXPECT_EQ(ReadText(home / "fw" / "quern.tau"), tau) << c.name;
  }
  // Names from a setting that are not plain file names are never fetched.
  TUpdateRequest rq;
  rq.host = server.Url();
  rq.home = home;
  rq.loggerFiles = {"fw/.."};
  EXPECT_FALSE(CheckUpdates(rq).ok);
}

// A local special build or a file for other hardware is no version to compare with: it
// does not make every later web file "current".
TEST_F(UpdateCheck, AnUnusableLocalFileIsReplaced) {
  sim::WriteLoggerFirmwareFile(home / "fw" / "KVR3.txt", {52, 9, 99}, "special");
  const TUpdateReport r = Run();
  EXPECT_TRUE(r.ok);
  EXPECT_TRUE(Said(r, "Upgraded KVR3.txt to 1.60"));
}

// The update host: https only, or the http:// host that PrivateUpdateHost names (with a
// warning each time); the message names the key the host came from.
TEST_F(UpdateCheck, PlainHttpOnlyForTheNamedPrivateHost) {
  LocalHttpServer plain(LocalHttpServer::Scheme::http);
  plain.Set("/quern/update/KVR3.txt", {200, FileText(sim::LoggerFirmwareLines({52, 1, 40}, "web"))});
  plain.Set("/quern/update/KVR.txt", {200, FileText(sim::LoggerFirmwareLines({52, 1, 40}, "web"))});
  plain.Set("/quern/update/quern.tau", {200, TauBytes(home / "scratch.tau", {0x25})});
  const struct {
    const char* name;
    std::string host;
    bool china;
    std::string privateHost;
    bool ok;
    const char* said;
  } cases[] = {
      {"http refused", plain.Url(), false, "", false, "only https://"},
      {"another private host", plain.Url(), false, "http://127.0.0.1:1", false, "(UpdateHost in quern.ini) is refused"},
      {"the private host", plain.Url(), false, plain.Url(), true, "without encryption"},
      {"ftp refused", "ftp://127.0.0.1", false, "ftp://127.0.0.1", false, "only https://"},
      {"no China host", "", true, "", false, "No update host is set (UpdateHostChina in quern.ini)"},
      {"China host over http", plain.Url(), true, "", false, "(UpdateHostChina in quern.ini) is refused"},
  };
  for (const auto& c : cases) {
    const std::size_t before = plain.Requests().size();
    TUpdateRequest rq;
    rq.host = c.host;
    rq.china = c.china;
    rq.privateHost = c.privateHost;
    rq.home = home;
    rq.loggerFiles = {"fw/KVR3.txt", "fw/KVR.txt"};
    rq.programVersion = "0.1.0";
    const TUpdateReport r = CheckUpdates(rq);
    EXPECT_EQ(r.ok, c.ok) << c.name;
    EXPECT_TRUE(Said(r, c.said)) << c.name << ": " << (r.lines.empty() ? "" : r.lines.front());
    if (!c.ok) {
      EXPECT_EQ(plain.Requests().size(), before) << c.name;
    }
  }
}

TEST(UpdateDescription, VersionsCompareWithoutOverflow) {
  const struct {
    const char* a;
    const char* b;
    int order;
  } cases[] = {
      {"0.10.2", "0.9", 1},
      {"1.0", "1.0.0", 0},
      {"1.02", "1.2", 0},
      {"99999999999999999999999999.1", "1.0", 1},
      {"99999999999999999999999999.1", "99999999999999999999999999.2", -1},
      {"100000000000000000000", "99999999999999999999", 1},
      {"", "0", 0},
      {"2", "10", -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CompareVersions(c.a, c.b), c.order) << c.a << " vs " << c.b;
    EXPECT_EQ(CompareVersions(c.b, c.a), -c.order) << c.b << " vs " << c.a;
  }
  // Only an https address without markup is kept.
  const struct {
    const char* text;
    const char* version;
    const char* url;
  } descriptions[] = {
      {"Version=2.0\r\nUrl=https://quern.example/get\r\n", "2.0", "https://quern.example/get"},
      {"Url=file:///etc/passwd\nVersion=2.0", "2.0", ""},
      {"Version=2.0\nUrl=https://x/\"><img src=x>", "2.0", ""},
      {"Version=2.0\nUrl=https://x/a b", "2.0", ""},
      {"Version=<b>2</b>\n", "<b>2</b>", ""},
  };
  for (const auto& d : descriptions) {
    const TUpdateDescription got = ParseUpdateDescription(d.text);
    EXPECT_EQ(got.version, d.version) << d.text;
    EXPECT_EQ(got.url, d.url) << d.text;
  }
}

int FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

TEST_F(UpdateCheck, HttpsChecksTheCertificate) {
  const std::string cert = (home / "cert.pem").string(), key = (home / "key.pem").string();
  {
    Process gen({"/usr/bin/openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert, "-days",
                 "1", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
    ASSERT_EQ(gen.Wait(std::chrono::seconds(60)), 0);
  }
  const int port = FreePort();
  Process tls({"/usr/bin/openssl", "s_server", "-accept", "127.0.0.1:" + std::to_string(port), "-cert", cert, "-key", key,
               "-www", "-quiet"});
  ASSERT_TRUE(tls.Started());
  const std::string url = "https://127.0.0.1:" + std::to_string(port) + "/quern/update/KVR3.txt";
  THttpOptions http;
  http.connectTimeoutSeconds = 5;
  THttpResult r;
  for (int i = 0; i < 50; ++i) {  // until the server listens
    r = HttpFetch(url, http);
    if (r.error.find("onnect") == std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error.find("certificate"), std::string::npos) << r.error;
  // Trusted, the same server gets through to its answer, which declares no length (a cut
  // would look whole): refused.
  http.caFile = cert;
  r = HttpFetch(url, http);
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error.find("did not declare the length"), std::string::npos) << r.error;
  // A server whose certificate an unknown CA signed: refused, then answered with that CA.
  LocalHttpServer own;
  own.SetFile("/quern/update/KVR3.txt", "text");
  THttpOptions plain;
  r = HttpFetch(own.Url() + "/quern/update/KVR3.txt", plain);
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error.find("certificate"), std::string::npos) << r.error;
  plain.caFile = LocalHttpServer::CaFile();
  r = HttpFetch(own.Url() + "/quern/update/KVR3.txt", plain);
  EXPECT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.body, "text");
}

TEST_F(UpdateCheck, TheWindowChecksOffItsThreadAndAnnouncesANewerProgram) {
  WriteIni("[ADAPTER]\r\nUpdateHost=" + server.Url() + "\r\nUpdateCaFile=" + LocalHttpServer::CaFile() + "\r\n");
  ui::MainWindow& w = Open("empty");
  bool finished = false;
  QObject::connect(&w, &ui::MainWindow::UpdateFinished, [&] { finished = true; });
  auto* button = w.Options()->findChild<QPushButton*>("btUpdate");
  ASSERT_NE(button, nullptr);
  button->click();
  ASSERT_TRUE(WaitFor([&] { return finished; }, std::chrono::seconds(60)));
  auto* message = w.Options()->findChild<QLabel*>("labMessage");
  EXPECT_TRUE(message->text().contains("99.0.0")) << message->text().toStdString();
  EXPECT_TRUE(message->text().contains("href=\"https://quern.example/download\""));
  EXPECT_EQ(sim::LoggerFirmwareLines({52, 1, 60}, "web").front(), ReadText(home / "fw" / "KVR3.txt").substr(0, ReadText(home / "fw" / "KVR3.txt").find('\r')));
}

// Texts from a server, a file or a logger are shown as they are: markup in them is text,
// and the only link is the https address of the announcement.
TEST_F(UpdateCheck, OutsideTextsAreShownAsPlainText) {
  const std::string markup = "<b>99.1</b><img src=\"file:///dev/zero\"><a href=\"file:///etc/passwd\">x</a>";
  server.Set("/quern/update/proj2.INF", {200, "Version=99." + markup + "\r\nUrl=https://quern.example/download\r\n"});
  WriteIni("[ADAPTER]\r\nUpdateHost=" + server.Url() + "\r\nUpdateCaFile=" + LocalHttpServer::CaFile() + "\r\n");
  ui::MainWindow& w = Open("empty");
  bool finished = false;
  QObject::connect(&w, &ui::MainWindow::UpdateFinished, [&] { finished = true; });
  w.Options()->findChild<QPushButton*>("btUpdate")->click();
  ASSERT_TRUE(WaitFor([&] { return finished; }, std::chrono::seconds(60)));
  const QString shown = w.Options()->findChild<QLabel*>("labMessage")->text();
  EXPECT_FALSE(shown.contains("<img")) << shown.toStdString();
  EXPECT_FALSE(shown.contains("file:///etc/passwd\"")) << shown.toStdString();
  EXPECT_TRUE(shown.contains("&lt;img src=&quot;file:///dev/zero&quot;&gt;")) << shown.toStdString();
  EXPECT_EQ(shown.count("<a "), 1) << shown.toStdString();
  EXPECT_TRUE(shown.contains("<a href=\"https://quern.example/download\">https://quern.example/download</a>"));
  // Labels that show a logger's or a file's text never read it as markup.
  for (const char* name : {"labMsgSim", "labSerial"}) {
    auto* label = w.Info()->findChild<QLabel*>(name);
    ASSERT_NE(label, nullptr) << name;
    EXPECT_EQ(label->textFormat(), Qt::PlainText) << name;
  }
}

}  // namespace
}  // namespace quern::test
