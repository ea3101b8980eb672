// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/memory_download.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <sstream>
#include <vector>

#include <fmt/format.h>

#include "model/clock_text.h"
#include "model/errors.h"
#include "model/field_split.h"
#include "model/format_datetime.h"
#include "model/number_slice.h"
#include "model/reply_address.h"
#include "model/text_search.h"
#include "parser/record_decoder.h"
#include "store/data_line.h"
#include "store/file_error.h"

namespace quern {

namespace {

constexpr std::uint32_t kBookmarkFlag = 0x800000;
constexpr std::uint16_t kNoDateYear = 42405;  // no date record seen yet
constexpr std::size_t kRawRecord = 19;
constexpr std::string_view kErased = "?;FFFFFFFFFFFFFFFF";
constexpr std::string_view kZeroRaw14 = "@D000000000000";
// Zero records: a flash read fault.
constexpr std::string_view kZeroPatterns[] = {"?;0000000000000000",
                                              "@E=$000000;E;00:00;000;000;000;000;0",
                                              "@D0000000000000000"};
constexpr std::string_view kZeroEvent = "E;00:00;000;000;000;000";

bool Contains(std::string_view text, std::string_view sub) {
  return text.find(sub) != std::string_view::npos;
}

std::string Hex6(std::uint32_t a) { return fmt::format("{:06X}", a & 0xFFFFFF); }

bool IsZeroReply(std::string_view reply) {
  return std::any_of(std::begin(kZeroPatterns), std::end(kZeroPatterns),
                     [&](std::string_view p) { return Contains(reply, p); });
}

// The address after "$" in field 0 of a decoded record line.
bool EventAddress(std::string_view rest, std::uint32_t& address) {
  const std::string_view field0 = rest.substr(0, rest.find(';'));
  const std::size_t dollar = field0.find('$');
  if (dollar == std::string_view::npos) return false;
  return TryParseHex(field0.substr(dollar + 1), address);
}

std::string_view Field(const std::vector<std::string_view>& f, std::size_t i) {
  return i < f.size() ? f[i] : std::string_view{};
}

std::uint32_t Round8(std::int64_t v) { return static_cast<std::uint32_t>(std::max<std::int64_t>(v, 0) & ~std::int64_t{7}); }

// Number of raw records at the front of a reply.
int RawRecordCount(std::string_view reply) {
  int count = 0;
  while (reply.size() >= 5 && reply.substr(0, 2) == "@D") {
    ++count;
    reply.remove_prefix(std::min(reply.size(), kRawRecord));
  }
  return count;
}


}  // namespace

TMemoryDownload::TDecodeSnapshot TMemoryDownload::TDecodeSnapshot::Take(const TThrState& s) {
  return {s.fMereni, s.fStareMereni, s.fPredDat, s.fDat, s.fEventsCount, s.fParserVarnek, s.fFw23Fix};
}

void TMemoryDownload::TDecodeSnapshot::Restore(TThrState& s) const {
  s.fMereni = fMereni;
  s.fStareMereni = fStareMereni;
  s.fPredDat = fPredDat;
  s.fDat = fDat;
  s.fEventsCount = fEventsCount;
  s.fParserVarnek = fParserVarnek;
  s.fFw23Fix = fFw23Fix;
}

// ---------------------------------------------------------------------------------
// Posting

void TMemoryDownload::Post(TMereni m) {
  m.BlockOper = 0;
  m.BlockID = -1;
  if (sink_ != nullptr) {
    (*sink_)(m);
  } else {
    if (!HasDate(m)) ++undatedPending_;
    thr_.PostMereni(m);
    ++pending_;
  }
}

void TMemoryDownload::PostMarker(std::uint8_t oper) {
  TMereni m = thr_.State().fMereni;
  m.BlockOper = oper;
  if (oper == 1) {
    m.BlockID = thr_.State().fBlockId.fetch_add(1);
    undated_ += undatedPending_;
  } else {
    m.BlockID = -1;
  }
  thr_.PostMereni(m);
  pending_ = 0;
  undatedPending_ = 0;
}


// ---------------------------------------------------------------------------------
// Decoding, through the decoder the packet parser shares

void TMemoryDownload::PrepareDecoder() {
  TThrState& s = thr_.State();
  const TThrSettings& set = thr_.Settings();
  if (s.fInfo.DeviceType == dAD && set.ShowMicro) s.fInfo.DeviceType = dAdMicro;
  decoder_.DeviceType = s.fInfo.DeviceType;
  decoder_.UnknownKindFromSerial = false;
  decoder_.Serial = s.fInfo.serial;
  decoder_.ShowMicro = set.ShowMicro;
  decoder_.MicroSlope = set.MicroSlope;
  decoder_.MicroInter = set.MicroInter;
  decoder_.TmpNan = set.TmpNan;
  decoder_.HumNan = set.HumNan;
  decoder_.MvcNan = set.MvcNan;
  decoder_.Clock = [] { return Now(); };
  decoder_.OnMereni = [this](const TMereni& m) {
    if (muted_) return;
    // A zero record is a flash read fault (the download logs it), never a measurement.
    if (Contains(m.ReplyChunk, kZeroPatterns[2]) || Contains(m.ReplyChunk, kZeroEvent)) return;
    TMereni copy = m;
    copy.fMode = thr_.State().fInfo.fMode;
    Post(std::move(copy));
  };
  decoder_.OnDiagnostic = [this](const TMereni& m) {
    if (!muted_) thr_.Dmd().KKToTable(m, thr_.Dmd().kkTable);
  };
  decoder_.OnStatus = [this](std::int32_t panel, std::string_view text) {
    if (!muted_) thr_.StatusText(panel, text);
  };
  decoder_.OnVarnek = [this] {
    if (!thr_.Dmd().VarnekMode()) thr_.Dmd().SetVarnekMode(true);
  };
  decoder_.OnLog = {};
}

void TMemoryDownload::ResetDecoding() {
  TThrState& s = thr_.State();
  const TThrSettings& set = thr_.Settings();
  TMereni& m = s.fMereni;
  m.year = m.month = m.day = 0;
  m.hh = m.mm = m.ss = 0;
  m.dateTime = 0;
  m.fMode = m.fw = m.sub = m.hw = 0;
  m.TmpNan = set.TmpNan;
  m.HumNan = set.HumNan;
  m.MvcNan = set.MvcNan;
  s.fStareMereni = TMereni{};
  s.fStareMereni.TmpNan = set.TmpNan;
  s.fPredDat = TMereni{};
  s.fDat = 0;
  s.fParserVarnek = false;
  s.fFw23Fix = false;
  s.fEventsCount = 0;
  decoder_.ResetDate();
}

void TMemoryDownload::SyncFromDecoder() {
  TThrState& s = thr_.State();
  s.fMereni = decoder_.fMereni;
  s.fStareMereni = decoder_.fStareMereni;
  s.fPredDat = decoder_.fPredDat;
  s.fDat = decoder_.fDat;
  s.fParserVarnek = decoder_.fParserVarnek;
  s.fFw23Fix = decoder_.fFw23Fix;
  s.fEventsCount = decoder_.fEventsCount;
}

void TMemoryDownload::SyncToDecoder() {
  const TThrState& s = thr_.State();
  decoder_.fMereni = s.fMereni;
  decoder_.fStareMereni = s.fStareMereni;
  decoder_.fPredDat = s.fPredDat;
  decoder_.fDat = s.fDat;
  decoder_.fParserVarnek = s.fParserVarnek;
  decoder_.fFw23Fix = s.fFw23Fix;
  decoder_.fEventsCount = s.fEventsCount;
}

std::string_view TMemoryDownload::SplitDataReply(std::string_view reply, std::uint32_t address,
                                                 int& records, int& kind) {
  SyncToDecoder();
  const TSplitReply split = decoder_.SplitDataReply(reply, static_cast<std::int32_t>(address));
  SyncFromDecoder();
  records = split.records;
  n_ += split.records;
  kind = split.hadMeasurement ? 2 : (split.records > 0 ? 1 : 0);
  if (split.records > 0) thr_.State().fWasData = true;
  if (split.skipped > 0) throw EConvertError(fmt::format("Reply with {} broken records", split.skipped));
  return split.rest;
}

bool TMemoryDownload::DecodeEventLine(std::string_view line) {
  // The lines themselves are not kept: the data store holds what a download needs, and
  // an "E" read of a full memory would keep half a million of them.
  TThrState& s = thr_.State();
  SyncToDecoder();
  const TEventLine result = decoder_.DecodeEventLine(line);
  SyncFromDecoder();
  if (result == TEventLine::Failed) return false;
  if (result == TEventLine::Measurement) ++n_;
  if (result == TEventLine::Date && thr_.Settings().RepairMode && s.fDat >= 1) {
    // Repair mode shows its progress over days.
    if (!dateProgress_) {
      dateProgress_ = true;
      dayZero_ = s.fDat;
      thr_.Progress(-std::max<std::int32_t>(static_cast<std::int32_t>(DaysBetween(Today(), s.fDat)), 2));
    } else {
      thr_.Progress(static_cast<std::int32_t>(DaysBetween(s.fDat, dayZero_)));
    }
  }
  return true;
}

// ---------------------------------------------------------------------------------
// Pointers, bookmark, capacity

bool TMemoryDownload::GotoAddress(std::uint32_t a) {
  std::string reply;
  const std::string hex = Hex6(a);
  if (!thr_.CommandUntilDone("S=$" + hex, reply)) {
    thr_.LogMessage(fmt::format("GotoAddres, cannot set pointer to: ${:X}", a));
    return false;
  }
  if (!thr_.CommandUntilDone("S", reply)) {
    thr_.LogMessage("GotoAddress, cannot read pointer using \"S\" order");
    return false;
  }
  const std::string_view read = TextAfter(reply, "=");
  if (!Contains(read, hex)) {
    thr_.LogMessage(fmt::format("GotoAddress,set-> {} and device returned ${} ", read, hex));
    return false;
  }
  return true;
}

bool TMemoryDownload::SetPointer(std::uint32_t a) {
  std::string reply;
  return thr_.CommandUntilDone("S=$" + Hex6(a), reply);
}

bool TMemoryDownload::RestartBlock(std::uint32_t a) {
  if (SetPointer(a)) {
    r_ = a;
    o_ = a;
    n_ -= lastRecords_;
    lastRecords_ = 0;
    return true;
  }
  thr_.LogMessage(fmt::format("RestartBlock, cannot set pointer to address: ${}", Hex6(a)));
  return false;
}

bool TMemoryDownload::ReadBookmark(TCapRec& cap) {
  std::string reply;
  if (!thr_.CommandUntilDone("B", reply)) {
    thr_.LogMessage("Cannot get bookmark pointer");
    return false;
  }
  const std::int32_t b = AddressFromReply(reply);
  cap.BookmarkAddr = b < 0 ? 0 : static_cast<std::uint32_t>(b);
  if (cap.BookmarkAddr > (MAXADDRESS | kBookmarkFlag)) {
    cap.BookmarkAddr = 0;
    thr_.LogMessage("Bookmark address > Last Address -> Resetting to 0");
  }
  return true;
}

void TMemoryDownload::SetBookmark(bool verbose) {
  const TThrSettings& set = thr_.Settings();
  if ((!set.CreateBookMark || set.SafeMode) && !set.WorkingZero) return;
  if (thr_.ThreadTerminated() || thr_.Nip().Terminated.load()) return;
  std::string reply;
  if (!thr_.CommandUntilDone("P", reply)) {
    thr_.LogMessage("P. Cannot get pointer for final address");
    return;
  }
  const std::int32_t p = AddressFromReply(reply);
  const std::string hex = Hex6(p < 0 ? 0 : static_cast<std::uint32_t>(p));
  if (!thr_.LoggerCommand("B=$" + hex, reply)) {
    thr_.LogMessage(fmt::format("Cannot set bookmark to address: ${}", hex));
    return;
  }
  if (!Contains(TextAfter(reply, "="), hex)) {
    thr_.LogMessage(fmt::format("Setting bookmark failed (address: ${})", hex));
    return;
  }
  if (verbose) thr_.LogMessage(fmt::format("Set bookmark to : {}", hex));
}

void TMemoryDownload::ReadCapacity(TCapRec& cap) {
  std::string reply;
  if (!thr_.CommandUntilDone("P", reply)) {
    thr_.LogMessage("Cannot get pointer for final address");
    return;
  }
  const std::int32_t p = AddressFromReply(reply);
  cap.Addr = std::min<std::uint32_t>(p < 0 ? 0 : static_cast<std::uint32_t>(p), MAXADDRESS);
  cap.LastAddress = cap.Addr;
  if (!thr_.CommandUntilDone("C", reply)) {
    thr_.LogMessage("Cannot get actual time in quern");
    return;
  }
  RDateTime clock;
  ExtractDateTime(reply, '=', clock);
  const TDateTime t = ClockToDateTime(clock);
  // A logger with an unreadable clock is still read; its memory state has no dates.
  if (t == 0) thr_.LogMessage("Cannot get actual time in quern");
  cap.FirstEvent = t;
  cap.LastEvent = t;
}

TCapacityFigures CapacityFigures(const TCapRec& cap, TDateTime now) {
  TCapacityFigures out;
  out.CapUsed = static_cast<std::uint8_t>(std::lround(static_cast<double>(std::min(cap.LastAddress, MAXADDRESS)) / MAXADDRESS * 100));
  if (cap.LastAddress == 0) return out;
  const double span = cap.LastEvent - cap.FirstEvent;
  const double left = static_cast<double>(static_cast<std::int64_t>(0x3FFFFF) - cap.LastAddress) / cap.LastAddress * span;
  if (left > 0 && left < 5475) {
    out.APCDays = static_cast<std::int32_t>(span);
    out.APCYears = left / 365;
    out.APCDate = now + left;
  }
  return out;
}

std::uint8_t BatteryEstimate(const TCapRec& cap, TDateTime now) {
  if (cap.LastAddress > MAXADDRESS || cap.FirstEvent < 1) return 0;
  const double months = std::round((now - cap.FirstEvent) / 30);
  const double result = 100 - std::round((months + 1) / 2 + (cap.LastAddress / 8.0) / 10000);
  if (!std::isfinite(result) || result < 0 || result > 255) return 0;
  return static_cast<std::uint8_t>(result);
}

// ---------------------------------------------------------------------------------
// Searches

std::string TMemoryDownload::ReadRecordAt(std::uint32_t, bool& ok) {
  std::string reply;
  ok = false;
  for (int attempt = 0; attempt < kMaxSearchReads && !thr_.StopRequested(); ++attempt) {
    const rTux state = thr_.LoggerCommandState(thr_.State().fCmdRead, reply);
    if (state == rTux::xFinal) {
      ok = true;
      return reply;
    }
    if (state == rTux::xNoAdapter) return reply;
    thr_.Report(tDeviceTimeOut);
  }
  return reply;
}

std::uint32_t TMemoryDownload::FindDataEnd(std::uint32_t a, std::uint32_t c) {
  std::uint32_t step = Round8((static_cast<std::int64_t>(c) - a) / 2);
  if (!GotoAddress(a + step)) return 0;
  for (int turn = 0; turn < kMaxSearchReads && !thr_.StopRequested(); ++turn) {
    const std::uint32_t f = a + step;
    bool ok = false;
    const std::string reply = ReadRecordAt(f, ok);
    if (!ok) return 0;
    // A measurement at midnight is data; only a zero record is not.
    const bool data = !Contains(reply, kErased) && !Contains(reply, kZeroEvent);
    thr_.LogMessage(fmt::format("WeHaveData{}: ACurrAddr: {}, JmpAddr: {} ALastAddr:{}", data ? 1 : 0,
                                Hex6(a), Hex6(f), Hex6(c)));
    if (data) {
      c = f;
      step = Round8(step / 2);
    } else {
      a = f;
      step = Round8((static_cast<std::int64_t>(c) - f) / 2);
      if (step <= 17) break;
    }
    if (!GotoAddress(a + step)) return 0;
  }
  if (!GotoAddress(a)) return 0;
  for (int turn = 0; turn < 2 * kMaxSearchReads && !thr_.StopRequested(); ++turn) {
    bool ok = false;
    const std::string reply = ReadRecordAt(a, ok);
    if (!ok) return 0;
    if (Contains(reply, "?;FFFFFFF")) continue;
    // The first record of the reply is where data resumes: the closing record's address
    // less the raw records before it.
    const std::size_t at = reply.find("@E=");
    if (at == std::string::npos) return 0;
    std::uint32_t closing = 0;
    if (!EventAddress(std::string_view(reply).substr(at), closing)) return 0;
    const std::uint32_t raw = static_cast<std::uint32_t>(RawRecordCount(reply));
    return closing >= 8 * raw ? closing - 8 * raw : 0;
  }
  return 0;
}

TDayRecord TMemoryDownload::NextDayRecord(std::uint32_t a) {
  TDayRecord out;
  if (!GotoAddress(a)) {
    thr_.LogMessage("Cannot seek to start");
    return out;
  }
  struct Stamp {
    TDateTime t;
    std::uint32_t address;
  };
  std::vector<Stamp> stamps;
  TDateTime date = 0;
  std::string reply;
  int failures = 0;
  for (int reads = 0; reads < MinsPerDay && stamps.size() < 5 && !thr_.StopRequested(); ++reads) {
    if (!thr_.LoggerCommand("E", reply)) {
      if (++failures > kMaxSearchReads) return out;
      continue;
    }
    const std::vector<std::string_view> f = SplitFields(TextAfter(reply, "="), ';');
    std::uint32_t address = 0;
    if (!TryParseHex(Field(f, 0).substr(std::min<std::size_t>(1, Field(f, 0).size())), address)) continue;
    const std::string_view kind = Field(f, 1);
    if (kind == "D") {
      RDateTime r;
      ExtractDateTime(fmt::format("={}", Field(f, 2)), '=', r);
      TDateTime d = 0;
      if (TryEncodeDate(r.year, r.month, r.day, d)) date = d;
      thr_.StatusText(5, Field(f, 2));
    } else if (kind == "E") {
      const int hh = DecByte(Field(f, 2), 1, 2), mm = DecByte(Field(f, 2), 4, 2) % 60;
      TDateTime tod = 0;
      if (!TryEncodeTime(hh, mm, 0, 0, tod)) continue;
      stamps.push_back({date + tod, address});
      thr_.StatusText(5, fmt::format("seek :{:02}:{:02}", hh, mm));
    }
  }
  if (stamps.size() < 2) return out;
  const auto minutes = [&](std::size_t i) {
    return static_cast<std::int64_t>(std::llround((stamps[i + 1].t - stamps[i].t) * MinsPerDay));
  };
  const std::int64_t c = minutes(0);
  double interval = static_cast<double>(c);
  bool stepping = false;  // no interval to jump by
  if (c == 5 || c == 10) {
    for (std::size_t i = 1; i + 1 < stamps.size(); ++i) {
      const std::int64_t d = minutes(i);
      if (d == c) continue;
      if ((c == 5 && d == 10) || (c == 10 && d == 5)) {
        interval = 60.0 / 7;
        break;
      }
      // A gap in a smart series: the next date record is found by stepping to it.
      thr_.LogMessage(fmt::format("Expected smart dif 5,10 found:{},{}", c, d));
      stepping = true;
      break;
    }
  }
  if (interval <= 0) interval = 1;
  const Stamp& lastStamp = stamps.back();
  const TDateTime midnight = DateOf(lastStamp.t) + 1;
  const auto toMidnight = static_cast<double>(MinutesBetween(midnight, lastStamp.t));
  const auto records = stepping ? 0u : static_cast<std::uint32_t>(toMidnight / interval);
  const std::uint32_t jump = records > 0 ? lastStamp.address + 8 * records - 8 : lastStamp.address;
  if (!GotoAddress(jump)) return out;
  failures = 0;
  for (int reads = 0; reads < 4 * MinsPerDay && !thr_.StopRequested(); ++reads) {
    if (!thr_.LoggerCommand("E", reply)) {
      if (++failures > kMaxSearchReads) return out;
      continue;
    }
    const std::string_view text = TextAfter(reply, "=");
    const std::vector<std::string_view> f = SplitFields(text, ';');
    const std::string_view kind = Field(f, 1);
    if (kind == "?") return out;
    if (kind != "D") continue;
    RDateTime r;
    ExtractDateTime(fmt::format("={}", Field(f, 2)), '=', r);
    TDateTime d = ClockToDateTime(r);
    if (d < 1) continue;
    std::uint32_t address = 0;
    TryParseHex(Field(f, 0).substr(std::min<std::size_t>(1, Field(f, 0).size())), address);
    out.found = true;
    out.address = address;
    out.date = d;
    out.line = std::string(text);
    return out;
  }
  return out;
}

void TMemoryDownload::SeekToDate(TCapRec& R, TDateTime date) {
  R.Result = false;
  const TDayRecord first = NextDayRecord(0);
  if (!first.found) return;
  const auto take = [&](const TDayRecord& d, bool result) {
    R.Addr = d.address;
    R.FirstEvent = d.date;
    R.Result = result;
  };
  if (first.date > date || DateOf(first.date) == DateOf(date)) {
    // Reading starts at the beginning.
    take(first, true);
    R.Addr = 0;
    return;
  }
  TCapRec cap;
  ReadCapacity(cap);
  if (date > cap.LastEvent) {
    thr_.LogMessage(fmt::format("Last data in KVR [{}] < {} Addr[{}]", DateTimeToStr(cap.LastEvent),
                                DateTimeToStr(date), Hex6(first.address)));
    return;
  }
  const auto daysBefore = [&](const TDayRecord& d) {
    return d.date < date ? DaysBetween(DateOf(date), DateOf(d.date)) : 0;
  };
  TDayRecord low = first;
  TDayRecord high;
  high.address = cap.Addr;
  high.date = cap.LastEvent;
  TDayRecord near;
  bool stopped = daysBefore(low) >= 1 && daysBefore(low) <= 9;
  if (stopped) near = low;
  for (int probes = 0; !stopped && probes < 21 && !thr_.StopRequested();) {
    if (high.address <= low.address + 8) break;
    const std::uint32_t mid = Round8(low.address + (high.address - low.address) / 2);
    const TDayRecord probe = NextDayRecord(mid);
    thr_.LogMessage(fmt::format("Seek to [{}] Addr:{}", DateToStr(probe.date), Hex6(probe.address)));
    if (!probe.found) break;
    ++probes;
    if (probe.date < date) {
      if (probe.address <= low.address) break;  // no progress
      low = probe;
    } else {
      if (probe.address >= high.address) break;
      high = probe;
    }
    const std::int64_t d = daysBefore(probe);
    if (d >= 1 && d <= 9) {
      stopped = true;
      near = probe;
    }
  }
  if (!stopped) return;
  // FindFirst: step through the date records to the wanted day.
  if (!GotoAddress(near.address + 8)) return;
  std::string reply;
  // Replies without a date record do not count as steps, but are bounded too.
  for (int steps = 0, tries = 0; steps < 21 && tries < kMaxSearchReads && !thr_.StopRequested(); ++tries) {
    if (thr_.LoggerCommandState("F", reply) != rTux::xFinal) {
      thr_.LogMessage("Cannot run F order in FindFirst");
      return;
    }
    const std::string_view text = TextAfter(reply, "=");
    std::uint32_t address = 0;
    if (TryParseHex(Slice(text, 2, 6), address)) R.Addr = address;
    if (!Contains(text, ";D;")) continue;
    ++steps;
    RDateTime r;
    ExtractDateTime(Slice(text, 10, 25), ';', r);
    const TDateTime d = ClockToDateTime(r);
    R.FirstEvent = d;
    if (d >= 1 && DateOf(d) == DateOf(date)) {
      R.Result = true;
      return;
    }
    if (d > date) return;  // the wanted day has no date record
  }
}

// ---------------------------------------------------------------------------------
// Download

bool TMemoryDownload::ReadRecords(std::uint32_t lo, std::uint32_t hi, std::vector<TRecordText>& out) {
  std::uint32_t o = lo;
  int failures = 0;
  bool placed = GotoAddress(o);
  std::string reply;
  while (o < hi) {
    if (thr_.StopRequested()) return false;
    if (!placed) {
      if (++failures > kMaxReadTimeOuts) return false;
      placed = GotoAddress(o);
      continue;
    }
    reply.clear();
    const rTux state = thr_.LoggerCommandState(thr_.State().fCmdRead, reply);
    thr_.Beat();
    // A reply counts only when its closing record lies where its raw records end: one
    // after a slipped pointer or cut short is read again.
    std::vector<TRecordText> got;
    std::string_view rest = reply;
    std::uint32_t a = o;
    while (rest.size() >= kRawRecord && rest.starts_with("@D")) {
      got.push_back({a, std::string(rest.substr(0, kRawRecord))});
      rest.remove_prefix(kRawRecord);
      a += 8;
    }
    std::uint32_t closing = 0;
    if (state != rTux::xFinal || !rest.starts_with("@E=") || !EventAddress(rest, closing) || closing != a) {
      if (state == rTux::xNoAdapter) return false;
      placed = false;
      continue;
    }
    failures = 0;
    got.push_back({a, std::string(rest)});
    for (TRecordText& g : got)
      if (g.address < hi) out.push_back(std::move(g));
    o = a + 8;
  }
  return true;
}

bool TMemoryDownload::ReadBackToDate(std::uint32_t from) {
  // Back in growing steps: a day is 96 records at 15 minutes, 8 640 for a Varnek logger.
  std::vector<TRecordText> after;  // from the last step's start up to `from`
  std::uint32_t hi = from + 8;     // the record at `from` may be the date record itself
  for (std::uint32_t back = 128 * 8;; back = std::min<std::uint32_t>(2 * back, 16384 * 8)) {
    const std::uint32_t lo = hi > back ? hi - back : 0;
    std::vector<TRecordText> step;
    if (!ReadRecords(lo, hi, step)) return false;
    const auto date = std::find_if(step.rbegin(), step.rend(),
                                   [](const TRecordText& r) { return IsDateRecordText(r.text); });
    if (date == step.rend()) {
      if (lo == 0) return false;
      step.insert(step.end(), std::make_move_iterator(after.begin()), std::make_move_iterator(after.end()));
      after = std::move(step);
      hi = lo;
      continue;
    }
    step.erase(step.begin(), std::prev(date.base()));
    step.insert(step.end(), std::make_move_iterator(after.begin()), std::make_move_iterator(after.end()));
    // Decoded as the whole read would have decoded them, so the first record read gets
    // the date, the hour of a Varnek record and the time step it would have had.
    muted_ = true;
    SyncToDecoder();
    for (const TRecordText& r : step) {
      if (r.address >= from || IsZeroRecordText(r.text)) continue;
      if (r.text.starts_with("@D")) decoder_.DecodeRawRecord(static_cast<std::int32_t>(r.address), r.text);
      else decoder_.DecodeEventLine(r.text);
    }
    SyncFromDecoder();
    muted_ = false;
    thr_.State().fEventsCount = 0;
    // A date record at `from` itself is read by the download.
    return true;
  }
}

TMemoryDownload::ZeroVerdict TMemoryDownload::ZeroRecord(std::string& reply, std::uint32_t start) {
  TThrState& s = thr_.State();
  Tdmd& dmd = thr_.Dmd();
  const auto save = [&] {
    try {
      thr_.FlushRecords();
      s.DataFile = dmd.SaveToCSV();
    } catch (const EFileError& e) {
      thr_.LogMessage(e.what());
    }
  };
  const std::string at = ";@" + Hex6(r_);
  dmd.PridejBinary(reply + at + "<-@E=$000000 ERRROR");
  save();
  std::string probe;
  if (!thr_.CommandUntilDone("S=$020000", probe)) {
    dmd.PridejBinary(reply + at + "<-POINTER ERRROR");
    thr_.LogMessage(fmt::format("Cannot seek pointer into $20000, Flash problem ?: ${}", Hex6(start)));
    save();
    return ZeroVerdict::kEnd;
  }
  const bool answered = thr_.LoggerCommand("E", probe);
  if (!answered || IsZeroReply(probe)) {
    dmd.PridejBinary(reply + at + "<-SST ERRROR");
    save();
    thr_.Report(tSSTError);
    return ZeroVerdict::kNextTurn;
  }
  dmd.PridejBinary(reply + at + "<-SST FAST ERRROR");
  save();
  thr_.Report(tSStFastError);
  // The flash reads: a single bad record. Put the pointer back behind this reply and
  // keep its good records.
  std::uint32_t closing = 0;
  const std::size_t e = reply.find("@E=");
  if (e == std::string::npos || !EventAddress(std::string_view(reply).substr(e), closing) ||
      !SetPointer(closing + 8)) {
    return ZeroVerdict::kNextTurn;
  }
  return ZeroVerdict::kGoOn;
}

void TMemoryDownload::Download(bool firstOnly, std::uint32_t start, TCapRec& cap) {
  Read(firstOnly, start, cap, false);
}

void TMemoryDownload::Resume(std::uint32_t start, TCapRec& cap) { Read(false, start, cap, true); }

void TMemoryDownload::Read(bool firstOnly, std::uint32_t start, TCapRec& cap, bool resume) {
  reachedEnd_ = false;
  TThrState& s = thr_.State();
  TThrSettings& set = thr_.Settings();
  Tdmd& dmd = thr_.Dmd();
  s.fBlockId = 0;
  s.fInfo.iCount = 0;
  if (resume && resume_.valid && resume_.address == start) resume_.decoding.Restore(s);
  else if (!resume) ResetDecoding();
  const std::int32_t decodedBefore = resume && resume_.valid && resume_.address == start ? resume_.decoded : n_;
  PrepareDecoder();
  if (!resume) {
    dmd.clearKKTable();
    if (!firstOnly) dmd.SetVarnekMode(false);
  }
  dmd.Mereni_delidx();
  resume_.valid = false;
  s.fArr.clear();
  pending_ = 0;
  dateProgress_ = false;

  cap.Result = true;
  cap.LastAddress = 0;
  cap.FirstEvent = 0;
  cap.iCount = 0;
  std::string reply;
  if (!thr_.CommandUntilDone("P", reply)) {
    thr_.LogMessage("Cannot get pointer for final address");
    return;
  }
  const std::int32_t p = AddressFromReply(reply);
  std::uint32_t last = p < 0 ? 0 : static_cast<std::uint32_t>(p);
  if (last > MAXADDRESS) {
    last = MAXADDRESS;
    thr_.LogMessage("Cannot get pointer for final address");
  }
  last_ = last;
  cap.iCount = static_cast<std::int32_t>(last / 8);
  cap.LastAddress = last;
  if (!firstOnly) thr_.LogMessage(fmt::format("Read {}, for exit press \"Esc\" key", s.fInfo.serial));
  thr_.Beat();
  if (!ReadBookmark(cap)) {
    thr_.LogMessage("Cannot read bookmark");
    return;
  }
  if ((cap.BookmarkAddr & kBookmarkFlag) != 0) {
    cap.BookmarkAddr &= ~kBookmarkFlag;
    set.ReadFromBookMark = true;
  }
  std::uint32_t from = 0;
  if (start != 0 || resume) {
    from = start;
  } else if (firstOnly) {
    from = 0;
  } else if (set.ReadFromBookMark) {
    from = cap.BookmarkAddr;
    if (from > last || from % 8 != 0) from = 0;
    cap.iCount = static_cast<std::int32_t>((last - from) / 8);
  } else if (set.ReadFromDate && s.fDateStart.Result) {
    from = Round8(s.fDateStart.Addr);
    cap.iCount = from < last ? static_cast<std::int32_t>((last - from) / 8) : 0;
  }
  if (!set.RepairMode) {
    // The range, then where reading starts: what is to be read is the difference.
    thr_.Progress(-static_cast<std::int32_t>(last));
    if (!firstOnly) thr_.Progress(static_cast<std::int32_t>(from));
  }
  if (!firstOnly && !resume && set.ReadFromBookMark && from == last && from > 0)
    thr_.LogMessage("Nothing new since the bookmark");
  s.fCmdRead = set.EMode ? "E" : "D";
  const bool eMode = s.fCmdRead == "E";
  if (!resume) undated_ = 0;
  undatedPending_ = 0;
  // Date records come only at midnight: a read that starts after one (a bookmark or a
  // clock set during the day) takes its date from the one before.
  bool dated = resume;
  if (!resume && !firstOnly && from > 0 && from < last) {
    dated = ReadBackToDate(from);
    if (!dated)
      thr_.LogMessage(fmt::format("No date record found before ${}: the measurements up to the next date record have no date",
                                  Hex6(from)));
  }
  if (!dated) s.fMereni.year = kNoDateYear;
  if (!GotoAddress(from)) return;
  if (!firstOnly && !resume) dmd.EmptyKBM();

  s.fMereni.dtFound = false;
  if (!dated) s.fMereni.year = 0;
  n_ = resume ? decodedBefore : 0;
  r_ = 0;
  o_ = from;
  lastRecords_ = 0;
  std::uint32_t blockStart = from;
  int restarts = 0;
  int rejections = 0;  // of the block at blockStart, in a row
  s.FFCount = 0;
  bool stop = false;
  bool lost = false;  // the logger stopped answering
  int timeOuts = 0;   // failed exchanges in a row
  bool firstFound = false;
  s.fWasData = false;
  if (!resume) s.fEventsCount = 0;
  TDecodeSnapshot atBlockStart = TDecodeSnapshot::Take(s);
  std::int32_t decodedAtBlockStart = n_;
  // The block at blockStart starts here: what a rejection or a Resume goes back to.
  const auto markBlockStart = [&] {
    atBlockStart = TDecodeSnapshot::Take(s);
    decodedAtBlockStart = n_;
  };
  const auto committedFrom = [&](std::uint32_t address) {
    s.fLastBlockAddr = address;
    resume_ = {true, address, atBlockStart, decodedAtBlockStart};
  };
  rTux state = rTux::xFinal;

  const auto bumpFF = [&](int limit) {
    if (s.FFCount > limit) stop = true;
    if (s.FFCount < 255) ++s.FFCount;
  };
  // The block at blockStart is read again: its records are discarded and the decoding
  // goes back to where it stood at the block start.
  const auto reject = [&] {
    if (restarts > 8) thr_.Pause(std::chrono::milliseconds(400));
    atBlockStart.Restore(s);
    RestartBlock(blockStart);
    ++restarts;
    thr_.StatusText(4, fmt::format("Rst: ${}: {}", Hex6(blockStart), rejections));
    PostMarker(2);
    ++rejections;
    if (set.RepairMode) thr_.Pause(std::chrono::milliseconds(800));
  };

  do {
    const auto t0 = std::chrono::steady_clock::now();
    if (eMode) {
      blockStart = o_;
      markBlockStart();
    }
    reply.clear();
    state = thr_.LoggerCommandState(s.fCmdRead, reply);
    thr_.Beat();
    if (state == rTux::xJXABug) {
      if (!GotoAddress(0)) return;
      for (int k = 0; k < 11; ++k) {
        state = thr_.LoggerCommandState(s.fCmdRead, reply);
        if (Contains(reply, "@D") || Contains(reply, "FFFFFF")) break;
      }
      if (state == rTux::xJXABug) {
        thr_.Report(tFirmwareJxaError, "Please flash JXA adapter !");
        s.fArr.clear();
        return;
      }
      // The pointer went back to 0: the block is read again from its start.
      if (state == rTux::xFinal) {
        reject();
        continue;
      }
    }
    if (state != rTux::xFinal) {
      if (pending_ > 0) PostMarker(2);
      atBlockStart.Restore(s);
      const bool restarted = eMode || RestartBlock(blockStart);
      thr_.Report(tDeviceTimeOut);
      // A logger that stopped answering (taken off the platform) ends the download with
      // what was committed; retrying for ever would keep it from being saved.
      if (!restarted || ++timeOuts >= kMaxReadTimeOuts) {
        lost = true;
        thr_.LogMessage("The logger does not answer, reading ended");
      }
      continue;
    }
    timeOuts = 0;
    if (Contains(reply, kErased)) {
      bumpFF(100);
      if (set.JumpOverFFFF && set.CheckOverFlow && s.FFCount > 1) {
        const std::uint32_t a = FindDataEnd(r_, last);
        if (a > 0) {
          RestartBlock(a);
          blockStart = a;
          markBlockStart();
          continue;
        }
      }
    } else if (Contains(reply, kZeroRaw14)) {
      bumpFF(10);
    }
    if (IsZeroReply(reply)) {
      bumpFF(4);
      const ZeroVerdict v = ZeroRecord(reply, from);
      if (v == ZeroVerdict::kEnd) {
        s.fArr.clear();
        return;
      }
      if (v == ZeroVerdict::kNextTurn) {
        if (pending_ > 0) PostMarker(2);
        atBlockStart.Restore(s);
        continue;
      }
    }
    if (s.fWasData) committedFrom(blockStart);
    s.fWasData = false;

    int records = 0;
    int kind = 0;
    std::string_view rest;
    bool haveAddress = false;
    try {
      rest = SplitDataReply(reply, o_, records, kind);
      lastRecords_ = records;
      o_ += 8 * static_cast<std::uint32_t>(records);
      std::uint32_t address = 0;
      haveAddress = EventAddress(rest, address);
      if (haveAddress) r_ = address;
      if (!haveAddress) throw EConvertError("Reply without the pointer of its last record");
    } catch (const std::exception& e) {
      thr_.LogMessage(fmt::format("Cannot decode reply: {}", e.what()));
      reject();
      continue;
    }
    // Every "D" reply is checked, also one without measurements: a pointer that slipped
    // before it would otherwise go unseen, skip records, or end the download early and
    // drop the record that closed the block before.
    if (!eMode || r_ != 0) {
      if (r_ == o_) {
        if (!eMode) {
          blockStart = r_;
          restarts = 0;
          rejections = 0;
          if (!set.RepairMode && !firstOnly) thr_.Progress(static_cast<std::int32_t>(r_));
          PostMarker(1);
          markBlockStart();
        }
      } else {
        reject();
        continue;
      }
    }
    if (!firstOnly) {
      thr_.Progress(static_cast<std::int32_t>(r_));
      thr_.StatusText(1, fmt::format("Addr: {};${}/${}", Hex6(o_), Hex6(r_), Hex6(last)));
    }
    o_ += 8;
    bool decoded = false;
    try {
      decoded = DecodeEventLine(rest);
    } catch (const std::exception& e) {
      thr_.LogMessage(fmt::format("Cannot decode reply: {}", e.what()));
      o_ -= 8;
      reject();
      continue;
    }
    if (decoded && s.fMereni.ErFlag == 0) s.FFCount = 0;
    if (eMode) {
      restarts = 0;
      rejections = 0;
      if (pending_ > 0) {
        // Each "E" reply is a block of its own.
        committedFrom(blockStart);
        PostMarker(1);
      }
    }
    const TMereni& m = s.fMereni;
    if (!firstFound && m.year >= 1 && m.year <= 42404 && m.hh > 0 && m.day >= 1 && m.day <= 31) {
      firstFound = true;
      cap.LastAddress = last;
      cap.Addr = r_;
      if (!TryEncodeDateTime(m.year, m.month, m.day, m.hh, m.mm, m.ss, 0, cap.FirstEvent)) cap.FirstEvent = 0;
      cap.iCount = 1;
      if (firstOnly) break;
    }
    if (records > 10) {
      const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
      if (ms > 0) thr_.StatusText(5, fmt::format("speed: {:5.0f} evt/s", records / ms * 1000));
    }
  } while (!thr_.StopRequested() && r_ < last && !stop && !lost && rejections < kMaxBlockRejections &&
           state != rTux::xNoAdapter);
  // Undated measurements are kept, but the download is not whole: the bookmark stays
  // before them, so a later read can date them.
  reachedEnd_ = r_ >= last && undated_ == 0;

  FinishDownload(firstOnly, stop, rejections, cap);
}

void TMemoryDownload::FinishDownload(bool firstOnly, bool stop, int rejections, TCapRec& cap) {
  TThrState& s = thr_.State();
  TThrSettings& set = thr_.Settings();
  Tdmd& dmd = thr_.Dmd();
  // Records after the last commit belong to no checked block.
  if (pending_ > 0) PostMarker(2);
  cap.Result = stop || r_ >= last_;
  if (firstOnly) {
    s.fArr.clear();
    return;
  }
  if (rejections >= kMaxBlockRejections) {
    thr_.LogMessage("PLEASE TRY TO READ DEVICE IN SAFE MODE !!!");
    thr_.Report(tSuperBlockError);
  }
  dmd.SetFileMask(set.FileMask);
  dmd.SetSerial(IntFromTextOrHex(s.fInfo.serial));
  SaveDataFile();
  if (undated_ > 0)
    thr_.LogMessage(fmt::format("{} measurements have no date: the file is partial and the bookmark is not moved", undated_));
  thr_.LogMessage(fmt::format("------FINISHED ! \nData saved into {}", s.DataFile.string()));
  cap.iCount = n_;
  s.fInfo.iCount = static_cast<std::uint32_t>(std::max(n_, 0));
  dmd.SaveKKTable();
  if (thr_.RestartRequested()) {
    thr_.Nip().Terminated = false;
  } else if (!thr_.StopRequested()) {
    if (reachedEnd_) SetBookmark(false);
    if (!set.SafeMode) {
      RDateTime clock;
      if (thr_.SetClock(clock)) thr_.Report(tSetTimeOK);
    }
  }
  s.fArr.clear();
}

void TMemoryDownload::SaveDataFile() {
  thr_.FlushRecords();
  thr_.State().DataFile = thr_.Dmd().SaveToCSV();
  // A logger whose clock was reset keeps its measurements with their dates; the user is
  // told, since the file may not be where such dates are looked for.
  if (const std::size_t n = thr_.Dmd().OutOfRangeLines(); n > 0)
    thr_.LogMessage(fmt::format("{} lines carry a date outside 2001-2099", n));
}

// ---------------------------------------------------------------------------------
// NB-IoT download

void TMemoryDownload::Download97(std::uint32_t a, TCapRec& R) {
  reachedEnd_ = false;
  TThrState& s = thr_.State();
  TThrSettings& set = thr_.Settings();
  Tdmd& dmd = thr_.Dmd();
  s.fArr.clear();
  pending_ = 0;
  std::string reply;
  if (!thr_.CommandUntilDone("P", reply)) {
    thr_.LogMessage("Cannot get pointer for final address");
    return;
  }
  const std::int32_t p = AddressFromReply(reply);
  const std::uint32_t last = std::min<std::uint32_t>(p < 0 ? 0 : static_cast<std::uint32_t>(p), MAXADDRESS);
  last_ = last;
  const std::int32_t records = static_cast<std::int32_t>(last / 8);
  R.LastAddress = last;
  thr_.Progress(-static_cast<std::int32_t>(last));
  thr_.Progress(static_cast<std::int32_t>(std::min(a, last)));
  thr_.Beat();
  if (!GotoAddress(a)) return;
  dmd.EmptyKBM();
  ResetDecoding();
  PrepareDecoder();
  s.fBlockId = 0;
  s.fCmdRead = set.SafeMode ? "E" : "D";
  n_ = 0;
  lastRecords_ = 0;
  std::uint32_t current = a;
  int rejections = 0;
  rTux state = rTux::xFinal;
  const auto pointer = [&](std::uint32_t& out) {
    std::string r;
    if (thr_.LoggerCommandState("S", r) != rTux::xFinal) return false;
    const std::string_view v = TextBefore(TextAfter(r, "="), ";");
    const std::size_t dollar = v.find('$');
    if (TryParseHex(dollar == std::string_view::npos ? v : v.substr(dollar + 1), out)) return true;
    thr_.LogMessage(fmt::format("Address Reply (\"S\") {}", r));
    return false;
  };
  while (!thr_.StopRequested() && n_ < records && current < last && rejections < kMaxBlockRejections &&
         state != rTux::xNoAdapter) {
    std::uint32_t at = 0;
    if (pointer(at)) current = at;
    const std::uint32_t blockStart = current;
    const TDecodeSnapshot before = TDecodeSnapshot::Take(s);
    const std::int32_t nBefore = n_;
    reply.clear();
    state = thr_.LoggerCommandState(s.fCmdRead, reply);
    thr_.Beat();
    bool good = state == rTux::xFinal && !reply.empty();
    int recs = 0;
    if (good) {
      try {
        int kind = 0;
        const std::string_view rest = SplitDataReply(reply, blockStart, recs, kind);
        DecodeEventLine(rest);
        if (s.fMereni.ErFlag == kErHumOverflow) {
          thr_.Report(tFirmwareJxaError, "Please flash JXA adapter !");
          if (pending_ > 0) PostMarker(2);
          break;
        }
      } catch (const std::exception& e) {
        thr_.LogMessage(fmt::format("Cannot decode reply: {}", e.what()));
        good = false;
      }
    }
    std::uint32_t m = 0;
    const std::uint32_t expected = blockStart + 8 * static_cast<std::uint32_t>(recs + 1);
    if (good && pointer(m) && m == expected) {
      PostMarker(1);
      thr_.StatusText(1, fmt::format("Addr:{:04X}/{:04X} d:{:02X}", expected, m, m - blockStart));
      current = m;
      rejections = 0;
      thr_.Progress(static_cast<std::int32_t>(m));
    } else {
      // A block whose end does not match the logger's pointer is read again.
      if (pending_ > 0) PostMarker(2);
      before.Restore(s);
      n_ = nBefore;
      ++rejections;
      thr_.StatusText(1, fmt::format("Rst: ${}: {}", Hex6(blockStart), rejections));
      GotoAddress(blockStart);
    }
  }
  reachedEnd_ = (n_ >= records || current >= last) && s.fMereni.ErFlag != kErHumOverflow;
  if (rejections >= kMaxBlockRejections) {
    thr_.LogMessage("PLEASE TRY TO READ DEVICE IN SAFE MODE !!!");
    thr_.Report(tSuperBlockError);
  }
  dmd.SetSerial(IntFromTextOrHex(s.fInfo.serial));
  dmd.SaveKKTable();
  SaveDataFile();
  thr_.LogMessage(fmt::format("------FINISHED ! \nData saved into {}\nBinary source to {}", s.DataFile.string(),
                              s.BinaryFile.string()));
  R.iCount = n_;
  s.fInfo.iCount = static_cast<std::uint32_t>(std::max(n_, 0));
  s.fArr.clear();
}

// ---------------------------------------------------------------------------------
// Re-decoding a saved log

void TMemoryDownload::reShrot(const std::filesystem::path& file,
                              const std::function<void(const TMereni&)>& onMereni,
                              const std::function<void(std::int32_t)>& onBar) {
  TThrState& s = thr_.State();
  s.fArr.clear();
  std::ifstream in(file, std::ios::binary);
  if (!in) return;
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
  }
  PrepareDecoder();
  sink_ = &onMereni;
  if (onBar) onBar(-static_cast<std::int32_t>(lines.size()));
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    const std::size_t at = line.find("@D");
    if (at != std::string::npos && line.size() > 18 && !(line.size() == 28 && line.back() == '@')) {
      try {
        int records = 0;
        int kind = 0;
        const std::string_view rest = SplitDataReply(std::string_view(line).substr(at), 0, records, kind);
        // An "E" trailer is handed on by the decoder itself.
        const bool event = Contains(rest, ";E;");
        if (rest.size() > 33 && DecodeEventLine(rest) && !event) {
          TMereni& m = s.fMereni;
          if (!TryEncodeDateTime(m.year, m.month, m.day, m.hh, m.mm, m.ss, 0, m.dateTime)) m.dateTime = 0;
          onMereni(m);
        }
      } catch (const std::exception& e) {
        thr_.LogMessage(fmt::format("Cannot decode line {}: {}", i + 1, e.what()));
      }
    }
    if (onBar) onBar(static_cast<std::int32_t>(i));
  }
  sink_ = nullptr;
}

}  // namespace quern
