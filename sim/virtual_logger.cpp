// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/virtual_logger.h"

#include <algorithm>
#include <charconv>
#include <vector>

#include <fmt/format.h>

#include "model/hex_record.h"

namespace quern::sim {

namespace {

constexpr std::uint32_t kAddressMask = kFlashBytes - 1;

bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

std::optional<std::uint32_t> Hex(std::string_view s) {
  std::uint32_t v = 0;
  if (s.empty()) return std::nullopt;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, 16);
  if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  return v;
}

std::optional<int> Dec(std::string_view s) {
  int v = 0;
  if (s.empty()) return std::nullopt;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, 10);
  if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// A line of an Intel HEX file with a correct length and checksum.
// hw, fw, sub of a firmware version line: "...TUP*52.01.40;remark".
std::optional<FirmwareVersion> VersionOfLine(std::string_view line) {
  const auto star = line.find('*');
  if (line.find("TUP") == std::string_view::npos || star == std::string_view::npos) return std::nullopt;
  const auto hw = Dec(line.substr(star + 1, 2));
  const auto fw = Dec(line.substr(star + 4, 2));
  const auto sub = Dec(line.substr(star + 7, 2));
  if (!hw || !fw || !sub) return std::nullopt;
  return FirmwareVersion{*hw, *fw, *sub};
}

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) { return a >= 0 ? a / b : (a - b + 1) / b; }

}  // namespace

std::string_view DeviceName(SimDevice device) {
  switch (device) {
    case SimDevice::Kvr3: return "KVR3";
    case SimDevice::Thermochron: return "KVRT";
    case SimDevice::Dendrometer: return "KVRA";
    case SimDevice::Kvr97: return "KVR97";
    case SimDevice::Kvr4:
    case SimDevice::Varnek: break;
  }
  return "KVR4";
}

VirtualLogger::VirtualLogger(LoggerSpec spec, std::shared_ptr<const SimClock> clock)
    : spec_(std::move(spec)),
      clock_(clock ? std::move(clock) : std::make_shared<const SimClock>()),
      memory_(GenerateMemory(spec_.memory)),
      bookmark_(spec_.bookmark),
      mode_(spec_.mode),
      led_(spec_.led),
      serial_(spec_.serial),
      version_(spec_.version),
      zoneQuarters_(spec_.zoneQuarters),
      clockOffset_(spec_.clockError),
      nbiot_(spec_.nbiot) {}

std::chrono::system_clock::time_point VirtualLogger::Clock() const { return clock_->Wall() + clockOffset_; }

std::string VirtualLogger::HeaderText() const {
  std::string_view flags = "1F";
  switch (spec_.device) {
    case SimDevice::Kvr3: flags = "0B"; break;
    case SimDevice::Kvr97: flags = "01"; break;  // bit $10 clear: the name tells the kind
    case SimDevice::Thermochron:
    case SimDevice::Dendrometer: flags = "08"; break;
    default: break;
  }
  return fmt::format("@{} ^{}%{:02d}.{:02d}&{:02d}#{}*0", DeviceName(spec_.device), flags, version_.fw,
                     version_.sub, version_.hw, serial_);
}

std::string VirtualLogger::ClockText() const {
  using namespace std::chrono;
  const std::int64_t secs = duration_cast<seconds>(Clock().time_since_epoch()).count();
  const std::int64_t minutes = FloorDiv(secs, 60);
  const CivilTime t = CivilFromMinutes(minutes);
  const int second = static_cast<int>(secs - minutes * 60);
  const int zone = zoneQuarters_ < 0 ? -zoneQuarters_ : zoneQuarters_;
  return fmt::format("{:04d}/{:02d}/{:02d},{:02d}:{:02d}:{:02d}{}{:02d}", t.year, t.month, t.day, t.hour,
                     t.minute, second, zoneQuarters_ < 0 ? '-' : '+', zone);
}

bool VirtualLogger::IsMemoryRead(std::string_view command) { return command == "D" || command == "E"; }

bool VirtualLogger::ReadNearDateRecord() const {
  const std::int64_t from = static_cast<std::int64_t>(pointer_) - 2 * kSlotBytes;
  const std::int64_t to = pointer_ + static_cast<std::int64_t>(spec_.recordsPerRead + 3) * kSlotBytes;
  for (std::int64_t a = std::max<std::int64_t>(from, 0); a <= to; a += kSlotBytes) {
    if (memory_.image.At(static_cast<std::uint32_t>(a)).kind == SlotKind::Date) return true;
  }
  return false;
}

void VirtualLogger::SlipPointer(std::uint32_t bytes) { pointer_ = (pointer_ + bytes) & kAddressMask; }

std::string VirtualLogger::PointerText(char letter, std::uint32_t value) const {
  return fmt::format("@{}=${:06X}", letter, value);
}

