// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/vcp.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "link/d2x.h"
#include "link/make_link.h"

namespace quern {
namespace {

using ::testing::HasSubstr;

TEST(SerialDevice, PathFromPortSetting) {
  struct Case {
    std::string setting, pattern, path;
  };
  const std::vector<Case> cases = {
      {"0", "/dev/ttyUSB%d", "/dev/ttyUSB0"},
      {"12", "/dev/ttyUSB%d", "/dev/ttyUSB12"},
      {"3", "/dev/ttyACM", "/dev/ttyACM3"},
      {"2", "/dev/%s%n%d", "/dev/%s%n2"},  // the pattern is text, never a format
      {"/dev/pts/7", "/dev/ttyUSB%d", "/dev/pts/7"},
      {"-1", "/dev/ttyUSB%d", "-1"},
  };
  for (const Case& c : cases) EXPECT_EQ(SerialDevicePath(c.setting, c.pattern), c.path) << c.setting;
}

TEST(MakeLink, PortNumberChoosesTheLink) {
  TLinkSettings settings;
  settings.serialDevice = "/dev/ttyQUERN%d";
  settings.d2xxLibrary = "libquern-no-such-driver.so";
  const auto d2xx = MakeLink(-1, settings);
  EXPECT_NE(dynamic_cast<TD2X*>(d2xx.get()), nullptr);
  EXPECT_EQ(d2xx->HubCount(), 0);  // library missing: no device, no error
  const auto serial = MakeLink(3, settings);
  ASSERT_NE(dynamic_cast<TVCP*>(serial.get()), nullptr);
  EXPECT_EQ(dynamic_cast<TVCP&>(*serial).DevicePath(), "/dev/ttyQUERN3");
  EXPECT_EQ(dynamic_cast<TVCP&>(*serial).ComPort(), 3);
  EXPECT_EQ(dynamic_cast<TVCP&>(*MakeSerialLink("/dev/pts/9", settings)).DevicePath(), "/dev/pts/9");
}

TEST(SerialDevice, OpenErrorSaysWhichCause) {
  EXPECT_THAT(SerialOpenCause(ENOENT), HasSubstr("no such device"));
  EXPECT_THAT(SerialOpenCause(EACCES), HasSubstr("udev rule"));
  EXPECT_THAT(SerialOpenCause(EACCES), HasSubstr("dialout"));
  EXPECT_THAT(SerialOpenCause(EBUSY), HasSubstr("busy"));
}

// A pseudo-terminal whose master side plays the adapter: it answers the adapter-number
// command and echoes nothing else.
class PtyAdapter {
 public:
  PtyAdapter() {
    char name[256] = {};
    if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0) throw std::runtime_error("openpty");
    path_ = name;
    fcntl(master_, F_SETFL, O_NONBLOCK);
    thread_ = std::thread([this] { Serve(); });
  }
  ~PtyAdapter() {
    stop_ = true;
    thread_.join();
    close(slave_);
    close(master_);
  }
  const std::string& Path() const { return path_; }
  int Master() const { return master_; }

 private:
  void Serve() {
    std::vector<unsigned char> in;
    while (!stop_) {
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 5) <= 0) continue;
      unsigned char buf[256];
      const ssize_t n = read(master_, buf, sizeof buf);
      if (n <= 0) continue;
      in.insert(in.end(), buf, buf + n);
      while (in.size() >= 2) {
        if (in[0] == 0x01 && in[1] == 0xF0) {
          const unsigned char reply[] = {0x00, 0x12, 0x34, 0x56, 0x78};
          (void)!write(master_, reply, sizeof reply);
        }
        in.erase(in.begin(), in.begin() + 2);
      }
    }
  }
  int master_ = -1, slave_ = -1;
  std::string path_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST(Vcp, TalksToTheAdapterOverAPty) {
  PtyAdapter adapter;
  TVCP link(adapter.Path());
  std::vector<std::string> messages;
  link.OnMsgZal = [&](const std::string& m) { messages.push_back(m); };
  EXPECT_EQ(link.HubCount(), 1);
  ASSERT_TRUE(link.StartCommunication());
  EXPECT_NE(link.Handle(), kClosedPort);
  EXPECT_NE(link.Handle(), kNoAdapterPort);
  EXPECT_EQ(link.Baud(), 500000);
  EXPECT_TRUE(messages.empty());  // the missing modem lines of a pty are no fault
  EXPECT_EQ(link.CisloAdapteru(), "00-000012345678*73");
  EXPECT_TRUE(link.AdapterPresent());
  EXPECT_TRUE(link.CloseCommunication());
  EXPECT_EQ(link.Handle(), kClosedPort);
}

TEST(Vcp, RawModeWhileOpenAndTermiosRestoredOnClose) {
  PtyAdapter adapter;
  termios before{};
  ASSERT_EQ(tcgetattr(adapter.Master(), &before), 0);
  ASSERT_TRUE(before.c_lflag & ICANON);
  TVCP link(adapter.Path());
  ASSERT_TRUE(link.StartCommunication());
  termios open{};
  ASSERT_EQ(tcgetattr(adapter.Master(), &open), 0);
  EXPECT_FALSE(open.c_lflag & ICANON);
  EXPECT_FALSE(open.c_lflag & ECHO);
  // A second start closes the first descriptor before it opens again.
  ASSERT_TRUE(link.StartCommunication());
  link.CloseCommunication();
  termios after{};
  ASSERT_EQ(tcgetattr(adapter.Master(), &after), 0);
  EXPECT_TRUE(after.c_lflag & ICANON);
  EXPECT_TRUE(after.c_lflag & ECHO);
}

TEST(Vcp, MissingDevice) {
  TVCP link(97, "/nonexistent/ttyQUERN%d");
  EXPECT_EQ(link.DevicePath(), "/nonexistent/ttyQUERN97");
  EXPECT_EQ(link.HubCount(), 0);
  try {
    link.StartCommunication();
    FAIL() << "no error";
  } catch (const ELinkError& e) {
    EXPECT_THAT(e.what(), HasSubstr("Cannot open port 97"));
    EXPECT_THAT(e.what(), HasSubstr("no such device"));
  }
}

TEST(Vcp, SecondOpenIsRefusedWhileTheFirstHoldsThePort) {
  PtyAdapter adapter;
  TVCP first(adapter.Path());
  ASSERT_TRUE(first.StartCommunication());
  TVCP second(adapter.Path());
  try {
    second.StartCommunication();
    FAIL() << "no error";
  } catch (const ELinkError& e) {
    EXPECT_THAT(e.what(), HasSubstr("busy"));
  }
}

TEST(Vcp, WaitingForAReplyThatNeverComesTimesOut) {
  PtyAdapter adapter;
  TVCP link(adapter.Path());
  ASSERT_TRUE(link.StartCommunication());
  std::string reply;
  // The pty adapter answers the adapter number but never the platform query.
  EXPECT_EQ(link.pigCommand("4;$55;$40;$43;$0D", reply), rTux::xPesCip);
  EXPECT_EQ(reply, "");
}

}  // namespace
}  // namespace quern
