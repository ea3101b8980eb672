// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/virtual_adapter.h"

#include <algorithm>

#include "link/one_wire.h"

namespace quern::sim {

namespace {

constexpr std::uint8_t kCmdNumber = 0xF0;
constexpr std::uint8_t kCmdHwFw = 0xF1;
constexpr std::uint8_t kCmdTouch = 0xC0;
constexpr std::uint8_t kCmdLogger = 0x55;
constexpr std::uint8_t kSubLogger = 0x40;
constexpr std::uint8_t kCmdLoader = 0xFA;
constexpr std::uint8_t kCmdSetVersion = 0x60;

constexpr std::uint8_t kLoggerHere = 0x55;
constexpr std::uint8_t kPlatformTimeOut = 0xFE;
constexpr std::uint8_t kContinues = 0x7F;
constexpr std::size_t kMaxPart = 253;  // lead byte and body before the CR

// Commands that read or move through the memory (a pass of the reading loop sends some).
bool IsMemoryCommand(std::string_view c) {
  return c == "D" || c == "E" || c == "P" || c == "F" || c == "B" || c.starts_with("S") || c.starts_with("B=");
}

std::uint8_t SwapNibbles(std::uint8_t b) { return static_cast<std::uint8_t>((b << 4) | (b >> 4)); }

}  // namespace

VirtualAdapter::VirtualAdapter(AdapterSettings settings, std::vector<LoggerSpec> loggers,
                               std::shared_ptr<const SimClock> clock)
    : settings_(settings),
      clock_(clock ? std::move(clock) : std::make_shared<const SimClock>()),
      waiting_(loggers.begin(), loggers.end()),
      faults_(settings.faults),
      firmware_(settings.firmware) {
  if (!waiting_.empty()) {
    logger_ = std::make_unique<VirtualLogger>(std::move(waiting_.front()), clock_);
    waiting_.pop_front();
  }
}

VirtualAdapter::~VirtualAdapter() = default;

void VirtualAdapter::Write(std::span<const std::uint8_t> bytes) {
  const auto now = clock_->Steady();
  const auto duration = kByteTime * static_cast<std::int64_t>(bytes.size());
  wireTime_ += duration;
  requestEnd_ = std::max(now, requestEnd_) + std::chrono::duration_cast<SteadyTime::duration>(duration);
  in_.insert(in_.end(), bytes.begin(), bytes.end());
  Process();
}

std::size_t VirtualAdapter::Available() const {
  if (!settings_.wireTiming) return out_.size();
  const auto now = clock_->Steady();
  const auto it = std::partition_point(out_.begin(), out_.end(), [&](const Byte& b) { return b.at <= now; });
  return static_cast<std::size_t>(it - out_.begin());
}

std::size_t VirtualAdapter::Read(std::span<std::uint8_t> out) {
  const std::size_t n = std::min(out.size(), Available());
  for (std::size_t i = 0; i < n; ++i) {
    out[i] = out_.front().value;
    out_.pop_front();
  }
  return n;
}

std::optional<VirtualAdapter::SteadyTime> VirtualAdapter::NextArrival() const {
  if (out_.empty()) return std::nullopt;
  const auto now = clock_->Steady();
  const auto it = std::partition_point(out_.begin(), out_.end(), [&](const Byte& b) { return b.at <= now; });
  if (it == out_.end()) return std::nullopt;
  return it->at;
}

std::optional<VirtualAdapter::SteadyTime> VirtualAdapter::NextArrivalOf(std::uint8_t value) const {
  const auto now = clock_->Steady();
  const auto it = std::partition_point(out_.begin(), out_.end(), [&](const Byte& b) { return b.at <= now; });
  const auto found = std::find_if(it, out_.end(), [&](const Byte& b) { return b.value == value; });
  if (found == out_.end()) return std::nullopt;
  return found->at;
}

void VirtualAdapter::PurgeReceive() {
  // What is dropped no longer holds the line.
  out_.clear();
  lineOut_ = std::min(lineOut_, clock_->Steady());
}
void VirtualAdapter::PurgeTransmit() { in_.clear(); }

void VirtualAdapter::SetDtr(bool on) {
  if (on && !dtr_) Reset();
  dtr_ = on;
}

void VirtualAdapter::SetRts(bool on) { rts_ = on; }

std::uint32_t VirtualAdapter::ModemStatus() const { return 0x30; }  // CTS and DSR

void VirtualAdapter::Reset() {
  in_.clear();
  PurgeReceive();
  if (session_) FinishLoader();
}

void VirtualAdapter::Process() {
  for (;;) {
    if (session_) {
      if (in_.empty()) return;
      // A byte that cannot start a loader packet is a packet of the restarted adapter
      // (the pseudo-terminal has no DTR line to reset it with).
      if (in_[0] != settings_.hardware) {
        FinishLoader();
        continue;
      }
      if (in_.size() < 8) return;
      LoaderPacket(std::span(in_).first(8));
      in_.erase(in_.begin(), in_.begin() + 8);
      continue;
    }
    if (in_.empty()) return;
    const std::size_t size = std::size_t{in_[0]} + 1;
    if (size == 1) {
      in_.erase(in_.begin());
      continue;
    }
    if (in_.size() < size) return;
    const std::vector<std::uint8_t> packet(in_.begin(), in_.begin() + static_cast<std::ptrdiff_t>(size));
    in_.erase(in_.begin(), in_.begin() + static_cast<std::ptrdiff_t>(size));
    Handle(packet);
  }
}

void VirtualAdapter::Handle(std::span<const std::uint8_t> p) {
  switch (p[1]) {
    case kCmdNumber: {
      const auto& n = settings_.number;
      return Reply({0, n[0], n[1], n[2], n[3]});
    }
    case kCmdHwFw:
      return Reply({0, settings_.hardware, firmware_});
    case kCmdTouch:
      return Reply({Touch()});
    case kCmdLogger:
      if (p.size() >= 3 && p[2] == kSubLogger) {
        std::string text(p.begin() + 3, p.end());
        if (!text.empty() && text.back() == '\r') text.pop_back();
        return PassThrough(text);
      }
      return Reply({0xFF});
    case kCmdLoader:
      session_ = LoaderSession{};
      return Reply({0});
    case kCmdSetVersion:
      if (p.size() >= 4 && imageLoaded_) {
        firmware_ = p[3];
        imageLoaded_ = false;
        return Reply({0});
      }
      return Reply({1});
    default:
      return Reply({0xFF});
  }
}

void VirtualAdapter::LoaderPacket(std::span<const std::uint8_t> b) {
  const std::uint8_t addrLo = 0xFF - b[1], addrHi = SwapNibbles(b[2]);
  const std::uint8_t wordHi = SwapNibbles(b[4]), wordLo = 0xFF - b[5];
  const bool good = b[0] == settings_.hardware && OneWireCrc8(b.first(7)) == b[7] &&
                    static_cast<std::uint8_t>(addrLo + addrHi + wordLo + wordHi) == b[3];
  if (good) {
    session_->words[static_cast<std::uint16_t>(addrHi << 8 | addrLo)] = static_cast<std::uint16_t>(wordHi << 8 | wordLo);
  } else {
    ++session_->bad;
  }
  Reply({static_cast<std::uint8_t>(good ? 0 : 1)});
}

void VirtualAdapter::FinishLoader() {
  // The new image runs only when every packet of it arrived intact.
  if (session_->bad == 0 && !session_->words.empty()) {
    program_ = std::move(session_->words);
    imageLoaded_ = true;
  }
  session_.reset();
}

std::uint8_t VirtualAdapter::Touch() {
  if (!logger_ && !waiting_.empty()) {
    if (emptyLeft_ > 0) {
      --emptyLeft_;
      return kPlatformTimeOut;
    }
    logger_ = std::make_unique<VirtualLogger>(std::move(waiting_.front()), clock_);
    waiting_.pop_front();
  }
  return logger_ ? kLoggerHere : kPlatformTimeOut;
}

void VirtualAdapter::PassThrough(std::string_view command) {
  if (!logger_) return Reply({kPlatformTimeOut});
  if (command == "#") ++serialQueries_;
  if (IsMemoryCommand(command)) memoryTouched_ = true;
  // A logger left in its loader is taken off to be flashed later.
  const bool done = logger_->ReadReachedEnd() || logger_->StuckInLoader() || (!memoryTouched_ && serialQueries_ > 1);
  if ((command == " " || command == "#") && done && !waiting_.empty()) {
    // Read to its end, or set up without a read and asked for its serial number once
    // more, and asked who it is again (the program waits for another serial number):
    // the user takes it off for the next one.
    lifted_.push_back(std::move(logger_));
    emptyLeft_ = settings_.emptyTouches;
    serialQueries_ = 0;
    memoryTouched_ = false;
    return Reply({kPlatformTimeOut});
  }
  Fault fault = Fault::None;
  if (VirtualLogger::IsMemoryRead(command)) {
    fault = faults_.Next(logger_->Pointer(), command == "D", logger_->ReadNearDateRecord());
    if (fault == Fault::PointerSlip) logger_->SlipPointer(kSlotBytes);
    if (fault == Fault::NoReply) return;
    if (fault == Fault::LeadTimeOut) return Reply({kPlatformTimeOut});
    if (fault == Fault::NoLead) return Reply({0x00});
  }
  const LoggerReply reply = logger_->Answer(command);
  if (reply.raw) return Queue(std::vector<std::uint8_t>(reply.text.begin(), reply.text.end()));
  Queue(Frame(reply.text, fault));
}

std::vector<std::uint8_t> VirtualAdapter::Frame(const std::string& text, Fault fault) const {
  // Parts begin at an "@" (the lead byte of each part) and hold at most 253 bytes
  // before their CR.
  std::vector<std::string_view> parts;
  const std::string_view all(text);
  std::size_t begin = 0;
  while (begin < all.size()) {
    std::size_t end = begin + 1;
    for (std::size_t next = all.find('@', end); next != std::string_view::npos && next - begin <= kMaxPart;
         next = all.find('@', next + 1)) {
      end = next;
    }
    if (all.size() - begin <= kMaxPart) end = all.size();
    if (end == begin + 1) end = std::min(all.size(), begin + kMaxPart);
    parts.push_back(all.substr(begin, end - begin));
    begin = end;
  }

  std::vector<std::uint8_t> bytes;
  const auto part = [&](std::string_view p, std::uint8_t trailer) {
    bytes.insert(bytes.end(), p.begin(), p.end());
    bytes.push_back('\r');
    bytes.push_back(trailer);
  };
  switch (fault) {
    case Fault::AdapterFault:
      bytes.assign(parts[0].begin(), parts[0].end());
      bytes.push_back(kContinues);
      bytes.push_back(kContinues);
      return bytes;
    case Fault::Repeat:
      part(parts[0], '!');
      break;
    default:
      break;
  }
  for (std::size_t i = 0; i < parts.size(); ++i) part(parts[i], i + 1 < parts.size() ? kContinues : '.');
  if (fault == Fault::CutReply) bytes.resize(bytes.size() / 2);
  return bytes;
}

void VirtualAdapter::Reply(std::initializer_list<std::uint8_t> bytes) { Queue(std::vector<std::uint8_t>(bytes)); }

void VirtualAdapter::Queue(const std::vector<std::uint8_t>& bytes) {
  if (bytes.empty()) return;
  wireTime_ += kTurnaround + kByteTime * static_cast<std::int64_t>(bytes.size());
  if (!settings_.wireTiming) {
    for (const std::uint8_t b : bytes) out_.push_back({b, SteadyTime{}});
    return;
  }
  auto t = std::max(requestEnd_ + kTurnaround, lineOut_);
  for (const std::uint8_t b : bytes) {
    t += std::chrono::duration_cast<SteadyTime::duration>(kByteTime);
    out_.push_back({b, t});
  }
  lineOut_ = t;
}

}  // namespace quern::sim