std::string VirtualLogger::DecodedRecord(std::uint32_t address) const {
  const FlashSlot& slot = memory_.image.At(address);
  if (slot.kind == SlotKind::Diagnostic && slot.year == kDiagFirmware) {
    return fmt::format("@E=${:06X};&;{} ^00%{:02d}.{:02d}&{:02d}#{}*0", address, DeviceName(spec_.device), slot.word1,
                       slot.word2, slot.word3, serial_);
  }
  int hour = 0, minute = 0;
  if (slot.kind == SlotKind::Varnek) {
    // A Varnek record belongs to the minute of the measurement before it.
    for (std::uint32_t back = 1; back <= 64 && back * kSlotBytes <= address; ++back) {
      const FlashSlot& before = memory_.image.At(address - back * kSlotBytes);
      if (before.kind == SlotKind::Measurement) {
        hour = before.hour;
        minute = before.minute;
        break;
      }
    }
  }
  return fmt::format("@E=${:06X};{}", address, DecodedRecordFields(slot, hour, minute));
}

LoggerReply VirtualLogger::Read(bool raw) {
  const std::uint32_t end = memory_.image.EndPointer();
  const std::uint32_t p = pointer_;
  const auto rawAt = [&](std::uint32_t a) { return a < end && memory_.image.At(a).kind != SlotKind::Erased; };
  std::uint32_t n = 0;
  if (raw) {
    const auto k = static_cast<std::uint32_t>(std::max(spec_.recordsPerRead, 2));
    while (n < k && rawAt(p + n * kSlotBytes)) ++n;
    // The decoded record that closes a reply is taken by the program with the next
    // block; so a reply never stops one data record short of the end of a run, or that
    // record would close a reply that nothing follows.
    if (n == k && k >= 2 && rawAt(p + n * kSlotBytes) && !rawAt(p + (n + 1) * kSlotBytes)) --n;
  }
  std::string text;
  text.reserve(n * 19 + 48);
  for (std::uint32_t i = 0; i < n; ++i) AppendRawRecordText(text, memory_.image.At(p + i * kSlotBytes));
  const std::uint32_t closing = (p + n * kSlotBytes) & kAddressMask;
  text += DecodedRecord(closing);
  if (closing >= end) readReachedEnd_ = true;
  pointer_ = (closing + kSlotBytes) & kAddressMask;
  return Text(std::move(text));
}

LoggerReply VirtualLogger::Step() {
  const std::uint32_t end = memory_.image.EndPointer();
  for (std::uint32_t a = pointer_; a < end; a += kSlotBytes) {
    if (memory_.image.At(a).kind == SlotKind::Date) {
      pointer_ = a + kSlotBytes;
      return Text(fmt::format("@F=${:06X};{}", a, DecodedRecordFields(memory_.image.At(a), 0, 0)));
    }
  }
  pointer_ = end;
  return Text(fmt::format("@F=${:06X};{}", end, DecodedRecordFields(FlashSlot{}, 0, 0)));
}

LoggerReply VirtualLogger::SetClock(std::string_view v) {
  // 2024/05/17,12:34:56+04: any separators, zone sign and quarter hours at the end.
  if (v.size() < 22) return Text("@.");
  const auto year = Dec(v.substr(0, 4)), month = Dec(v.substr(5, 2)), day = Dec(v.substr(8, 2));
  const auto hour = Dec(v.substr(11, 2)), minute = Dec(v.substr(14, 2)), second = Dec(v.substr(17, 2));
  const auto zone = Dec(v.substr(20, 2));
  if (!year || !month || !day || !hour || !minute || !second || !zone || *month < 1 || *month > 12 ||
      *day < 1 || *day > 31 || *hour > 23 || *minute > 59 || *second > 59 || (v[19] != '+' && v[19] != '-'))
    return Text("@.");
  using namespace std::chrono;
  const std::int64_t secs = (DaysFromCivil(*year, *month, *day) * 1440 + *hour * 60 + *minute) * 60 + *second;
  const system_clock::time_point set{duration_cast<system_clock::duration>(seconds(secs))};
  clockOffset_ = set - clock_->Wall();
  zoneQuarters_ = v[19] == '-' ? -*zone : *zone;
  return Text("@C=" + ClockText());
}

LoggerReply VirtualLogger::Measure() {
  const auto now = clock_->Steady();
  if (spec_.conversionTime.count() == 0) return Text("@W.");
  if (!conversionDone_) {
    conversionDone_ = now + spec_.conversionTime;
    return Text("@W*");
  }
  if (now < *conversionDone_) return Text("@W*");
  conversionDone_.reset();
  return Text("@W.");
}

