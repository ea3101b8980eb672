// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/virtual_logger.h"

#include <map>
#include <memory>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "model/clock_text.h"
#include "model/data_line.h"
#include "model/header_codec.h"
#include "model/mereni.h"
#include "model/reply_address.h"
#include "sim/firmware_files.h"
#include "sim/scenario.h"
#include "sim_support.h"

namespace quern::sim {
namespace {

using test::ManualClock;

struct LoggerFixture : ::testing::Test {
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  VirtualLogger Make(const char* scenario) { return VirtualLogger(FindScenario(scenario)->loggers[0], clock); }
  static std::string Ask(VirtualLogger& l, std::string_view c) { return l.Answer(c).text; }
};

TEST_F(LoggerFixture, AnswersTheCommandSet) {
  VirtualLogger l = Make("kvr4");
  struct Case {
    const char* command;
    const char* reply;
  };
  // In order: setters change what the readers report afterwards.
  const Case cases[] = {
      {" ", "@KVR4 ^1F%01.40&52#94012345*0"},
      {"#", "@#=94012345"},
      {"M", "@M=01"},
      {"M=03", "@M=03"},
      {"M=81", "@M=81"},
      {"M", "@M=81"},
      {"M=XY", "@."},
      {"L", "@L=01"},
      {"L=00", "@L=00"},
      {"L", "@L=00"},
      {"B", "@B=$000000"},
      {"B=$0000A8", "@B=$0000A8"},
      {"B", "@B=$0000A8"},
      {"S=$3FFFF8", "@S=$3FFFF8"},
      {"S=$000013", "@S=$000010"},  // a record address is a multiple of 8
      {"S", "@S=$000010"},
      {"S=$12", "@."},
      {"W", "@W."},
      {"97", "@."},
      {"/0", "@/0="},
      {"J", "@."},
      {"Z", "@."},
  };
  for (const Case& c : cases) EXPECT_EQ(Ask(l, c.command), c.reply) << c.command;
  // "H" carries the moisture count that "Q" reports, after the temperature word.
  const std::string h = Ask(l, "H"), q = Ask(l, "Q");
  ASSERT_EQ(h.size(), 11u) << h;
  EXPECT_EQ(std::stoul(h.substr(7), nullptr, 16), std::stoul(q.substr(3, 3), nullptr, 16)) << h << " " << q;
  EXPECT_EQ(l.Mode(), 0x81);
  EXPECT_FALSE(l.Led());
  EXPECT_EQ(l.Bookmark(), 0xA8u);
  EXPECT_EQ(AddressFromReply(Ask(l, "P")), static_cast<std::int32_t>(l.Memory().EndPointer()));
}

TEST_F(LoggerFixture, HeaderAndCurrentMeasurementDecodeAsTheirKind) {
  struct Case {
    const char* scenario;
    TDeviceType header;  // kind the header gives
    TDeviceType line;    // kind after the current-measurement line
  };
  const Case cases[] = {
      {"kvr3", dQuern3, dQuern3},       {"kvr4", dQuern4, dQuern4}, {"varnek", dQuern4, dQuern4},
      {"thermo", dTermoChron, dTermoChron}, {"dendro", dAD, dAD},   {"nbiot", d97, d97},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scenario);
    VirtualLogger l = Make(c.scenario);
    RFirmware f;
    DecodeHeader(Ask(l, " "), f);
    EXPECT_EQ(f.DeviceType, c.header);
    EXPECT_EQ(f.Serial, l.Serial());
    EXPECT_EQ(f.Fw, 1);
    EXPECT_EQ(f.Sub, 40);
    EXPECT_EQ(f.Hw, c.header == d97 ? 97 : 52);  // an NB-IoT logger is told by hardware 97

    TMereni m;
    m.DeviceType = f.DeviceType;
    const std::string q = Ask(l, "Q");
    ASSERT_EQ(q.substr(0, 3), "@Q=");
    EXPECT_TRUE(DecodeDataLine(q.substr(3), m)) << q;
    EXPECT_EQ(m.DeviceType, c.line);
    EXPECT_GT(m.t1, -20.0);
    EXPECT_LT(m.t1, 40.0);
    EXPECT_NE(Ask(l, "H").find('/'), std::string::npos);
  }
}

TEST_F(LoggerFixture, ClockRunsAndIsSetWithItsZone) {
  VirtualLogger l = Make("kvr4");
  RDateTime r;
  ExtractDateTime(Ask(l, "C"), '=', r);
  ASSERT_TRUE(r.Result);
  // The logger starts 42 s behind 2025-06-15 10:00:00 UTC, in zone +1 h (4 quarters).
  EXPECT_EQ(Ask(l, "C"), "@C=2025/06/15,09:59:18+04");

  EXPECT_EQ(Ask(l, "C=2025/06/15,10:00:05-12"), "@C=2025/06/15,10:00:05-12");
  clock->Advance(std::chrono::seconds(75));
  EXPECT_EQ(Ask(l, "C"), "@C=2025/06/15,10:01:20-12");
  EXPECT_EQ(l.ZoneQuarters(), -12);

  for (const char* bad : {"C=2025/13/15,10:00:05+04", "C=2025/06/15,10:00", "C=yyyy/06/15,10:00:05+04"}) {
    EXPECT_EQ(Ask(l, bad), "@.") << bad;
  }
  EXPECT_EQ(Ask(l, "C"), "@C=2025/06/15,10:01:20-12");
}

TEST_F(LoggerFixture, MeasurementTakesItsConversionTime) {
  VirtualLogger l = Make("faults");  // 40 ms per measurement
  EXPECT_EQ(Ask(l, "W"), "@W*");
  clock->Advance(std::chrono::milliseconds(20));
  EXPECT_EQ(Ask(l, "W"), "@W*");
  clock->Advance(std::chrono::milliseconds(25));
  EXPECT_EQ(Ask(l, "W"), "@W.");
  EXPECT_EQ(Ask(l, "W"), "@W*");  // the next one starts
}

// Reads a memory with "D" the way the download does: a block is taken when the address
// of its closing decoded record lies right after its raw records; that closing record
// is kept and goes with the next block taken; a rejected block is read again from the
// start of the block taken before. Returns the addresses of the measurements taken.
std::vector<std::uint32_t> DownloadAddresses(VirtualLogger& l) {
  const std::uint32_t last = l.Memory().EndPointer();
  std::vector<std::uint32_t> committed, pending;
  std::uint32_t r = 0, o = 0, c = 0;
  for (int turns = 0; r < last && turns < 1'000'000; ++turns) {
    const std::uint32_t p = l.Pointer();
    const std::string reply = l.Answer("D").text;
    std::vector<std::uint32_t> block;
    std::size_t at = 0, k = 0;
    bool measurements = false;
    for (; reply.compare(at, 2, "@D") == 0; at += 19, ++k) {
      if (reply.compare(at, 3, "@DD") != 0) {
        measurements = true;
        block.push_back(p + static_cast<std::uint32_t>(k) * kSlotBytes);
      }
    }
    const std::string closing = reply.substr(at);
    EXPECT_EQ(closing.substr(0, 4), "@E=$");
    o += static_cast<std::uint32_t>(k) * kSlotBytes;
    r = static_cast<std::uint32_t>(std::stoul(closing.substr(4, 6), nullptr, 16));
    if (r != 0 && measurements) {
      if (r != o) {  // rejected: read again from the last block start
        pending.clear();
        l.Answer(fmt::format("S=${:06X}", c));
        r = o = c;
        continue;
      }
      committed.insert(committed.end(), pending.begin(), pending.end());
      committed.insert(committed.end(), block.begin(), block.end());
      pending.clear();
      c = r;
    } else {
      pending.insert(pending.end(), block.begin(), block.end());
    }
    o += kSlotBytes;
    if (closing.compare(11, 2, "E;") == 0) pending.push_back(r);
  }
  EXPECT_TRUE(pending.empty()) << pending.size() << " records read but never taken";
  return committed;
}

std::vector<std::uint32_t> MeasurementAddresses(const MemoryImage& image) {
  std::vector<std::uint32_t> out;
  for (std::uint32_t a = 0; a < image.EndPointer(); a += kSlotBytes) {
    const SlotKind k = image.At(a).kind;
    if (k == SlotKind::Measurement || k == SlotKind::Varnek || k == SlotKind::Zero) out.push_back(a);
  }
  return out;
}

TEST_F(LoggerFixture, ReadsGiveEveryRecordOnceWhateverTheBlockAlignment) {
  for (const int perRead : {2, 3, 4, 7, 64}) {
    for (int measurements = 1; measurements <= 20; ++measurements) {
      LoggerSpec spec = FindScenario("kvr4")->loggers[0];
      spec.recordsPerRead = perRead;
      spec.memory.measurements = measurements;
      spec.memory.intervalMinutes = 300;  // a date record every few measurements
      VirtualLogger l(spec, clock);
      SCOPED_TRACE(testing::Message() << perRead << " per read, " << measurements << " measurements");
      EXPECT_EQ(DownloadAddresses(l), MeasurementAddresses(l.Memory()));
      EXPECT_TRUE(l.ReadReachedEnd());
    }
  }
  for (const char* scenario : {"kvr4", "varnek", "erased", "full"}) {
    SCOPED_TRACE(scenario);
    VirtualLogger l = Make(scenario);
    EXPECT_EQ(DownloadAddresses(l), MeasurementAddresses(l.Memory()));
  }
}

TEST_F(LoggerFixture, PointerSlipIsSeenInTheNextBlock) {
  VirtualLogger l = Make("kvr4");
  const std::string first = l.Answer("D").text;  // 64 raw records and the one at $000200
  EXPECT_EQ(first.substr(64 * 19, 11), "@E=$000200;");
  l.SlipPointer(kSlotBytes);
  const std::string second = l.Answer("D").text;
  EXPECT_EQ(second.substr(64 * 19, 11), "@E=$000410;");  // 8 beyond $000208 + 64 * 8
}

TEST_F(LoggerFixture, ReadOneDecodedRecordAndStepToDates) {
  VirtualLogger l = Make("kvr4");
  EXPECT_EQ(Ask(l, "E"), "@E=$000000;D;2024/03/01,00:00:00+04");
  EXPECT_EQ(Ask(l, "E"), "@E=$000008;M;01");
  EXPECT_EQ(Ask(l, "S"), "@S=$000010");
  EXPECT_EQ(Ask(l, "F"), "@F=$000310;D;2024/03/02,00:00:00+04");  // 2 + 96 slots on
  EXPECT_EQ(Ask(l, "F"), "@F=$000618;D;2024/03/03,00:00:00+04");
  const std::uint32_t end = l.Memory().EndPointer();
  Ask(l, fmt::format("S=${:06X}", end - kSlotBytes));
  EXPECT_EQ(Ask(l, "F"), fmt::format("@F=${:06X};?;FFFFFFFFFFFFFFFF", end));
  EXPECT_EQ(Ask(l, "E"), fmt::format("@E=${:06X};?;FFFFFFFFFFFFFFFF", end));
  Ask(l, "S=$3FFFF8");
  EXPECT_EQ(Ask(l, "E"), "@E=$3FFFF8;?;FFFFFFFFFFFFFFFF");  // the KVR3 flash check
}

TEST_F(LoggerFixture, EraseStartsTheMemoryAnewAndModeChangesAreRecorded) {
  VirtualLogger l = Make("kvr4");
  Ask(l, "B=$000800");
  EXPECT_EQ(Ask(l, std::string(kEraseCommand)), "@@.");
  EXPECT_EQ(l.Bookmark(), 0u);
  // First the firmware record, then the date of the logger's clock (09:59:18 UTC, +1 h).
  const std::string first = Ask(l, "E");
  ASSERT_EQ(first.substr(0, 13), "@E=$000000;&;");
  RFirmware f;
  DecodeHeader(first.substr(13), f);
  EXPECT_EQ(f.Fw, 1);
  EXPECT_EQ(f.Sub, 40);
  EXPECT_EQ(f.Hw, 52);
  EXPECT_EQ(Ask(l, "E"), "@E=$000008;D;2025/06/15,09:59:18+04");
  EXPECT_EQ(Ask(l, "P"), "@P=$000010");
  Ask(l, "M=03");
  EXPECT_EQ(Ask(l, "E"), "@E=$000010;M;03");
  EXPECT_EQ(Ask(l, "P"), "@P=$000018");
}

TEST_F(LoggerFixture, NbIotStateAndEepromPages) {
  VirtualLogger l = Make("nbiot");
  EXPECT_EQ(Ask(l, "97"), "@97=P02E240301F240930");
  EXPECT_EQ(Ask(l, "97=P01E250701F251231"), "@97=P01E250701F251231");
  // A trailing "S" is kept: the state reply ends in it from then on.
  EXPECT_EQ(Ask(l, "97=P01E250701F251231S"), "@97=P01E250701F251231S");
  EXPECT_EQ(Ask(l, "97"), "@97=P01E250701F251231S");
  EXPECT_EQ(Ask(l, "97=P01E250701F251231X"), "@.");
  EXPECT_EQ(Ask(l, "S"), "@S=$000000;");
  for (int page = 0; page < 4; ++page) {
    const std::string reply = Ask(l, fmt::format("/{}", page));
    EXPECT_EQ(reply.size(), 4u + 32u) << reply;
  }
  const std::string page1 = Ask(l, "/1");
  EXPECT_EQ(page1.substr(24, 6), "250701");  // characters 25 to 30: start
  EXPECT_EQ(page1.substr(30, 6), "251231");  // 31 to 36: stop
  EXPECT_EQ(Ask(l, "/0").substr(12, 8), "97012345");
  EXPECT_EQ(Ask(l, "J"), "@J=01");
  EXPECT_TRUE(l.Registered());
}

TEST_F(LoggerFixture, LoaderTakesAFirmwareFileLineByLine) {
  VirtualLogger l = Make("oldfw");
  const std::vector<std::string> lines = LoggerFirmwareLines(kCurrentLoggerFirmware, "test");
  const LoggerReply ack{"\x7F.", true};
  EXPECT_EQ(Ask(l, lines.back()), "@TUP*52.01.35");  // restart outside the loader: the running version
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    const LoggerReply r = l.Answer(lines[i]);
    ASSERT_TRUE(r.raw && r.text == ack.text) << lines[i];
  }
  EXPECT_TRUE(l.InLoader());
  std::string damaged = lines[3];
  damaged[5] = damaged[5] == '0' ? '1' : '0';
  EXPECT_EQ(Ask(l, damaged), "@?");  // sent again by the program
  EXPECT_EQ(Ask(l, lines.back()), ack.text);
  EXPECT_FALSE(l.InLoader());
  EXPECT_EQ(l.Version(), kCurrentLoggerFirmware);
  EXPECT_EQ(Ask(l, " "), "@KVR4 ^1F%01.40&52#94012345*0");
}

TEST_F(LoggerFixture, AbandonedTransferKeepsTheOldFirmware) {
  VirtualLogger l = Make("oldfw");
  const std::vector<std::string> lines = LoggerFirmwareLines(kCurrentLoggerFirmware, "test");
  l.Answer(lines[0]);
  l.Answer(lines[1]);
  EXPECT_EQ(Ask(l, " "), "@KVR4 ^1F%01.35&52#94012345*0");
  EXPECT_FALSE(l.InLoader());
  EXPECT_EQ(l.Version(), (FirmwareVersion{52, 1, 35}));
}

}  // namespace
}  // namespace quern::sim
