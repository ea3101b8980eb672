// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/dataset_checks.h"

#include <algorithm>
#include <numeric>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "model/format_datetime.h"
#include "store/text_file.h"

namespace quern {

namespace {

constexpr std::int16_t kDuplicateFlag = 200;
constexpr std::int64_t kMsPerMinute = 60000;

// Signed milliseconds from then to now on ms-rounded values.
std::int64_t MsFromTo(TDateTime then, TDateTime now) {
  return DateTimeToMilliseconds(now) - DateTimeToMilliseconds(then);
}

std::string Minute(TDateTime t) { return FormatDateTime("yyyy.mm.dd hh:nn", t); }

TEvent Event(bool passed, std::string subject, std::string detail, TCheckItem item, std::int64_t amount = 0) {
  return TEvent{0, static_cast<std::uint8_t>(passed ? 1 : 0), std::move(subject), std::move(detail), item, amount};
}

}  // namespace

std::string FormatEvent(const TEvent& e) {
  return fmt::format("{};{};{}", e.Subject, e.Detail, e.Passed() ? "passed" : "failed");
}

bool IntervalFits(std::int64_t minutes, std::uint8_t mode) {
  switch (mode) {
    case 1: return minutes >= 15 && minutes <= 19;
    case 2: return minutes >= 10 && minutes <= 14;
    case 3: return minutes >= 5 && minutes <= 10;
    case 4: return minutes >= 5 && minutes <= 9;
    case 5: return minutes >= 1 && minutes <= 4;
    default: return false;
  }
}

void TDatasetCheck::Progress(std::size_t position, std::size_t maximum) const {
  if (OnProgress && !OnProgress(position, maximum)) throw EDatasetCheckError("Analysis cancelled");
}

bool SuspiciousMeasurement(TDeviceType kind, const TMereni& cur, const TMereni& prev) {
  // Only rises count: a fall is suspicious only when it ends below -80.
  auto bad = [](double now, double before) { return now - before > 80.0 || now < -80.0; };
  bool result = kind == dQuern3 || kind == dQuern4
                    ? bad(cur.t1, prev.t1) || bad(cur.t2, prev.t2) || bad(cur.t3, prev.t3)
                    : bad(cur.t1, prev.t1);
  if (kind != dTermoChron && cur.hum < 10) result = true;
  return result;
}

bool TDatasetCheck::Suspicious(const TMereni& cur, const TMereni& prev) const {
  return SuspiciousMeasurement(DeviceType, cur, prev);
}

std::int32_t TDatasetCheck::FindHoles(const std::vector<TMereni>& list) {
  kmMereni.clear();
  fLog.assign(1, std::string());
  fSuspList.clear();
  if (list.empty()) return 0;
  kmMereni.reserve(list.size());
  const std::size_t maximum = list.size() - 1;
  Progress(0, maximum);

  auto append = [this](const TMereni& m) {
    TMereniRow row;
    FillMereniRow(m, TMoisturePoly{}, row);
    row.pkey = static_cast<std::int64_t>(kmMereni.size());
    kmMereni.push_back(std::move(row));
  };
  append(list[0]);
  TMereni previous = list[0];
  std::int32_t holes = 0;
  for (std::size_t i = 1; i < list.size(); ++i) {
    const TMereni& current = list[i];
    append(current);
    if (MsFromTo(previous.dateTime, current.dateTime) / kMsPerMinute > 17) {
      fLog.push_back(fmt::format("m1:{}  m2:{}", Minute(previous.dateTime), Minute(current.dateTime)));
      ++holes;
    }
    if (Suspicious(current, previous)) fSuspList.push_back(current);
    // Previous follows the series in time and temperatures only.
    previous.serial = current.serial;
    previous.year = current.year;
    previous.month = current.month;
    previous.day = current.day;
    previous.hh = current.hh;
    previous.mm = current.mm;
    previous.ss = current.ss;
    previous.dateTime = current.dateTime;
    previous.t1 = current.t1;
    previous.t2 = current.t2;
    previous.t3 = current.t3;
    Progress(i, maximum);
  }
  return holes;
}

std::int32_t TDatasetCheck::FindDuplicates() {
  if (kmMereni.empty()) return 0;
  std::vector<std::size_t> order(kmMereni.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [this](std::size_t a, std::size_t b) {
    return kmMereni[a].datetime < kmMereni[b].datetime;  // ties keep key order
  });
  std::int32_t dups = 0;
  TDateTime previous = kmMereni[order[0]].datetime;
  for (std::size_t k = 1; k < order.size(); ++k) {
    TMereniRow& row = kmMereni[order[k]];
    if (MsFromTo(previous, row.datetime) < 1000) {
      row.ErrFlag = kDuplicateFlag;
      fLog.push_back(fmt::format("duplicita :{}", Minute(row.datetime)));
      fLog.push_back(Minute(previous));
      fLog.emplace_back();
      ++dups;
    }
    previous = row.datetime;  // also for duplicates: three equal times are two duplicates
  }
  return dups;
}

void TDatasetCheck::Removeduplicity() {
  std::erase_if(kmMereni, [](const TMereniRow& r) { return r.ErrFlag == kDuplicateFlag; });
}

std::size_t TDatasetCheck::SaveTable(const std::filesystem::path& path) const {
  const TLineFormat format{DateTimeFormat, DecimalSeparator};
  std::string out;
  out.reserve(kmMereni.size() * 64);
  for (const TMereniRow& row : kmMereni) {
    AppendTableLine(out, row, format);
    out += "\r\n";
  }
  WriteFileReplace(path, out);
  return kmMereni.size();
}

std::filesystem::path TDatasetCheck::CopyPath() const {
  // Only the file name of DataFile counts, so the copy always lands in the data folder.
  const std::filesystem::path file(DataFile);
  const std::filesystem::path folder = DataFolder.empty() ? file.parent_path() : DataFolder;
  return folder / ("_" + file.filename().string());
}

std::vector<TEvent> TDatasetCheck::DoAnalysis(const std::vector<TMereni>* list, TDateTime nowUtc) {
  fSavedCopy.clear();
  if (list == nullptr) throw EDatasetCheckError("TfBuild.DataList not set");
  if (list->size() < 3) throw EDatasetCheckError("TfBuild.DoAnalysis data count <2");
  std::vector<TEvent> events;
  const TMereni& last = list->back();
  const TMereni& beforeLast = (*list)[list->size() - 2];

  if (!WasBreak) {
    // A measurement a minute or more ahead of now has a wrong date, however young.
    const auto ageEvent = [&](const char* subject, TCheckItem item, TDateTime t, std::int64_t limit) {
      const std::int64_t age = MsFromTo(t, nowUtc) / kMsPerMinute;
      if (age < 0) return Event(false, subject, fmt::format("in the future by {} min.", -age), item, age);
      return Event(age <= limit, subject, fmt::format("before {} min.", age), item, age);
    };
    events.push_back(ageEvent("Last event", TCheckItem::lastEvent, last.dateTime, 14));
    events.push_back(ageEvent("Last saved event", TCheckItem::lastSavedEvent, LastFileEvent.dateTime, 60));
  }

  const auto interval = static_cast<std::int64_t>(
      static_cast<double>(MsFromTo(beforeLast.dateTime, last.dateTime)) / kMsPerMinute + 0.5);
  events.push_back(Event(IntervalFits(interval, beforeLast.fMode), "Between measures",
                         fmt::format("{} min", interval), TCheckItem::interval, interval));

  const std::int32_t holes = FindHoles(*list);
  events.push_back(
      Event(holes == 0, "Missing data", fmt::format("{} holes in data", holes), TCheckItem::missing, holes));

  const std::int32_t dups = FindDuplicates();
  events.push_back(
      Event(dups == 0, "Redundant data", fmt::format("{} duplicit events", dups), TCheckItem::redundant, dups));
  if (dups > 0) {
    Removeduplicity();
    const std::string detail = "Remove duplicities: _" + std::filesystem::path(DataFile).filename().string();
    if (DataFile.empty()) {
      events.push_back(Event(false, "Redundant data", detail + " (no data file)", TCheckItem::duplicateFreeCopy));
    } else {
      const std::filesystem::path copy = CopyPath();
      spdlog::debug("save dup free: {}", copy.string());
      try {
        SaveTable(copy);
        fSavedCopy = copy;
        events.push_back(Event(true, "Redundant data", detail, TCheckItem::duplicateFreeCopy));
      } catch (const std::exception& e) {
        // Never report a copy that was not written.
        events.push_back(Event(false, "Redundant data", detail + " (" + e.what() + ")", TCheckItem::duplicateFreeCopy));
      }
    }
  }

  const auto suspect = static_cast<std::int64_t>(fSuspList.size());
  events.push_back(
      Event(suspect == 0, "Suspect T or Hum", fmt::format("{} events", suspect), TCheckItem::suspect, suspect));
  return events;
}

}  // namespace quern
