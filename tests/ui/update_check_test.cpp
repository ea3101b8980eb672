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
#include "tests/e2e/process.h"
#include "tests/support/local_http_server.h"
#include "tests/ui/ui_support.h"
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
  // A file that is no adapter firmware never replaces the local one.
  server.Set("/quern/update/KVR3.txt", {200, FileText(sim::LoggerFirmwareLines({52, 1, 40}, "web"))});
  server.Set("/quern/update/quern.tau", {200, "garbage that deciphers to nothing useful"});
  const std::string tau = ReadText(home / "fw" / "quern.tau");
  const TUpdateReport r = Run();
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(Said(r, "Refused quern.tau"));
  EXPECT_EQ(ReadText(home / "fw" / "quern.tau"), tau);
  // Names from a setting that are not plain file names are never fetched.
  TUpdateRequest rq;
  rq.host = server.Url();
  rq.home = home;
  rq.loggerFiles = {"fw/.."};
  EXPECT_FALSE(CheckUpdates(rq).ok);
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
  http.caFile = cert;  // trusted: the same server answers
  r = HttpFetch(url, http);
  EXPECT_TRUE(r.ok) << r.error;
}

TEST_F(UpdateCheck, TheWindowChecksOffItsThreadAndAnnouncesANewerProgram) {
  WriteIni("[ADAPTER]\r\nUpdateHost=" + server.Url() + "\r\n");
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

}  // namespace
}  // namespace quern::test
