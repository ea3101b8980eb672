// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/fault_plan.h"

#include <iterator>

namespace quern::sim {

namespace {

std::uint64_t Mix(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

}  // namespace

const char* FaultName(Fault fault) {
  switch (fault) {
    case Fault::None: return "none";
    case Fault::PointerSlip: return "pointer slip";
    case Fault::NoReply: return "no reply";
    case Fault::CutReply: return "reply cut";
    case Fault::LeadTimeOut: return "lead byte 0xFE";
    case Fault::AdapterFault: return "adapter fault 0x7F";
    case Fault::Repeat: return "trailer ! repeat";
    case Fault::NoLead: return "no lead byte";
  }
  return "?";
}

Fault FaultPlan::Next(std::uint32_t pointer, bool raw, bool nearDate) {
  if (!settings_.script.empty()) {
    if (scripted_ >= settings_.script.size()) return Fault::None;
    const Fault f = settings_.script[scripted_++];
    if (f != Fault::None) ++injected_;
    return f;
  }
  if (!settings_.enabled) return Fault::None;
  const std::uint64_t read = reads_++;
  // The adapter fault makes the program read again from address 0 and take that reply
  // for the block; only on the first block of a download is that the same block.
  if (raw && pointer == 0 && ++readsAtZero_ == 2) {
    ++injected_;
    cooldown_ = 2;
    return Fault::AdapterFault;
  }
  if (cooldown_ > 0) {
    --cooldown_;
    return Fault::None;
  }
  const std::uint64_t draw = Mix(settings_.seed ^ Mix(read));
  if (settings_.everyReads > 1 && draw % static_cast<std::uint64_t>(settings_.everyReads) != 0) return Fault::None;
  static constexpr Fault kRaw[] = {Fault::PointerSlip, Fault::NoReply, Fault::CutReply, Fault::LeadTimeOut,
                                   Fault::Repeat,      Fault::NoLead};
  static constexpr Fault kDecoded[] = {Fault::NoReply, Fault::LeadTimeOut, Fault::Repeat, Fault::NoLead};
  Fault f = raw ? kRaw[(draw >> 32) % std::size(kRaw)] : kDecoded[(draw >> 32) % std::size(kDecoded)];
  if (f == Fault::PointerSlip && nearDate) f = Fault::Repeat;
  ++injected_;
  cooldown_ = 2;
  return f;
}

}  // namespace quern::sim
