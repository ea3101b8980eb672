// SPDX-License-Identifier: GPL-3.0-or-later
// The reading loop's calls into the memory download.
#include <fmt/format.h>

#include "engine/memory_download.h"
#include "engine/thr.h"
#include "model/format_datetime.h"
#include "model/local_clock.h"

namespace quern {

TMemoryDownload& Thr::Download() {
  if (!download_) download_ = std::make_unique<TMemoryDownload>(*this);
  return *download_;
}

void Thr::DoDownload(std::uint32_t start, bool resume) {
  downloading_ = true;
  downloadComplete_ = false;
  if (resume) Download().Resume(start, state_.fCapRec);
  else Download().Download(false, start, state_.fCapRec);
  downloadComplete_ = Download().ReachedEnd();
  downloadUndated_ = Download().Undated();
  downloading_ = false;
}

void Thr::DoDownload97(std::uint32_t start) {
  downloading_ = true;
  downloadComplete_ = false;
  Download().Download97(start, state_.fCapRec);
  downloadComplete_ = Download().ReachedEnd();
  downloading_ = false;
}

void Thr::DoCapacity() {
  TCapRec cap;
  Download().ReadCapacity(cap);
  Download().Download(true, 0, cap);
  auto& info = state_.fInfo;
  const TDateTime now = UtcNow();
  const TCapacityFigures f = CapacityFigures(cap, now);
  info.CapUsed = f.CapUsed;
  info.CapBook = 0;
  info.iCount = static_cast<std::uint32_t>(cap.iCount);
  info.APCDays = f.APCDays;
  info.APCYears = f.APCYears;
  info.APCDate = f.APCDate;
  if (!(fNip->Terminated.load() && terminated_.load())) info.Battery = BatteryEstimate(cap, now);
}

bool Thr::DoSeekToDate(TCapRec& r) {
  Download().SeekToDate(r, settings_.ReadDate);
  state_.fCapRec = r;
  state_.fDateStart = r;
  // Reading from the start is also what a date before the first record gives: only a
  // record of the wanted day is a date found.
  if (r.Result && DateOf(r.FirstEvent) == DateOf(settings_.ReadDate))
    Report(tSeekToDate, fmt::format("Found date {} beginning on Address={:06X}", DateToStr(r.FirstEvent), r.Addr));
  else
    Report(tSeekToDate, fmt::format("No record of {} was found: the whole memory is read", DateToStr(settings_.ReadDate)));
  return r.Result;
}

void Thr::DoSetBookmark(bool verbose) { Download().SetBookmark(verbose); }

}  // namespace quern
