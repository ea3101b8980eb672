// SPDX-License-Identifier: GPL-3.0-or-later
// The link's protocol core (TVirt over the D2XX table) against the in-process
// simulator: what the program does with the adapter, end to end.
#include <chrono>
#include <filesystem>
#include <memory>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "link/adapter_firmware.h"
#include "link/adapter_firmware_flash.h"
#include "link/d2x.h"
#include "link/packet_text.h"
#include "model/header_codec.h"
#include "sim/firmware_files.h"
#include "sim/scenario.h"
#include "sim/sim_d2xx.h"

namespace quern::sim {
namespace {

struct LinkFixture : ::testing::Test {
  std::shared_ptr<SimD2xx> d2xx;
  std::unique_ptr<TD2X> link;
  std::filesystem::path folder;

  void Start(const char* scenario, AdapterSettings* settings = nullptr) {
    const Scenario* s = FindScenario(scenario);
    auto adapter = settings ? std::make_unique<VirtualAdapter>(*settings, s->loggers) : MakeAdapter(*s);
    d2xx = std::make_shared<SimD2xx>(std::move(adapter));
    link = std::make_unique<TD2X>(d2xx);
    ASSERT_TRUE(link->StartCommunication());
  }
  VirtualAdapter& Adapter() { return d2xx->Adapter(); }
  rTux Command(std::string_view text, std::string& reply) { return link->pigCommand(LoggerCommandPacket(text), reply); }

