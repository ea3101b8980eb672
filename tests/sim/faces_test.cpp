// SPDX-License-Identifier: GPL-3.0-or-later
// The two faces of the simulator that the program reaches like real hardware: the D2XX
// shared library through dlopen, and the pseudo-terminal through the serial link.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "link/d2x.h"
#include "link/d2xx_library.h"
#include "link/packet_text.h"
#include "link/vcp.h"
#include "model/header_codec.h"
#include "sim/pty_server.h"
#include "sim/scenario.h"

extern char** environ;

namespace quern::sim {
namespace {

std::string Header(TVirt& link) {
  std::string reply;
  EXPECT_EQ(link.pigCommand(LoggerCommandPacket(" "), reply), rTux::xFinal);
  return reply;
}

TEST(SharedLibraryFace, LinkLoadsItAndReadsTheScenariosLogger) {
  ::setenv("QUERN_SIM_SCENARIO", "kvr3", 1);
  const std::string path = std::string(QUERN_BIN_DIR) + "/libquern-ftd2xx-sim.so";
  ASSERT_TRUE(std::filesystem::exists(path)) << path;
  auto library = std::make_shared<D2xxLibrary>(path, std::filesystem::path{});
  TD2X link(library);
  ASSERT_TRUE(link.StartCommunication()) << library->LoadInfo();
  EXPECT_EQ(link.CisloAdapteru(), "00-000012345678*73");
  RFirmware f;
  DecodeHeader(Header(link), f);
  EXPECT_EQ(f.DeviceType, dQuern3);
  EXPECT_EQ(f.Serial, "93012345");
  std::string reply;
  ASSERT_EQ(link.pigCommand(LoggerCommandPacket("D"), reply), rTux::xFinal);
  EXPECT_GT(reply.size(), 64u * 19u);
  EXPECT_TRUE(link.CloseCommunication());
}

TEST(PtyFace, SerialLinkTalksToTheAdapterBehindThePty) {
  for (const bool wireTiming : {false, true}) {
    SCOPED_TRACE(wireTiming ? "wire timing" : "unpaced");
    PtyServer server(MakeAdapter(*FindScenario("kvr4"), wireTiming));
    std::string error;
    ASSERT_TRUE(server.Open(error)) << error;
    std::atomic<bool> stop{false};
    std::thread serving([&] { EXPECT_TRUE(server.Serve(stop, error)) << error; });

    TVCP link(server.Path());
    ASSERT_TRUE(link.StartCommunication());
    EXPECT_TRUE(link.AdapterPresent());
    std::uint8_t hw = 0, fw = 0;
    EXPECT_TRUE(link.ReadHwFw(hw, fw));
    EXPECT_EQ(fw, 0x25);
    EXPECT_EQ(Header(link), "@KVR4 ^1F%01.40&52#94012345*0");
    std::string reply;
    ASSERT_EQ(link.pigCommand(LoggerCommandPacket("D"), reply), rTux::xFinal);
    EXPECT_EQ(reply, VirtualLogger(FindScenario("kvr4")->loggers[0], nullptr).Answer("D").text);
    link.CloseCommunication();

    stop = true;
    serving.join();
    if (wireTiming) {
      // At least the bytes of the "D" reply went over the modelled line.
      EXPECT_GT(server.Adapter().WireTime(), std::chrono::microseconds(20 * static_cast<int>(reply.size())));
    }
  }
}

// Runs quern-cli with its stdout on a pipe.
struct Child {
  pid_t pid = -1;
  int out = -1;
};

Child Spawn(const std::vector<std::string>& args) {
  int pipeFds[2];
  EXPECT_EQ(::pipe(pipeFds), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  Child c;
  EXPECT_EQ(posix_spawn(&c.pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  c.out = pipeFds[0];
  return c;
}

std::string ReadLine(int fd) {
  std::string line;
  char ch = 0;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 10'000) <= 0 || ::read(fd, &ch, 1) != 1 || ch == '\n') return line;
    line.push_back(ch);
  }
}

TEST(SimulateCommand, ServesAScenarioOnAPtyUntilTerminated) {
  const std::string cli = std::string(QUERN_BIN_DIR) + "/quern-cli";
  ASSERT_TRUE(std::filesystem::exists(cli)) << "build quern-cli first: " << cli;
  Child c = Spawn({cli, "simulate", "--pty", "--scenario", "nbiot"});
  const std::string line = ReadLine(c.out);
  ASSERT_EQ(line.rfind("pty /dev/", 0), 0u) << line;
  {
    TVCP link(line.substr(4));
    ASSERT_TRUE(link.StartCommunication());
    RFirmware f;
    DecodeHeader(Header(link), f);
    EXPECT_EQ(f.DeviceType, d97);
    link.CloseCommunication();
  }
  ASSERT_GT(c.pid, 0);
  ::kill(c.pid, SIGTERM);
  int status = 0;
  ASSERT_EQ(::waitpid(c.pid, &status, 0), c.pid);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  ::close(c.out);
}

TEST(SimulateCommand, ListsEveryScenario) {
  const std::string cli = std::string(QUERN_BIN_DIR) + "/quern-cli";
  ASSERT_TRUE(std::filesystem::exists(cli)) << "build quern-cli first: " << cli;
  Child c = Spawn({cli, "simulate", "--list"});
  for (const Scenario& s : Scenarios()) EXPECT_EQ(ReadLine(c.out), s.name + " " + s.description);
  EXPECT_EQ(ReadLine(c.out), "");
  int status = 0;
  ::waitpid(c.pid, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  ::close(c.out);
}

}  // namespace
}  // namespace quern::sim
