#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "engine/firmware_update.h"
#include "tests/engine/download_support.h"

namespace quern::test {
namespace {

RFirmware Version(int fw, int sub) {
  RFirmware v;
  v.Fw = static_cast<std::uint8_t>(fw);
  v.Sub = static_cast<std::uint8_t>(sub);
  return v;
}

TEST(FirmwareRuleTest, VersionTable) {
  struct Case {
    int fileFw, fileSub, loggerFw, loggerSub;
    bool newer;
  };
  const Case cases[] = {
      {1, 40, 1, 35, true},  {1, 40, 1, 39, true}, {1, 41, 1, 35, false}, {1, 45, 1, 35, true},
      {1, 45, 1, 41, false}, {1, 40, 1, 40, false}, {1, 30, 1, 40, false}, {0, 50, 1, 30, false},
      {2, 10, 1, 40, false},  // a higher firmware still needs a higher sub-version
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.fileFw << "." << c.fileSub << " on " << c.loggerFw << "." << c.loggerSub);
    EXPECT_EQ(FirmwareIsNewer(Version(c.fileFw, c.fileSub), Version(c.loggerFw, c.loggerSub)), c.newer);
  }
}

TEST(FirmwareFileTest, ChecksOfTheFileText) {
  struct Case {
    const char* text;
    std::uint8_t hardware;
    bool ok;
  };
  const Case cases[] = {
      {"%TUP*52.01.40;release\r\n:1000\r\n%!TUP*52.01.40\r\n", 0, true},
      {"%TUP*52.01.40;release\n:1000\n%!TUP*52.01.40\n\n", 52, true},
      {"%TUP*52.01.40;release\r\n:1000\r\n%!TUP*52.01.40\r\n", 50, false},  // other hardware
      {"%TUP*52.01.40;release\r\n:1000\r\n", 0, false},                     // cut short
      {"%TUP*52.01.40;release\r\n%!TUP*52.01.40\r\n", 0, false},            // no program lines
      {"%TUP*52.01.40;release\r\n  \r\n\r\n%!TUP*52.01.40\r\n", 0, false},  // only blank lines
      {"%TUP*52.01.40;release\r\n", 0, false},                             // the version line alone
      {"<html>not found</html>\r\n%!TUP*\r\n", 0, false},                   // no version line
      {"", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(CheckFirmwareFileText(c.text, c.hardware).ok, c.ok);
  }
  for (const char* bad : {"", "../KVR97.txt", "fw/KVR97.txt", "a\\b.txt", ".hidden", "c:x"}) {
    EXPECT_FALSE(IsPlainFileName(bad)) << bad;
  }
  EXPECT_TRUE(IsPlainFileName("KVR97.txt"));
}

// The thread's own stop request (a signal, the window closing) ends a logger flash at
// its first step, though the transfer clears the link's stop flag as it begins.
TEST_F(TempHome, StoppedThreadEndsALoggerFlashAtOnce) {
  std::string text = "%TUP*52.01.40;x\r\n";
  for (int i = 0; i < 20; ++i) text += ":10AB\r\n";
  text += "%!TUP*52.01.40\r\n";
  std::ofstream(home / "KVR.txt", std::ios::binary) << text;
  FakeThr thr(home);
  thr.Port().AddReply({0x00, 0x12, 0x34, 0x56, 0x78});  // adapter number
  thr.Port().AddReply({0x55});                          // a logger on the platform
  for (int i = 0; i < 22; ++i) thr.Port().AddReply({0x7F});
  thr.threadTerminated = true;
  EXPECT_FALSE(FlashKVRFirmware(thr, (home / "KVR.txt").string()));
  int lines = 0;
  for (const auto& w : thr.Port().written)
    if (w.size() > 3 && w[1] == 0x55 && w[2] == 0x40) ++lines;
  EXPECT_EQ(lines, 0);
}

// A one-request-at-a-time HTTP server on 127.0.0.1 for the update tests.
class LoopbackServer {
 public:
  std::map<std::string, std::string> files;  // path -> body (200); others 404

  LoopbackServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    ::listen(fd_, 4);
    thread_ = std::thread([this] { Serve(); });
  }
  ~LoopbackServer() {
    stop_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::vector<std::string> requests;

 private:
  void Serve() {
    while (!stop_) {
      const int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      std::string req;
      char buf[1024];
      while (req.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::read(c, buf, sizeof buf);
        if (n <= 0) break;
        req.append(buf, static_cast<std::size_t>(n));
      }
      const std::size_t sp = req.find(' ');
      const std::string path = req.substr(sp + 1, req.find(' ', sp + 1) - sp - 1);
      requests.push_back(path);
      const auto it = files.find(path);
      const std::string body = it != files.end() ? it->second : "missing";
      const std::string head = it != files.end() ? "200 OK" : "404 Not Found";
      const std::string out = "HTTP/1.1 " + head + "\r\nContent-Length: " + std::to_string(body.size()) +
                              "\r\nConnection: close\r\n\r\n" + body;
      ssize_t sent = ::write(c, out.data(), out.size());
      (void)sent;
      ::close(c);
    }
  }
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class FirmwareDownloadTest : public TempHome {
 protected:
  std::string Local() {
    std::ifstream in(home / "fw" / "KVR97.txt", std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

TEST_F(FirmwareDownloadTest, ReplacesTheLocalFileOnlyWithAUsableOne) {
  const std::string old = "%TUP*52.01.30;old\r\n%!TUP*52.01.30\r\n";
  const std::string good = "%TUP*52.01.40;new build\n:10000000\n%!TUP*52.01.40\n";
  struct Case {
    const char* name;
    const char* served;  // nullptr: not on the server
    const char* setting;
    bool replaced;
  };
  const Case cases[] = {
      {"good file", good.c_str(), "fw/KVR97.txt", true},
      {"not on the server", nullptr, "fw/KVR97.txt", false},
      {"without restart line", "%TUP*52.01.40;cut\n:1000\n", "fw/KVR97.txt", false},
      {"error page", "<html>oops</html>", "fw/KVR97.txt", false},
      {"other hardware", "%TUP*50.01.40;x\n:1000\n%!TUP*50.01.40\n", "fw/KVR97.txt", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::create_directories(home / "fw");
    std::ofstream(home / "fw" / "KVR97.txt", std::ios::binary) << old;
    LoopbackServer server;
    if (c.served != nullptr) server.files["/quern/kvr97/KVR97.txt"] = c.served;
    FakeThr thr(home);
    thr.Settings().UpdateHost = server.Url();
    thr.State().fInfo.hw = 52;
    RFirmware local;
    EXPECT_EQ(DownloadFirmware(thr, c.setting, &local), c.replaced);
    ASSERT_EQ(server.requests.size(), 1u);
    EXPECT_EQ(server.requests[0], "/quern/kvr97/KVR97.txt");
    if (c.replaced) {
      EXPECT_EQ(Local(), "%TUP*52.01.40;new build\r\n:10000000\r\n%!TUP*52.01.40\r\n");
      EXPECT_EQ(local.Sub, 30);
      EXPECT_TRUE(thr.HasReport(TCheckKVRWebReplaced));
    } else {
      EXPECT_EQ(Local(), old);
      EXPECT_TRUE(thr.HasReport(tCheckKVRWebNF));
    }
  }
}

TEST_F(FirmwareDownloadTest, NoServerSetMeansNotFound) {
  FakeThr thr(home);
  EXPECT_FALSE(DownloadFirmware(thr, "fw/KVR97.txt"));
  EXPECT_TRUE(thr.HasReport(tCheckKVRWebNF));
}

}  // namespace
}  // namespace quern::test