LoggerReply VirtualLogger::Current() const {
  using namespace std::chrono;
  const MemorySpec& m = spec_.memory;
  const double startMinutes = static_cast<double>(DaysFromCivil(m.start.year, m.start.month, m.start.day) * 1440);
  const double nowMinutes = static_cast<double>(duration_cast<seconds>(Clock().time_since_epoch()).count()) / 60.0;
  const double days = (nowMinutes - startMinutes) / 1440.0;
  SensorSample s = SampleAt(m, days, static_cast<std::uint64_t>(nowMinutes));
  if (spec_.benchTemperature) {
    const double t = *spec_.benchTemperature;
    s.word1 = TemperatureWord(t);
    s.word2 = TemperatureWord(t - 0.25);
    s.word3 = TemperatureWord(t + 0.25);
    if (spec_.device != SimDevice::Thermochron && spec_.device != SimDevice::Dendrometer) s.moisture = 1500;
  }
  switch (spec_.device) {
    case SimDevice::Thermochron:
      return Text(fmt::format("@Q=001;ADC;011;{:03X};0", s.word3));
    case SimDevice::Dendrometer: {
      const FlashSlot d = DendroSlot(0, 0, s.moisture, s.word3);
      return Text(fmt::format("@Q={:03X};ADC;{:03X};{:03X};0", d.moisture, d.word2, d.word3));
    }
    default:
      return Text(fmt::format("@Q={:03X};{:03X};{:03X};{:03X};{:X}", s.moisture, s.word1, s.word2, s.word3, s.status));
  }
}

LoggerReply VirtualLogger::Dendro() const {
  // Temperature word and raw value: the A/D value of a dendrometer, the moisture count of
  // a soil logger; a Thermochron has neither.
  if (spec_.device == SimDevice::Thermochron) return Text("@H=000/0000");
  using namespace std::chrono;
  const MemorySpec& m = spec_.memory;
  const double startMinutes = static_cast<double>(DaysFromCivil(m.start.year, m.start.month, m.start.day) * 1440);
  const double nowMinutes = static_cast<double>(duration_cast<seconds>(Clock().time_since_epoch()).count()) / 60.0;
  const SensorSample s = SampleAt(m, (nowMinutes - startMinutes) / 1440.0, static_cast<std::uint64_t>(nowMinutes));
  return Text(fmt::format("@H={:03X}/{:04X}", s.word3, s.moisture));
}

LoggerReply VirtualLogger::NbIotState(std::string_view command) {
  if (!IsKvr97()) return Text("@.");
  if (command.size() > 3) {
    // 97=P01E240301F240930 (state, start and stop), with "S" at the end: stopped.
    const std::string_view v = command.substr(3);
    if (v.size() < 17 || v.size() > 18 || v[0] != 'P' || v[3] != 'E' || v[10] != 'F' || !Dec(v.substr(1, 2)) ||
        !Dec(v.substr(4, 6)) || !Dec(v.substr(11, 6)) || (v.size() == 18 && v[17] != 'S'))
      return Text("@.");
    nbiot_.state = std::string(v.substr(1, 2));
    nbiot_.start = std::string(v.substr(4, 6));
    nbiot_.stop = std::string(v.substr(11, 6));
    nbiot_.stopped = v.size() == 18;
  }
  return Text(fmt::format("@97=P{}E{}F{}{}", nbiot_.state, nbiot_.start, nbiot_.stop, nbiot_.stopped ? "S" : ""));
}

LoggerReply VirtualLogger::EepromPage(int page) const {
  const std::string prefix = fmt::format("@/{}=", page);
  if (!IsKvr97()) return Text(prefix);
  const int days = 300;
  switch (page) {
    case 0:
      return Text(prefix + fmt::format("{}{:06X}{:>8}{:02X}{:02X}00000000{}5A", nbiot_.state.substr(0, 2),
                                       bookmark_ & 0xFFFFFF, serial_.substr(0, 8), days & 0xFF, days >> 8,
                                       led_ ? "01" : "00"));
    case 1:
      return Text(prefix + fmt::format("00030100{:06X}000000{}{}", bookmark_ & 0xFFFFFF, nbiot_.start.substr(0, 6),
                                       nbiot_.stop.substr(0, 6)));
    case 2:
      return Text(prefix + "89420310000000012345" "17" "0E10" "0042" "01");
    default:
      return Text(prefix + "0012" "3C" "0A0B0C" "0001" "00001234" "10511012");
  }
}

