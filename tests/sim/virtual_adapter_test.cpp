// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/virtual_adapter.h"

#include <memory>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "link/adapter_firmware.h"
#include "sim/scenario.h"
#include "sim_support.h"

namespace quern::sim {
namespace {

using test::Ask;
using test::Drain;
using test::LoggerPacket;
using test::ManualClock;
using test::Parts;
using test::Reassemble;
using test::Send;
using Bytes = std::vector<std::uint8_t>;

struct AdapterFixture : ::testing::Test {
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  std::unique_ptr<VirtualAdapter> Make(const char* scenario, AdapterSettings settings) {
    return std::make_unique<VirtualAdapter>(settings, FindScenario(scenario)->loggers, clock);
  }
  std::unique_ptr<VirtualAdapter> Make(const char* scenario) {
    return MakeAdapter(*FindScenario(scenario), false, clock);
  }
};

TEST_F(AdapterFixture, AnswersItsOwnCommands) {
  auto a = Make("kvr4");
  EXPECT_EQ(Send(*a, {0x01, 0xF0}), (Bytes{0x00, 0x12, 0x34, 0x56, 0x78}));
  EXPECT_EQ(Send(*a, {0x01, 0xF1}), (Bytes{0x00, 0xD1, 0x25}));
  EXPECT_EQ(Send(*a, {0x01, 0xC0}), (Bytes{0x55}));
  EXPECT_EQ(Send(*a, {0x01, 0x99}), (Bytes{0xFF}));
  // A packet may come in pieces; nothing is answered before it is complete.
  a->Write(Bytes{0x01});
  EXPECT_EQ(a->Available(), 0u);
  a->Write(Bytes{0xF1});
  EXPECT_EQ(Drain(*a), (Bytes{0x00, 0xD1, 0x25}));
  EXPECT_EQ(Send(*Make("oldjxa"), {0x01, 0xF1}), (Bytes{0x00, 0xD1, 0x24}));
}

TEST_F(AdapterFixture, EmptyPlatformTimesOut) {
  auto a = Make("empty");
  EXPECT_EQ(Send(*a, {0x01, 0xC0}), (Bytes{0xFE}));
  EXPECT_EQ(Send(*a, LoggerPacket(" ")), (Bytes{0xFE}));
  EXPECT_EQ(a->Logger(), nullptr);
}

TEST_F(AdapterFixture, FramesRepliesInPartsThatBeginWithTheLeadByte) {
  auto a = Make("kvr4");
  EXPECT_EQ(Send(*a, LoggerPacket("W")), (Bytes{'@', 'W', '.', 0x0D, '.'}));

  const std::string expected = VirtualLogger(FindScenario("kvr4")->loggers[0], clock).Answer("D").text;
  const Bytes bytes = Send(*a, LoggerPacket("D"));
  const auto parts = Parts(bytes);
  ASSERT_GT(parts.size(), 1u);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    EXPECT_EQ(parts[i].text[0], '@');
    EXPECT_LE(parts[i].text.size(), 253u);  // lead byte and body before the CR
    EXPECT_EQ(parts[i].trailer, i + 1 < parts.size() ? 0x7F : '.');
  }
  EXPECT_EQ(Reassemble(bytes), expected);
}

TEST_F(AdapterFixture, InjectsTheScriptedFaultsIntoMemoryReads) {
  AdapterSettings settings;
  settings.faults.script = {Fault::Repeat,    Fault::LeadTimeOut, Fault::AdapterFault,
                            Fault::CutReply,  Fault::NoReply,     Fault::PointerSlip};
  auto a = Make("kvr4", settings);
  EXPECT_EQ(Ask(*a, "S"), "@S=$000000");  // not a memory read: never faulted

  const Bytes repeated = Send(*a, LoggerPacket("E"));
  const auto parts = Parts(repeated);
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0].trailer, '!');
  EXPECT_EQ(parts[1].text, parts[0].text);
  EXPECT_EQ(parts[1].text, "@E=$000000;D;2024/03/01,00:00:00+04");

  EXPECT_EQ(Send(*a, LoggerPacket("E")), (Bytes{0xFE}));

  const Bytes fault = Send(*a, LoggerPacket("D"));
  ASSERT_GE(fault.size(), 3u);
  EXPECT_EQ(fault[0], '@');
  EXPECT_EQ(fault[fault.size() - 2], 0x7F);
  EXPECT_EQ(fault.back(), 0x7F);

  const Bytes cut = Send(*a, LoggerPacket("D"));
  EXPECT_GT(cut.size(), 100u);
  EXPECT_NE(cut.back(), '.');

  EXPECT_TRUE(Send(*a, LoggerPacket("D")).empty());

  a->Write(LoggerPacket("S=$000000"));
  Drain(*a);
  EXPECT_EQ(Ask(*a, "E"), "@E=$000008;M;01");  // slipped past the record at 0
  EXPECT_EQ(Ask(*a, "E").substr(0, 11), "@E=$000010;");
  EXPECT_EQ(a->FaultsInjected(), 6);
}

