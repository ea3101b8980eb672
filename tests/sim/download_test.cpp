// SPDX-License-Identifier: GPL-3.0-or-later
// A memory download over the link the way the program reads a logger, block by block
// with its pointer check, against the fault scenario: the faults are all detected, and
// the records taken are those of the clean memory, each once and in order.
#include <map>
#include <memory>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "link/d2x.h"
#include "link/packet_text.h"
#include "sim/scenario.h"
#include "sim/sim_d2xx.h"

namespace quern::sim {
namespace {

class Downloader {
 public:
  explicit Downloader(TVirt& link) : link_(link) {}

  bool Command(std::string_view text, std::string& reply, rTux* state = nullptr) {
    const rTux s = link_.pigCommand(LoggerCommandPacket(text), reply);
    if (state) *state = s;
    return s == rTux::xFinal;
  }
  std::string UntilDone(std::string_view text) {
    std::string reply;
    for (int i = 0; i < 20 && !Command(text, reply); ++i) {
    }
    return reply;
  }
  bool GotoAddress(std::uint32_t a) {
    const std::string digits = fmt::format("{:06X}", a);
    UntilDone("S=$" + digits);
    return UntilDone("S").find(digits) != std::string::npos;
  }

  // Reads from 0 to the end pointer; returns the addresses of the measurements taken.
  // `firstOnly` stops after the first block (the capacity read).
  std::vector<std::uint32_t> Download(bool firstOnly) {
    const std::string p = UntilDone("P");
    const auto last = static_cast<std::uint32_t>(std::stoul(p.substr(4), nullptr, 16));
    EXPECT_TRUE(GotoAddress(0));
    std::vector<std::uint32_t> committed, pending;
    std::uint32_t r = 0, o = 0, c = 0;
    std::uint32_t next = 0;  // where the logger's pointer stands
    for (int turn = 0; r < last && turn < 10'000; ++turn) {
      std::string reply;
      rTux state{};
      std::uint32_t from = next;  // where the raw records of this reply start
      if (!Command("D", reply, &state)) {
        if (state != rTux::xJXABug) {
          // Time-out, cut reply: the records not yet taken go with the block, which is
          // read again from its start.
          ++timeOuts;
          pending.clear();
          UntilDone(fmt::format("S=${:06X}", c));
          r = o = next = c;
          continue;
        }
        ++adapterFaults;
        EXPECT_TRUE(GotoAddress(0));
        for (int i = 0; i < 11; ++i) {
          if (Command("D", reply, &state) && reply.find("@D") != std::string::npos) break;
        }
        EXPECT_EQ(state, rTux::xFinal);
        from = 0;
      }
      std::vector<std::uint32_t> block;
      std::size_t at = 0, k = 0;
      bool measurements = false;
      for (; reply.compare(at, 2, "@D") == 0; at += 19, ++k) {
        if (reply.compare(at, 3, "@DD") != 0) {
          measurements = true;
          block.push_back(from + static_cast<std::uint32_t>(k) * 8);
        }
      }
      const std::string closing = reply.substr(at);
      EXPECT_EQ(closing.substr(0, 4), "@E=$") << reply;
      o += static_cast<std::uint32_t>(k) * 8;
      r = static_cast<std::uint32_t>(std::stoul(closing.substr(4, 6), nullptr, 16));
      if (r != 0 && measurements) {
        if (r != o) {
          ++rejected;
          pending.clear();
          UntilDone(fmt::format("S=${:06X}", c));
          r = o = next = c;
          continue;
        }
        committed.insert(committed.end(), pending.begin(), pending.end());
        committed.insert(committed.end(), block.begin(), block.end());
        pending.clear();
        c = r;
      } else {
        pending.insert(pending.end(), block.begin(), block.end());
      }
      o += 8;
      next = r + 8;
      if (closing.compare(11, 2, "E;") == 0) pending.push_back(r);
      if (firstOnly) break;
    }
    EXPECT_TRUE(firstOnly || pending.empty());
    return committed;
  }

  int timeOuts = 0, adapterFaults = 0, rejected = 0;

 private:
  TVirt& link_;
};

TEST(Download, FaultScenarioGivesTheCleanRecordsOnceEach) {
  auto d2xx = std::make_shared<SimD2xx>(MakeAdapter(*FindScenario("faults")));
  TD2X link(d2xx);
  ASSERT_TRUE(link.StartCommunication());
  Downloader reader(link);
  reader.Download(true);
  const std::vector<std::uint32_t> taken = reader.Download(false);

  std::vector<std::uint32_t> expected;
  for (const SimMeasurement& m : GenerateMemory(FindScenario("kvr4")->loggers[0].memory).series) {
    expected.push_back(m.address);
  }
  EXPECT_EQ(taken, expected);
  EXPECT_EQ(reader.adapterFaults, 1);
  EXPECT_GT(reader.timeOuts, 0);
  EXPECT_GT(reader.rejected, 0);
  EXPECT_GE(d2xx->Adapter().FaultsInjected(), reader.adapterFaults + reader.timeOuts + reader.rejected);
}

}  // namespace
}  // namespace quern::sim
