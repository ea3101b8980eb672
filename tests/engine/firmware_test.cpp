// SPDX-License-Identifier: GPL-3.0-or-later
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
#include "tests/support/local_http_server.h"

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

// What a check flashes: the rule, with ForceKVRFw ("Flash KVR") and the switch.
TEST(FirmwareRuleTest, WhatACheckFlashes) {
  struct Case {
    int fileFw, fileSub, loggerFw, loggerSub;
    bool force, flashFirmware, takes;
  };
  const Case cases[] = {
      {1, 40, 1, 35, false, true, true},   {1, 40, 1, 40, false, true, false},
      {1, 40, 1, 40, true, true, false},   // a current logger, even when forced
      {1, 39, 1, 38, false, true, false},  {1, 39, 1, 38, true, true, true},
      {1, 45, 1, 40, true, true, true},    {1, 30, 1, 40, true, true, false},
      {1, 40, 1, 35, false, false, false},  // flashing switched off
      {9, 99, 1, 35, true, true, false},   // a special build never by a check
      {9, 99, 1, 89, false, true, true},   // a faulty 1.89 takes any file
      {1, 20, 1, 89, false, true, true},   {1, 40, 1, 89, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.fileFw << "." << c.fileSub << " on " << c.loggerFw << "." << c.loggerSub
                                    << " force " << c.force << " on " << c.flashFirmware);
    EXPECT_EQ(LoggerTakesFile(Version(c.fileFw, c.fileSub), Version(c.loggerFw, c.loggerSub), c.force, c.flashFirmware),
              c.takes);
  }
}

// Two Intel HEX records with valid check sums.
constexpr const char* kProgram = ":0100000041BE\r\n:00000001FF\r\n";

