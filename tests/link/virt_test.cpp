// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/virt.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include "link/packet_text.h"
#include "link/scripted_port.h"

namespace quern {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

Bytes B(std::string_view s) { return Bytes(s.begin(), s.end()); }
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const Bytes kAdapterNumber{0x00, 0x12, 0x34, 0x56, 0x78};
const Bytes kLoggerOnPlatform{0x55};

class VirtTest : public ::testing::Test {
 protected:
  VirtTest() { Reset(); }
  ~VirtTest() override { std::filesystem::remove_all(dir_); }

  // A fresh link on a fresh port.
  void Reset() {
    auto port = std::make_unique<ScriptedPort>();
    port_ = port.get();
    link_ = std::make_unique<TVirt>(std::move(port), dir_);
    link_->StartCommunication();
    link_->OnByte = [this](std::uint8_t b) { bytes_.push_back(b); };
  }

  // The adapter answers the presence check and finds a logger on the platform.
  void AdapterAndLogger() {
    port_->AddReply(kAdapterNumber);
    port_->AddReply(kLoggerOnPlatform);
  }

  rTux Command(const std::string& command, std::string& reply) {
    return link_->pigCommand(LoggerCommandPacket(command), reply);
  }

  std::filesystem::path dir_ = [] {
    auto d = std::filesystem::temp_directory_path() / ("quern_virt_" + std::to_string(::getpid()));
    std::filesystem::create_directories(d);
    return d;
  }();
  ScriptedPort* port_ = nullptr;
  std::unique_ptr<TVirt> link_;
  Bytes bytes_;
};

TEST_F(VirtTest, AdapterNumberAndVersions) {
  port_->AddReply(kAdapterNumber);
  EXPECT_EQ(link_->CisloAdapteru(), "00-000012345678*73");
  EXPECT_EQ(port_->written.back(), (Bytes{0x01, 0xF0}));

  port_->AddReply({0x00, 0xD1, 0x25});
  std::uint8_t hw = 0, fw = 0;
  EXPECT_TRUE(link_->ReadHwFw(hw, fw));
  EXPECT_EQ(hw, 0xD1);
  EXPECT_EQ(fw, 0x25);
}

TEST_F(VirtTest, TrafficGoesToTheDiagnosticLogWhenEnabled) {
  auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(16);
  sink->set_pattern("%v");
  link_->TrafficLog = std::make_shared<spdlog::logger>("traffic", sink);
  link_->TrafficLog->set_level(spdlog::level::debug);
  port_->AddReply(kAdapterNumber);
  link_->CisloAdapteru();
  EXPECT_EQ(sink->last_formatted(), (std::vector<std::string>{"tx 01 F0\n", "rx 00\n", "rx 12 34 56 78\n"}));
}

TEST_F(VirtTest, AdapterNumberFailures) {
  struct Case {
    const char* name;
    std::vector<TScriptChunk> reply;
    std::uint8_t status;
  };
  const std::vector<Case> cases = {
      {"no reply", {}, kStatusNoReply},
      {"short reply", {{0us, {0x00, 0x12}}}, kStatusShort},
      {"adapter refuses", {{0us, {0x07, 1, 2, 3, 4}}}, 0x07},
      {"late rest", {{0us, {0x00}}, {300ms, {1, 2, 3, 4}}}, kStatusShort},
  };
  for (const Case& c : cases) {
    port_->AddReplyChunks(c.reply);
    EXPECT_EQ(link_->CisloAdapteru(), "") << c.name;
    EXPECT_EQ(link_->Buffer()[0], c.status) << c.name;
  }
}

TEST_F(VirtTest, FailedPurgeSendsNothing) {
  port_->purgeStatus = 3;
  EXPECT_FALSE(link_->Exchange("$01;$F0", 5));
  EXPECT_TRUE(port_->written.empty());
}

TEST_F(VirtTest, PacketThatCannotBeBuiltIsNotSentAndGoesToErrFile) {
  EXPECT_FALSE(link_->Exchange("$01;$ZZ", 1));
  EXPECT_TRUE(port_->written.empty());
  std::ifstream err(dir_ / "err.txt", std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "$01\r\n$ZZ\r\n");
}

TEST_F(VirtTest, IncompleteWriteAndFailedReadRaise) {
  port_->writeLimit = 1;
  EXPECT_THROW(link_->WriteBuf(2), ELinkError);
  port_->writeLimit = 100;
  port_->readStatus = 4;
  EXPECT_THROW(link_->ReadChar(), ELinkError);
}

TEST_F(VirtTest, PlatformTouch) {
  std::uint8_t plat = 0;
  port_->AddReply({0x55});
  EXPECT_TRUE(link_->PlatformTouch(plat));
  EXPECT_EQ(plat, 0x55);
  EXPECT_EQ(port_->written.back(), (Bytes{0x01, 0xC0}));

  port_->AddReplyChunks({{0us, {0x00}}, {2ms, {1, 2, 3, 4, 5, 6, 7, 8}}});
  EXPECT_TRUE(link_->PlatformTouch(plat));
  EXPECT_EQ(plat, 0x00);
  EXPECT_EQ(link_->Buffer()[8], 8);

  port_->AddReply({0x00});
  EXPECT_FALSE(link_->PlatformTouch(plat));
}

struct ReplyCase {
  const char* name;
  std::vector<TScriptChunk> reply;  // what comes back for the logger command
  rTux state;
  std::string text;
};

TEST_F(VirtTest, LoggerReplies) {
  const Bytes cr{0x0D};
  const std::vector<ReplyCase> cases = {
      {"text reply", {{0us, B("@C=5\r.")}}, rTux::xFinal, "@C=5"},
      {"trailer 0", {{0us, B("@C=5\r") + Bytes{0x00}}}, rTux::xFinal, "@C=5"},
      {"reply in chunks", {{0us, B("@C")}, {3ms, B("=5\r")}, {3ms, B(".")}}, rTux::xFinal, "@C=5"},
      {"two parts", {{0us, B("@D=1\r") + Bytes{0x7F}}, {5ms, B("@2\r.")}}, rTux::xFinal, "@D=1@2"},
      {"two parts, 0x7E continuation", {{0us, B("@D=1\r~")}, {5ms, B("@2\r.")}}, rTux::xFinal, "@D=1@2"},
      {"adapter fault: 0x7F twice", {{0us, B("@ab") + Bytes{0x7F, 0x7F}}}, rTux::xJXABug, "@ab"},
      {"final part ends in 0x7F", {{0us, B("@ab") + Bytes{0x7F} + B(".")}}, rTux::xJXABug, "@ab"},
      {"repeat", {{0us, B("@xx\r!")}, {5ms, B("@ok\r.")}}, rTux::xFinal, "@ok"},
      {"repeat 0x01", {{0us, B("@xx\r") + Bytes{0x01}}, {5ms, B("@ok\r.")}}, rTux::xFinal, "@ok"},
      {"logger timed out", {{0us, {0xFE}}}, rTux::xTimeOut, ""},
      {"noise then reply", {{0us, B("zz\n")}, {5ms, B("@ok\r.")}}, rTux::xFinal, "@ok"},
      {"other trailer bytes skipped", {{0us, B("@ok\rab.")}}, rTux::xFinal, "@ok"},
      {"hex body", {{0us, Bytes{0x7E, 0x01, 0xAB, 0x00, 0xFF, 0x10, 0x20, 0x30} + B(".")}}, rTux::xFinal,
       "~01AB00FF102030"},
      {"continuation without body", {{0us, Bytes{0x7F, 0x7F}}}, rTux::xJXABug, ""},
      {"no lead byte", {{0us, B("zzz")}}, rTux::xErrorRespond, ""},
      {"truncated text", {{0us, B("@abc")}}, rTux::xErrorRespond, ""},
      {"no trailer", {{0us, B("@abc\r")}}, rTux::xErrorRespond, ""},
      {"late reply", {{0us, B("z")}, {1100ms, B("@ok\r.")}}, rTux::xErrorRespond, ""},
      {"no reply at all", {}, rTux::xTimeOut, ""},
      {"ESC trailer", {{0us, B("@ok\r\x1b")}}, rTux::xSetState, ""},
  };
  for (const ReplyCase& c : cases) {
    Reset();
    AdapterAndLogger();
    port_->AddReplyChunks(c.reply);
    std::string reply = "stale";
    EXPECT_EQ(Command("C", reply), c.state) << c.name << ": " << rTuxName(link_->TuxState());
    EXPECT_EQ(reply, c.text) << c.name;
    EXPECT_EQ(port_->written.back(), (Bytes{4, 0x55, 0x40, 'C', 0x0D})) << c.name;
  }
}

TEST_F(VirtTest, TimeOutShowsFeToByteHandler) {
  AdapterAndLogger();
  port_->AddReply({0xFE});
  std::string reply;
  EXPECT_EQ(Command("C", reply), rTux::xTimeOut);
  EXPECT_EQ(bytes_, (Bytes{0xFE, 0x00}));
}

TEST_F(VirtTest, ByteHandlersSeeStoredBytes) {
  int ends = 0;
  link_->OnEndByte = [&](std::uint8_t b) { ends += b; };
  AdapterAndLogger();
  port_->AddReply(B("@ab\r") + Bytes{0x7F});
  port_->AddReply(Bytes{});
  port_->AddArrival(5ms, B("@c\r."));
  std::string reply;
  EXPECT_EQ(Command("C", reply), rTux::xFinal);
  EXPECT_EQ(bytes_, B("ab\r") + Bytes{0x7F} + B("c\r"));
  EXPECT_EQ(ends, 2);
}

TEST_F(VirtTest, NoiseDoesNotKeepTheReaderWaiting) {
  AdapterAndLogger();
  std::vector<TScriptChunk> noise;
  for (int i = 0; i < 100; ++i) noise.push_back({50ms, B("z")});
  port_->AddReplyChunks(noise);
  std::string reply;
  EXPECT_EQ(Command("C", reply), rTux::xErrorRespond);
  EXPECT_LE(port_->Elapsed(), 1300ms);
}

TEST_F(VirtTest, EndlessRepeatsStopAtTheCommandLimit) {
  AdapterAndLogger();
  std::vector<TScriptChunk> repeats;
  for (int i = 0; i < 100; ++i) repeats.push_back({100ms, B("@x\r!")});
  port_->AddReplyChunks(repeats);
  std::string reply;
  EXPECT_NE(Command("C", reply), rTux::xFinal);
  EXPECT_LE(port_->Elapsed(), 1300ms);
}

TEST_F(VirtTest, LateContinuationStopsAtTheCommandLimit) {
  // A first part that ends just before the limit, then a second part that trickles in:
  // the second part may not add its own second to the exchange.
  AdapterAndLogger();
  std::vector<TScriptChunk> parts{{100ms, B("@")}, {800ms, B("ab\r") + Bytes{0x7F}}, {20ms, B("@")}};
  for (int i = 0; i < 100; ++i) parts.push_back({20ms, B("c")});
  port_->AddReplyChunks(parts);
  std::string reply;
  EXPECT_NE(Command("C", reply), rTux::xFinal);
  EXPECT_LE(port_->Elapsed(), 1300ms);
}

// Lost bytes (its CR among them) run a reply on past any real length, and so does a
// flood: a malformed reply the caller asks for again, never an overrun of the buffer.
TEST_F(VirtTest, ATooLongReplyIsMalformedAndReadAgain) {
  AdapterAndLogger();
  port_->AddReplyChunks({{0us, B("@") + Bytes(20000, 'a')}});
  std::string reply;
  EXPECT_EQ(Command("C", reply), rTux::xErrorRespond);

  // The next command purges what is left and works.
  AdapterAndLogger();
  port_->AddReply(B("@ok\r."));
  EXPECT_EQ(Command("C", reply), rTux::xFinal);
  EXPECT_EQ(reply, "@ok");
}

TEST_F(VirtTest, TextBodyOfExactly253BytesIsAccepted) {
  AdapterAndLogger();
  port_->AddReply(B("@") + Bytes(252, 'a') + B("\r."));
  std::string reply;
  EXPECT_EQ(Command("C", reply), rTux::xFinal);
  EXPECT_EQ(reply, "@" + std::string(252, 'a'));
}

TEST_F(VirtTest, BlockReplies) {
  Bytes block(kBlockBytes, 0xA5);
  block.back() = 0x0D;
  AdapterAndLogger();
  port_->AddReply(B("0") + block);
  std::string reply;
  EXPECT_EQ(Command("D", reply), rTux::xFinal);
  ASSERT_EQ(reply.size(), 1u + 2u * (kBlockBytes - 1));
  EXPECT_EQ(reply.substr(0, 5), "0A5A5");

  AdapterAndLogger();
  port_->AddReply(B("0") + Bytes(100, 0xA5));  // never complete
  EXPECT_EQ(Command("D", reply), rTux::xTimeOut);
}

TEST_F(VirtTest, PlatformStates) {
  std::string reply;
  port_->AddReply(kAdapterNumber);
  port_->AddReply({0xFE});
  EXPECT_EQ(Command("C", reply), rTux::xTimeOut);

  // 0xFF: the adapter restarts itself; the caller sees xUx and repeats the command.
  const int starts = port_->starts;
  port_->AddReply(kAdapterNumber);
  port_->AddReply({0xFF});
  port_->AddReply(kAdapterNumber);
  EXPECT_EQ(Command("C", reply), rTux::xUx);
  EXPECT_EQ(port_->starts, starts + 1);

  // Nobody on the platform: asked again until the command limit.
  for (int i = 0; i < 200; ++i) {
    port_->AddReplyChunks({{10ms, kAdapterNumber}});
    port_->AddReplyChunks({{10ms, {0x33}}});
  }
  EXPECT_EQ(Command("C", reply), rTux::xPesCip);
  EXPECT_LE(port_->Elapsed(), 3000ms);
}

TEST_F(VirtTest, NoAdapter) {
  std::string reply;
  port_->startResult = false;
  EXPECT_EQ(Command("C", reply), rTux::xNoAdapter);
  EXPECT_FALSE(link_->AdapterPresent());
}

TEST_F(VirtTest, PresenceRestartsTheLinkOnce) {
  std::vector<std::string> restarted;
  link_->OnRestartAdapter = [&](const std::string& n) { restarted.push_back(n); };
  port_->AddReply(Bytes{});  // first adapter-number query unanswered
  port_->AddReply(kAdapterNumber);
  EXPECT_TRUE(link_->AdapterPresent());
  EXPECT_EQ(restarted, std::vector<std::string>{"00-000012345678*73"});
  EXPECT_EQ(port_->closes, 1);
}

TEST_F(VirtTest, HubCountListsDevicesAfterAFailedStart) {
  std::vector<std::string> messages;
  link_->SetOnMsg([&](const std::string& m) { messages.push_back(m); });
  port_->devices = 2;
  port_->descriptors = {"FT232R USB UART", "Other\rjunk"};
  EXPECT_EQ(link_->HubCount(), 2);
  EXPECT_TRUE(messages.empty());  // a link that started lists nothing
  port_->startResult = false;
  link_->StartCommunication();
  EXPECT_EQ(link_->HubCount(), 2);
  EXPECT_EQ(messages, (std::vector<std::string>{"Serial=FT232R USB UART, Descriptor=FT232R USB UART",
                                                 "Serial=Other, Descriptor=Other"}));
}

TEST_F(VirtTest, StopRequestEndsTheReplyWait) {
  port_->AddArrival(0us, B("z"));
  TReplyBuf buf{};
  int count = 0;
  link_->Terminated = true;
  EXPECT_EQ(link_->ReadTextData(buf, count), kReplyNone);
  EXPECT_LT(port_->Elapsed(), 1000ms);
}

TEST_F(VirtTest, ReadAvailableStopsWhenTheBufferIsFull) {
  port_->AddReply(Bytes(5000, 0x11));
  std::array<std::uint8_t, 100> out{};
  EXPECT_EQ(link_->WWData("1;$C0", out), 100);
  EXPECT_EQ(out[99], 0x11);
}

class FlashTuxTest : public VirtTest {
 protected:
  std::filesystem::path WriteFirmware(const std::string& text) {
    const auto path = dir_ / "KVR.txt";
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
};

TEST_F(FlashTuxTest, SendsNonBlankLinesAndReportsProgress) {
  std::vector<std::int32_t> bars;
  int hearts = 0;
  link_->OnBar = [&](std::int32_t i) { bars.push_back(i); };
  link_->OnHeart = [&] { ++hearts; };
  port_->AddReply(kAdapterNumber);  // restart
  port_->AddReply(kLoggerOnPlatform);
  port_->AddReply({0x7F});          // line 0 accepted
  port_->AddReply({0xFE});          // line 2: logger lost, touch again
  port_->AddReply(kLoggerOnPlatform);
  port_->AddReply({0x3F});          // unexpected answer: sent again
  port_->AddReply({0x7F});
  const auto before = port_->written.size();
  EXPECT_TRUE(link_->FlashTux(WriteFirmware(":10AB\r\n   \r\n :20CD \r\n")));
  EXPECT_EQ(bars, (std::vector<std::int32_t>{-3, 0, 2, 3, -1}));
  EXPECT_GT(hearts, 0);
  std::vector<Bytes> lines;
  for (auto i = before; i < port_->written.size(); ++i)
    if (port_->written[i].size() > 3 && port_->written[i][1] == 0x55) lines.push_back(port_->written[i]);
  const Bytes first = Bytes{8, 0x55, 0x40} + B(":10AB") + Bytes{0x0D};
  const Bytes third = Bytes{8, 0x55, 0x40} + B(":20CD") + Bytes{0x0D};
  EXPECT_EQ(lines, (std::vector<Bytes>{first, third, third, third}));
}

// A line the loader does not take is sent at most kFirmwareLineAttempts times; then the
// transfer fails and says that the logger waits in its loader.
TEST_F(FlashTuxTest, RefusedLineEndsTheTransferAfterItsAttempts) {
  const Bytes refused{'@', '?'};
  const struct {
    const char* name;
    std::vector<Bytes> answers;  // to the sends of the second line ({}: no reply)
    bool done;
    int sends;
  } cases[] = {
      {"refused twice, then taken", {refused, refused, {0x7F}}, true, 3},
      {"refused every time", {refused, refused, refused, {0x7F}}, false, 3},
      {"never answered", {{}, {}, {}, {0x7F}}, false, 3},
      {"refused, answered after a lost logger", {refused, {0xFE}, refused, {0x7F}}, true, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    std::vector<std::string> messages;
    link_->SetOnMsg([&](const std::string& m) { messages.push_back(m); });
    AdapterAndLogger();
    port_->AddReply({0x7F});  // the first line
    for (const Bytes& a : c.answers) {
      port_->AddReply(a);
      if (a == Bytes{0xFE}) port_->AddReply(kLoggerOnPlatform);
    }
    port_->AddReply({0x7F});  // the last line
    EXPECT_EQ(link_->FlashTux(WriteFirmware("%TUP*52.01.40;x\r\n:10ZZ\r\n%!TUP*52.01.40\r\n")), c.done);
    int sends = 0;
    for (const Bytes& w : port_->written)
      if (w == Bytes{8, 0x55, 0x40} + B(":10ZZ") + Bytes{0x0D}) ++sends;
    EXPECT_EQ(sends, c.sends);
    const bool told = std::any_of(messages.begin(), messages.end(), [](const std::string& m) {
      return m.find("left in its loader and must be flashed again") != std::string::npos;
    });
    EXPECT_EQ(told, !c.done);
  }
}

TEST_F(FlashTuxTest, FailsWithoutAdapterOrFile) {
  port_->startResult = false;
  EXPECT_FALSE(link_->FlashTux(WriteFirmware(":10AB\r\n")));
  EXPECT_FALSE(link_->FlashTux(dir_ / "missing.txt"));
}

TEST_F(FlashTuxTest, LineTooLongForAPacketEndsTheTransfer) {
  port_->AddReply(kAdapterNumber);
  port_->AddReply(kLoggerOnPlatform);
  EXPECT_FALSE(link_->FlashTux(WriteFirmware(std::string(97, 'A') + "\r\n")));
}

}  // namespace
}  // namespace quern
