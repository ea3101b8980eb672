// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Transport faults of the adapter, injected into memory reads on a fixed schedule drawn
// from a seed. Every fault is one the protocol detects, so a correct download reads the
// same records as without faults.
#include <cstdint>
#include <vector>

namespace quern::sim {

enum class Fault : std::uint8_t {
  None,
  PointerSlip,   // the logger's read pointer jumps one record before the read
  NoReply,       // the command does not reach the logger; no reply comes
  CutReply,      // the reply stops half way
  LeadTimeOut,   // the command does not reach the logger; lead byte 0xFE
  NoLead,        // the command does not reach the logger; a stray byte, no lead byte
  AdapterFault,  // the adapter's 0x7F fault: a part ending in 0x7F with trailer 0x7F
  Repeat,        // trailer "!" after the first part, which the adapter then sends again
};

const char* FaultName(Fault fault);

struct FaultSettings {
  bool enabled = false;
  std::uint64_t seed = 7;
  int everyReads = 8;  // on average one fault in this many reads
  // When not empty: the faults of the next memory reads, in order, instead of the
  // seeded draw (then no more faults).
  std::vector<Fault> script;
};

class FaultPlan {
 public:
  explicit FaultPlan(FaultSettings settings) : settings_(settings) {}

  // The fault for the next memory read. `pointer` is the logger's read pointer;
  // `nearDate` tells that the read would cross a date record, where a read that the
  // program rejects and reads again could leave it with the wrong day. A read of one
  // decoded record ("E", `raw` false) has no pointer check and no recovery from the
  // adapter fault, so it only meets faults after which the same read gives the same
  // record: a reply that never comes, has lead byte 0xFE or no lead byte (the command
  // did not reach the logger), and repeats.
  Fault Next(std::uint32_t pointer, bool raw, bool nearDate);
  int Injected() const { return injected_; }

 private:
  FaultSettings settings_;
  std::uint64_t reads_ = 0;
  std::size_t scripted_ = 0;
  int readsAtZero_ = 0;
  int cooldown_ = 0;
  int injected_ = 0;
};

}  // namespace quern::sim
