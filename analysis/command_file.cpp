// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/command_file.h"

#include <algorithm>
#include <cctype>
#include <exception>

#include <fmt/format.h>

#include "model/decimal.h"
#include "model/firmware.h"
#include "model/header_codec.h"
#include "store/file_error.h"
#include "store/text_lines.h"

namespace quern {

namespace {

std::string_view Trim(std::string_view s) {
  const auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

bool IsSerial(const std::string& s) {
  std::int32_t v = 0;
  return !s.empty() && TryStrToInt(s, v) && v > 0;
}

}  // namespace

std::string SerialOfPollLine(std::string_view line) {
  const auto p = line.find("#@#=");
  if (p == std::string_view::npos) return {};
  std::string digits;
  for (std::size_t i = p + 4; i < line.size() && std::isdigit(static_cast<unsigned char>(line[i])); ++i)
    digits += line[i];
  return IsSerial(digits) ? digits : std::string();
}

THeaderSerial SerialOfHeaderReply(std::string_view line) {
  THeaderSerial out;
  if (!line.starts_with("<<") || line.find("KVR") == std::string_view::npos) return out;
  RFirmware f;
  try {
    DecodeHeader(line.substr(2), f);
  } catch (const std::exception&) {
    return out;
  }
  if (!IsSerial(f.Serial.str())) return out;
  out.serial = f.Serial.str();
  out.kind = f.DeviceType;
  return out;
}

TCommandFileLoader::TCommandFileLoader(Tdmd& dmd, TSchrott& parser) : dmd_(dmd), sch_(parser) {}

TCommandFileLoader::TKept TCommandFileLoader::Keep(const TMereni& m) {
  TKept k;
  k.dateTime = m.dateTime;
  k.t1 = m.t1;
  k.t2 = m.t2;
  k.t3 = m.t3;
  k.timeDelta = m.timeDelta;
  k.address = m.Address;
  k.idx = m.idx;
  k.gtm = m.gtm;
  k.hum = m.hum;
  k.mvs = m.mvs;
  k.adc = m.adc;
  k.year = m.year;
  k.month = m.month;
  k.day = m.day;
  k.hh = m.hh;
  k.mm = m.mm;
  k.ss = m.ss;
  k.ErFlag = m.ErFlag;
  k.kind = m.DeviceType;
  k.zero = IsZeroRecordText(m.ReplyChunk);
  return k;
}

TMereni TCommandFileLoader::Restore(const TKept& k) const {
  TMereni m;
  m.dateTime = k.dateTime;
  m.t1 = k.t1;
  m.t2 = k.t2;
  m.t3 = k.t3;
  m.timeDelta = k.timeDelta;
  m.Address = k.address;
  m.idx = k.idx;
  m.gtm = k.gtm;
  m.hum = k.hum;
  m.mvs = k.mvs;
  m.adc = k.adc;
  m.year = k.year;
  m.month = k.month;
  m.day = k.day;
  m.hh = k.hh;
  m.mm = k.mm;
  m.ss = k.ss;
  m.ErFlag = k.ErFlag;
  m.DeviceType = k.kind;
  m.serial = serial_;
  return m;
}

bool TCommandFileLoader::FlushSerialData(const std::string& serial, TRebuildResult& result) {
  if (varnek_) dmd_.SetVarnekMode(true);
  for (const TKept& k : listAll_)
    if (!k.zero) dmd_.PridejMereni(Restore(k));
  listAll_.clear();
  downloadBase_ = 0;
  if (dmd_.TsDataCount() == 0 || serial.empty()) return false;
  TSavedFile saved;
  saved.lines = dmd_.TsDataCount();
  saved.outOfRange = dmd_.OutOfRangeLines();
  saved.path = dmd_.SaveToCSV();
  saved.serial = serial;
  dmd_.TsDataClear();
  if (varnek_) dmd_.SetVarnekMode(false);
  varnek_ = false;
  result.saved.push_back(std::move(saved));
  return true;
}

std::vector<TMereni> TCommandFileLoader::ListAll() const {
  std::vector<TMereni> out;
  out.reserve(listAll_.size());
  for (const TKept& k : listAll_)
    if (!k.zero) out.push_back(Restore(k));
  return out;
}

void TCommandFileLoader::AddReply(std::string_view body, std::size_t lineNo, TRebuildResult& result) {
  ++result.replies;
  pending_.clear();
  // Record addresses are taken relative to 0 and placed once the closing pointer is known.
  std::int32_t pointer = 0;
  bool closed = false;
  try {
    sch_.DPacket(body, check_, pointer, idx_, count_);
    closed = true;
  } catch (const std::exception& e) {
    ++result.skippedLines;
    result.errors.push_back(fmt::format("line {}: {}", lineNo, e.what()));
  }
  if (body.find("@D") == std::string_view::npos) {
    // Only a pointer: the next reply starts behind it.
    if (closed && body.size() > 2) nextAddress_ = pointer + 8;
    return;
  }
  const std::int32_t start = closed ? std::max(0, pointer - 8 * count_) : nextAddress_;
  result.measurements += pending_.size();
  // Memory read again replaces what was read there before.
  while (!listAll_.empty() && listAll_.back().address >= start) {
    if (!listAll_.back().zero) ++result.superseded;
    listAll_.pop_back();
  }
  downloadBase_ = std::min(downloadBase_, listAll_.size());
  for (TMereni& m : pending_) {
    if (m.ReplyChunk.view().starts_with("@D")) m.Address += start;
    m.idx = static_cast<std::int32_t>(listAll_.size() - downloadBase_);
    listAll_.push_back(Keep(m));  // a zero record is a flash read fault, never saved
  }
  pending_.clear();
  nextAddress_ = closed ? pointer + 8 : start + 8 * count_;
}

TRebuildResult TCommandFileLoader::LoadCommandFile(const std::filesystem::path& file) {
  TRebuildResult result;
  const std::optional<std::string> bytes =
      ReadInputFile(file, progress ? std::function<bool()>([this] { return progress(0, 0); }) : nullptr);
  if (!bytes) {
    result.cancelled = true;
    return result;
  }
  const std::vector<std::string_view> lines = SplitLines(*bytes);

  sch_.SetOnMereni([this](const TMereni& m) {
    if (m.BlockOper == 0) pending_.push_back(m);
  });
  sch_.Decoder().OnVarnek = [this] { varnek_ = true; };
  sch_.StartDownload();
  serial_.clear();
  check_ = idx_ = count_ = 0;
  nextAddress_ = 0;
  const std::int32_t skippedBefore = sch_.SkippedChunks();
  std::string serial;
  bool packetNext = false;
  const auto takeSerial = [&](const std::string& next, TDeviceType kind) {
    serial = next;
    serial_ = next;
    dmd_.SetSerial(StrToInt(serial));
    sch_.SetSerial(serial);
    if (kind == dQuern3 || kind == dQuern4 || kind == dTermoChron) sch_.SetDeviceType(kind);
    else if (kind == dAD) sch_.SetDeviceType(sch_.ShowMicro() ? dAdMicro : dAD);
  };
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (progress && !progress(i, lines.size())) {
      result.cancelled = true;
      break;
    }
    const std::string_view line = Trim(lines[i]);
    if (line.empty()) continue;
    if (packetNext && line.starts_with("<<")) {
      packetNext = false;
      AddReply(line.substr(2), i + 1, result);
      continue;
    }
    packetNext = false;
    if (line.find(">> #@#") != std::string_view::npos) {
      const std::string next = SerialOfPollLine(line);
      if (next.empty()) {
        ++result.skippedLines;
        result.errors.push_back(fmt::format("line {}: no serial number", i + 1));
        continue;
      }
      FlushSerialData(serial.empty() && !listAll_.empty() ? std::to_string(dmd_.Serial()) : serial, result);
      if (next != serial) sch_.StartDownload();
      takeSerial(next, dUnknown);
      continue;
    }
    if (line.starts_with("<<@KVR")) {
      const THeaderSerial h = SerialOfHeaderReply(line);
      if (!h.serial.empty() && h.serial != serial) {
        FlushSerialData(serial.empty() && !listAll_.empty() ? std::to_string(dmd_.Serial()) : serial, result);
        sch_.StartDownload();
        takeSerial(h.serial, h.kind);
      }
      continue;
    }
    if (line == ">> B") {
      // The bookmark read that opens every download.
      sch_.StartDownload();
      nextAddress_ = 0;
      downloadBase_ = listAll_.size();
      continue;
    }
    if (line.find(">> D") != std::string_view::npos) packetNext = true;
  }
  // Replies before any serial are kept too, under the data module's serial.
  FlushSerialData(serial.empty() ? std::to_string(dmd_.Serial()) : serial, result);
  result.skippedChunks = static_cast<std::size_t>(sch_.SkippedChunks() - skippedBefore);
  sch_.SetOnMereni({});
  sch_.Decoder().OnVarnek = {};
  return result;
}

}  // namespace quern