  void SetUp() override {
    folder = std::filesystem::temp_directory_path() /
             fmt::format("quern-sim-link-{}-{}", ::getpid(),
                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder);
  }
  void TearDown() override { std::filesystem::remove_all(folder); }
};

// Paced by the line, a reply's bytes arrive at known moments: a wait for them ends when
// the first is due, not at its limit, and is refused when nothing is on its way.
TEST(SimD2xxWait, WaitForPacedBytesEndsWhenTheyAreDue) {
  const Scenario* s = FindScenario("kvr4");
  SimD2xx d2xx(MakeAdapter(*s, true));
  FT_HANDLE h = nullptr;
  ASSERT_EQ(d2xx.FT_OpenEx(const_cast<char*>(kSimDescriptor), FT_OPEN_BY_DESCRIPTION, &h), FT_OK);
  EXPECT_FALSE(d2xx.WaitReceived(h, std::chrono::milliseconds(1)));
  std::uint8_t number[] = {0x01, 0xF0};
  FT_DWORD written = 0;
  ASSERT_EQ(d2xx.FT_Write(h, number, sizeof number, &written), FT_OK);
  const auto start = std::chrono::steady_clock::now();
  FT_DWORD queued = 0;
  while (queued == 0 && std::chrono::steady_clock::now() - start < std::chrono::seconds(5)) {
    EXPECT_TRUE(d2xx.WaitReceived(h, std::chrono::seconds(10)));
    d2xx.FT_GetQueueStatus(h, &queued);
  }
  EXPECT_GT(queued, 0u);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST_F(LinkFixture, AdapterIdentityAndPlatform) {
  Start("kvr4");
  EXPECT_EQ(link->CisloAdapteru(), "00-000012345678*73");
  std::uint8_t hw = 0, fw = 0;
  ASSERT_TRUE(link->ReadHwFw(hw, fw));
  EXPECT_EQ(hw, 0xD1);
  EXPECT_EQ(fw, 0x25);
  EXPECT_TRUE(link->AdapterPresent());
  std::uint8_t plat = 0;
  EXPECT_TRUE(link->PlatformTouch(plat));
  EXPECT_EQ(plat, 0x55);
}

TEST_F(LinkFixture, LoggerCommandsThroughTheAdapter) {
  Start("kvr4");
  std::string reply;
  ASSERT_EQ(Command(" ", reply), rTux::xFinal);
  RFirmware f;
  DecodeHeader(reply, f);
  EXPECT_EQ(f.DeviceType, dQuern4);
  EXPECT_EQ(f.Serial, "94012345");

  // A "D" reply comes in many parts; the link joins them to the logger's text.
  const std::string expected = VirtualLogger(FindScenario("kvr4")->loggers[0], nullptr).Answer("D").text;
  ASSERT_EQ(Command("D", reply), rTux::xFinal);
  EXPECT_EQ(reply, expected);
}

TEST_F(LinkFixture, TransportFaultsEndAsTheProtocolSays) {
  struct Case {
    Fault fault;
    rTux state;
  };
  const Case cases[] = {
      {Fault::Repeat, rTux::xFinal},       {Fault::LeadTimeOut, rTux::xTimeOut},
      {Fault::AdapterFault, rTux::xJXABug}, {Fault::CutReply, rTux::xErrorRespond},
      {Fault::NoLead, rTux::xErrorRespond},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(FaultName(c.fault));
    AdapterSettings settings;
    settings.faults.script = {c.fault};
    Start("kvr4", &settings);
    std::string reply;
    EXPECT_EQ(Command("D", reply), c.state);
    if (c.state == rTux::xFinal) {
      EXPECT_EQ(reply, VirtualLogger(FindScenario("kvr4")->loggers[0], nullptr).Answer("D").text);
    }
    // The next command goes through cleanly.
    ASSERT_EQ(Command("S", reply), rTux::xFinal);
    EXPECT_EQ(reply.substr(0, 4), "@S=$");
  }
}

TEST_F(LinkFixture, ReplyThatNeverComesIsNotTakenForAReply) {
  AdapterSettings settings;
  settings.faults.script = {Fault::NoReply};
  Start("kvr4", &settings);
  std::string reply;
  EXPECT_NE(Command("E", reply), rTux::xFinal);
  EXPECT_EQ(Command("E", reply), rTux::xFinal);
}

TEST_F(LinkFixture, EmptyPlatformTimesOut) {
  Start("empty");
  std::string reply;
  EXPECT_EQ(Command(" ", reply), rTux::xTimeOut);
}

TEST_F(LinkFixture, AdapterFirmwareRoundTrip) {
  Start("oldjxa");
  const auto file = folder / "quern.tau";
  const std::uint8_t versions[] = {0x24, 0x26};
  ASSERT_TRUE(WriteSimAdapterFirmware(file, versions));
  const TAdapterFwFile analysis = AnalyzeAdapterFW(file, kDefaultFirmwarePassphrase);
  ASSERT_EQ(analysis.result, kAdapterFwOk);
  EXPECT_EQ(NewestAdapterFirmware(analysis.analysis), 0x26);

  ASSERT_TRUE(FirmwareExists(*link, file, 0xD1, true, 0x26, kDefaultFirmwarePassphrase));
  std::uint8_t hw = 0, fw = 0;
  ASSERT_TRUE(link->ReadHwFw(hw, fw));
  EXPECT_EQ(fw, 0x26);
  // Every word with an address reached the adapter's program memory.
  std::map<std::uint16_t, std::uint16_t> expected;
  for (const TAdapterFwWord& w : SimAdapterImage(0x26).words) {
    if (w.address != 0) expected[w.address] = w.word;
  }
  EXPECT_EQ(Adapter().Program(), expected);
}

TEST_F(LinkFixture, LoggerFirmwareTransferChangesTheReportedVersion) {
  Start("oldfw");
  const auto file = folder / "KVR.txt";
  WriteLoggerFirmwareFile(file, kCurrentLoggerFirmware);
  std::string reply;
  ASSERT_EQ(Command(" ", reply), rTux::xFinal);
  EXPECT_NE(reply.find("%01.35"), std::string::npos);
  ASSERT_TRUE(link->FlashTux(file));
  ASSERT_EQ(Command(" ", reply), rTux::xFinal);
  RFirmware f;
  DecodeHeader(reply, f);
  EXPECT_EQ(f.Fw, 1);
  EXPECT_EQ(f.Sub, 40);
}

}  // namespace
}  // namespace quern::sim