TEST(FirmwareFileTest, ChecksOfTheFileText) {
  struct Case {
    std::string text;
    std::uint8_t hardware;
    TFirmwareUse use;
    bool ok;
  };
  const std::string head = "%TUP*52.01.40;release\r\n";
  const std::string tail = "%!TUP*52.01.40\r\n";
  constexpr TFirmwareUse flash = TFirmwareUse::flash, download = TFirmwareUse::download;
  const Case cases[] = {
      {head + kProgram + tail, 0, flash, true},
      {"%TUP*52.01.40;release\n:0100000041BE\n  :00000001FF \n\n%!TUP*52.01.40\n\n", 52, flash, true},
      {head + kProgram + tail, 50, flash, false},                 // other hardware
      {head + kProgram, 0, flash, false},                         // cut short
      {head + tail, 0, flash, false},                             // no program lines
      {head + "  \r\n\r\n" + tail, 0, flash, false},             // only blank lines
      {head, 0, flash, false},                                    // the version line alone
      {"<html>not found</html>\r\n%!TUP*\r\n", 0, flash, false},  // no version line
      {"", 0, flash, false},
      // Every program line a hexadecimal record with its check sum.
      {head + ":0100000041BF\r\n" + tail, 0, flash, false},     // wrong check sum
      {head + ":0200000041BE\r\n" + tail, 0, flash, false},     // count that does not fit
      {head + ":01000000G1BE\r\n" + tail, 0, flash, false},     // not hexadecimal
      {head + "0100000041BE\r\n" + tail, 0, flash, false},      // no colon
      {head + ":0100000041B\r\n" + tail, 0, flash, false},      // odd length
      {head + ":0100000041BE\r\nhello\r\n" + tail, 0, flash, false},
      // Versions a logger can have: 1.xx released, 9.xx a special build, which is only
      // ever flashed by hand, never downloaded.
      {"%TUP*52.09.99;special\r\n" + std::string(kProgram) + tail, 0, flash, true},
      {"%TUP*52.09.99;special\r\n" + std::string(kProgram) + tail, 0, download, false},
      {head + kProgram + tail, 0, download, true},
      {"%TUP*52.05.10;x\r\n" + std::string(kProgram) + tail, 0, flash, false},
      {"%TUP*52.00.10;x\r\n" + std::string(kProgram) + tail, 0, flash, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(CheckFirmwareFileText(c.text, c.hardware, c.use).ok, c.ok);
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
  for (int i = 0; i < 20; ++i) text += ":0100000041BE\r\n";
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
  const std::string good = "%TUP*52.01.40;new build\n:0100000041BE\n%!TUP*52.01.40\n";
  struct Case {
    const char* name;
    const char* served;  // nullptr: not on the server
    const char* setting;
    bool replaced;
  };
  const Case cases[] = {
      {"good file", good.c_str(), "fw/KVR97.txt", true},
      {"not on the server", nullptr, "fw/KVR97.txt", false},
      {"without restart line", "%TUP*52.01.40;cut\n:0100000041BE\n", "fw/KVR97.txt", false},
      {"error page", "<html>oops</html>", "fw/KVR97.txt", false},
      {"other hardware", "%TUP*50.01.40;x\n:0100000041BE\n%!TUP*50.01.40\n", "fw/KVR97.txt", false},
      {"special build", "%TUP*52.09.99;x\n:0100000041BE\n%!TUP*52.09.99\n", "fw/KVR97.txt", false},
      {"bad check sum", "%TUP*52.01.40;x\n:0100000041BF\n%!TUP*52.01.40\n", "fw/KVR97.txt", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::create_directories(home / "fw");
    std::ofstream(home / "fw" / "KVR97.txt", std::ios::binary) << old;
    LocalHttpServer server;
    if (c.served != nullptr) server.SetFile("/quern/kvr97/KVR97.txt", c.served);
    FakeThr thr(home);
    thr.Settings().UpdateHost = server.Url();
    thr.Settings().UpdateCaFile = LocalHttpServer::CaFile();
    thr.State().fInfo.hw = 52;
    RFirmware local;
    EXPECT_EQ(DownloadFirmware(thr, c.setting, &local), c.replaced);
    const std::vector<std::string> requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0], "/quern/kvr97/KVR97.txt");
    if (c.replaced) {
      EXPECT_EQ(Local(), "%TUP*52.01.40;new build\r\n:0100000041BE\r\n%!TUP*52.01.40\r\n");
      EXPECT_EQ(local.Sub, 30);
      EXPECT_TRUE(thr.HasReport(TCheckKVRWebReplaced));
    } else {
      EXPECT_EQ(Local(), old);
      EXPECT_TRUE(thr.HasReport(tCheckKVRWebNF));
    }
  }
}

// Plain HTTP only for the host PrivateUpdateHost names, with a warning each time.
TEST_F(FirmwareDownloadTest, PlainHttpOnlyForTheNamedPrivateHost) {
  const std::string good = "%TUP*52.01.40;new\n:0100000041BE\n%!TUP*52.01.40\n";
  LocalHttpServer server(LocalHttpServer::Scheme::http);
  server.SetFile("/quern/kvr97/KVR97.txt", good);
  struct Case {
    std::string privateHost;
    bool asked;
  };
  const Case cases[] = {{"", false}, {"http://127.0.0.2:1", false}, {server.Url(), true}, {server.Url() + "/", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.privateHost);
    const std::size_t before = server.Requests().size();
    FakeThr thr(home);
    thr.Settings().UpdateHost = server.Url();
    thr.Settings().PrivateUpdateHost = c.privateHost;
    thr.State().fInfo.hw = 52;
    EXPECT_EQ(DownloadFirmware(thr, "fw/KVR97.txt"), c.asked);
    EXPECT_EQ(server.Requests().size(), before + (c.asked ? 1 : 0));
    EXPECT_EQ(thr.HasMessage("without encryption"), c.asked);
  }
}

TEST_F(FirmwareDownloadTest, NoServerSetMeansNotFound) {
  FakeThr thr(home);
  EXPECT_FALSE(DownloadFirmware(thr, "fw/KVR97.txt"));
  EXPECT_TRUE(thr.HasReport(tCheckKVRWebNF));
}

}  // namespace
}  // namespace quern::test