std::optional<LoggerReply> VirtualLogger::FirmwareLine(std::string_view line) {
  const LoggerReply ack{"\x7F.", true};
  if (StartsWith(line, "%!TUP*")) {
    if (!loader_) return Text(fmt::format("@TUP*{:02d}.{:02d}.{:02d}", version_.hw, version_.fw, version_.sub));
    // Restart: the new firmware runs when its lines arrived.
    if (loader_->goodLines > 0) version_ = loader_->version;
    loader_.reset();
    return ack;
  }
  if (!loader_) {
    if (const auto v = VersionOfLine(line)) {
      loader_ = Loader{*v, 0};
      return ack;
    }
    return std::nullopt;
  }
  if (!line.empty() && line[0] == ':') {
    if (!IsIntelHexRecord(line)) return Text("@?");  // not taken: the program sends the line again
    if (loader_->goodLines + 2 == spec_.refusedFirmwareLine) {
      stuck_ = true;
      return Text("@?");
    }
    ++loader_->goodLines;
    return ack;
  }
  if (VersionOfLine(line)) {  // the transfer began again
    loader_ = Loader{*VersionOfLine(line), 0};
    return ack;
  }
  if (stuck_) return LoggerReply{"", true};  // no firmware runs: no answer
  loader_.reset();  // an ordinary command: the transfer was given up, the old firmware runs
  return std::nullopt;
}

void VirtualLogger::Append(const FlashSlot& slot) {
  // The last slot stays empty, so the end pointer never passes $3FFFF8.
  if (memory_.image.SlotCount() + 1 < kFlashSlots) memory_.image.Slots().push_back(slot);
}

LoggerReply VirtualLogger::Erase() {
  using namespace std::chrono;
  memory_.image.Slots().clear();
  memory_.series.clear();
  pointer_ = 0;
  bookmark_ = 0;
  readReachedEnd_ = false;
  const std::int64_t secs = duration_cast<seconds>(Clock().time_since_epoch()).count();
  const CivilTime t = CivilFromMinutes(FloorDiv(secs, 60));
  Append(DiagnosticSlot(kDiagFirmware, static_cast<std::uint16_t>(version_.fw), static_cast<std::uint16_t>(version_.sub),
                        static_cast<std::uint16_t>(version_.hw)));
  Append(DateSlot(t.year, t.month, t.day, t.hour, t.minute, static_cast<int>(secs - FloorDiv(secs, 60) * 60),
                  zoneQuarters_));
  return Text("@@.");
}

LoggerReply VirtualLogger::Answer(std::string_view c) {
  if (auto r = FirmwareLine(c)) return *r;

  if (c == " " || c.empty()) return Text(HeaderText());
  if (c == "#") return Text("@#=" + serial_);
  if (StartsWith(c, "#=")) {
    if (c.size() > 2) serial_ = std::string(c.substr(2, 8));
    return Text("@#=" + serial_);
  }
  if (c == "97" || StartsWith(c, "97=")) return NbIotState(c);
  if (c.size() == 2 && c[0] == '/' && c[1] >= '0' && c[1] <= '3') return EepromPage(c[1] - '0');
  if (c == "J") {
    if (!IsKvr97()) return Text("@.");
    registered_ = true;
    return Text("@J=01");
  }
  if (c == "C") return Text("@C=" + ClockText());
  if (StartsWith(c, "C=")) return SetClock(c.substr(2));
  if (c == "M") return Text(fmt::format("@M={:02X}", mode_ & 0xFF));
  if (StartsWith(c, "M=")) {
    const auto v = Hex(c.substr(2));
    if (!v || *v > 0xFF) return Text("@.");
    mode_ = static_cast<int>(*v);
    Append(DiagnosticSlot(kDiagMode, static_cast<std::uint16_t>(mode_), 0, 0));
    return Text(fmt::format("@M={:02X}", mode_));
  }
  if (c == "L") return Text(led_ ? "@L=01" : "@L=00");
  if (StartsWith(c, "L=")) {
    const auto v = Dec(c.substr(2));
    if (!v || *v > 1) return Text("@.");
    led_ = *v == 1;
    return Text(led_ ? "@L=01" : "@L=00");
  }
  if (c == "W") return Measure();
  if (c == "Q") return Current();
  if (c == "H") return Dendro();
  if (c == "S") return Text(PointerText('S', pointer_) + (IsKvr97() ? ";" : ""));
  if (StartsWith(c, "S=$")) {
    const auto v = Hex(c.substr(3));
    if (!v || c.size() != 9) return Text("@.");
    pointer_ = *v & kAddressMask & ~(kSlotBytes - 1);
    return Text(PointerText('S', pointer_));
  }
  if (c == "P") return Text(PointerText('P', memory_.image.EndPointer()));
  if (c == "B") return Text(PointerText('B', bookmark_));
  if (StartsWith(c, "B=$")) {
    const auto v = Hex(c.substr(3));
    if (!v || c.size() != 9) return Text("@.");
    bookmark_ = *v;
    return Text(PointerText('B', bookmark_));
  }
  if (c == "D") return Read(true);
  if (c == "E") return Read(false);
  if (c == "F") return Step();
  if (c == kEraseCommand) return Erase();
  return Text("@.");
}

}  // namespace quern::sim