TEST_F(AdapterFixture, LoaderTakesAnImageAndTheVersionAfterTheRestart) {
  struct Case {
    const char* name;
    bool damage;    // one packet arrives damaged
    bool restart;   // the DTR pulse before the version command
    std::uint8_t status;
    std::uint8_t firmware;
  };
  const Case cases[] = {
      {"complete image", false, true, 0x00, 0x26},
      {"damaged packet", true, true, 0x01, 0x25},
      {"no restart: the next packet ends the loader", false, false, 0x00, 0x26},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto a = Make("kvr4");
    EXPECT_EQ(Send(*a, {0x01, 0xFA}), (Bytes{0x00}));
    EXPECT_TRUE(a->InLoader());
    const std::pair<std::uint16_t, std::uint16_t> words[] = {{0x0012, 0x0034}, {0x1234, 0xABCD}, {0x0100, 0x3FFF}};
    for (const auto& [address, word] : words) {
      TLoaderPacket p = AdapterLoaderPacket(0xD1, address, word, 0x5A);
      if (c.damage && address == 0x1234) p[3] ^= 1;
      EXPECT_EQ(Send(*a, Bytes(p.begin(), p.end())).size(), 1u);
    }
    if (c.restart) {
      a->SetDtr(false);
      a->SetDtr(true);
    }
    EXPECT_EQ(Send(*a, {0x03, 0x60, 0x00, 0x26}), (Bytes{c.status}));
    EXPECT_FALSE(a->InLoader());
    EXPECT_EQ(a->Firmware(), c.firmware);
    EXPECT_EQ(Send(*a, {0x01, 0xF1}), (Bytes{0x00, 0xD1, c.firmware}));
    if (!c.damage) {
      EXPECT_EQ(a->Program(), (std::map<std::uint16_t, std::uint16_t>{{0x0012, 0x0034}, {0x1234, 0xABCD}, {0x0100, 0x3FFF}}));
    }
  }
  // A version without a loaded image is refused.
  auto a = Make("kvr4");
  EXPECT_EQ(Send(*a, {0x03, 0x60, 0x00, 0x30}), (Bytes{0x01}));
  EXPECT_EQ(a->Firmware(), 0x25);
}

TEST_F(AdapterFixture, ResetDropsWhatIsOnTheLine) {
  auto a = Make("kvr4");
  a->Write(Bytes{0x01, 0xF0});
  a->Write(Bytes{0x04});  // half a packet
  a->SetDtr(false);
  a->SetDtr(true);
  EXPECT_EQ(a->Available(), 0u);
  EXPECT_EQ(Send(*a, {0x01, 0xF1}), (Bytes{0x00, 0xD1, 0x25}));
}

TEST_F(AdapterFixture, NextLoggerComesWhenTheFirstWasReadAndAskedForAgain) {
  auto a = Make("two");
  ASSERT_NE(a->Logger(), nullptr);
  EXPECT_EQ(a->Logger()->Serial(), "94012345");
  EXPECT_EQ(Ask(*a, " ").substr(0, 5), "@KVR4");  // not read yet: stays
  Ask(*a, fmt::format("S=${:06X}", a->Logger()->Memory().EndPointer() - 8));
  Ask(*a, "D");  // read up to the end
  EXPECT_EQ(Ask(*a, "B=$000100"), "@B=$000100");  // the download's end goes on
  EXPECT_EQ(Send(*a, LoggerPacket("#")), (Bytes{0xFE}));  // asked for its serial again: taken off
  EXPECT_EQ(a->Logger(), nullptr);
  EXPECT_EQ(Send(*a, {0x01, 0xC0}), (Bytes{0xFE}));
  EXPECT_EQ(Send(*a, {0x01, 0xC0}), (Bytes{0xFE}));
  EXPECT_EQ(Send(*a, {0x01, 0xC0}), (Bytes{0x55}));
  EXPECT_EQ(Ask(*a, "#"), "@#=94012346");
  // The last logger stays on the platform.
  Ask(*a, fmt::format("S=${:06X}", a->Logger()->Memory().EndPointer() - 8));
  Ask(*a, "D");
  EXPECT_EQ(Ask(*a, "#"), "@#=94012346");
  EXPECT_EQ(Ask(*a, " ").substr(0, 5), "@KVR4");
  ASSERT_EQ(a->Lifted().size(), 1u);
  EXPECT_EQ(a->Lifted()[0]->Serial(), "94012345");
}

TEST_F(AdapterFixture, WireTimingPacesBytesAndCountsTheLine) {
  auto a = MakeAdapter(*FindScenario("kvr4"), true, clock);
  a->Write(Bytes{0x01, 0xF0});
  // 2 bytes out, the turnaround, then 5 bytes back at 20 us each.
  EXPECT_EQ(a->Available(), 0u);
  clock->Advance(std::chrono::microseconds(40 + 1000 + 20));
  EXPECT_EQ(a->Available(), 1u);
  clock->Advance(std::chrono::microseconds(80));
  EXPECT_EQ(a->Available(), 5u);
  EXPECT_EQ(a->WireTime(), std::chrono::microseconds(40 + 1000 + 100));
  ASSERT_FALSE(a->NextArrival().has_value());

  a->Write(LoggerPacket("D"));
  const auto first = a->NextArrival();
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(*first, clock->steady + std::chrono::microseconds(5 * 20 + 1000 + 20));
  // A purged reply no longer holds the line: the next one comes after its own request.
  clock->Advance(std::chrono::microseconds(1500));
  a->PurgeReceive();
  a->Write(Bytes{0x01, 0xF1});
  EXPECT_EQ(a->NextArrival(), clock->steady + std::chrono::microseconds(2 * 20 + 1000 + 20));
}

}  // namespace
}  // namespace quern::sim

namespace quern::sim {
namespace {

TEST_F(AdapterFixture, SurvivesWhateverTheHostSends) {
  // The pty face takes any bytes a program writes; none may crash or wedge the adapter.
  auto a = Make("kvr4");
  std::uint64_t x = 12345;
  for (int round = 0; round < 2000; ++round) {
    Bytes junk(1 + round % 40);
    for (auto& b : junk) {
      x = x * 6364136223846793005ull + 1442695040888963407ull;
      b = static_cast<std::uint8_t>(x >> 56);
    }
    a->Write(junk);
    Drain(*a);
  }
  for (const std::string& text : {std::string(96, 'D'), std::string("S=$\xFF\xFF\xFF\xFF\xFF\xFF"),
                                  std::string("C=\x01\x02"), std::string("97=P"), std::string("#="),
                                  std::string("%TUP*"), std::string(":"), std::string("M="), std::string("B=$")}) {
    a->Write(LoggerPacket(text));
    Drain(*a);
  }
  // Back to a known state: reset, then it answers as ever.
  a->SetDtr(false);
  a->SetDtr(true);
  EXPECT_EQ(Send(*a, {0x01, 0xF1}), (Bytes{0x00, 0xD1, a->Firmware()}));
  EXPECT_EQ(Ask(*a, "#").substr(0, 3), "@#=");
}

}  // namespace
}  // namespace quern::sim
