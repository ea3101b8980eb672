// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/compare.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <optional>

#include "archive/series_summary.h"
#include "archive/water_content.h"

namespace quern::archive {

bool Carries(const TLogger& l, TCompareQuantity q) {
  const bool soil = l.kind == dQuern3 || l.kind == dQuern4 || l.kind == d97;
  const bool dendrometer = l.kind == dAD || l.kind == dAdMicro;
  switch (q) {
    case TCompareQuantity::t1: return true;
    case TCompareQuantity::t2:
    case TCompareQuantity::t3: return !dendrometer && l.kind != dTermoChron;
    case TCompareQuantity::moisture: return soil;
    case TCompareQuantity::waterContent: return TWaterContent::Of(l).has_value();
    case TCompareQuantity::stemRaw: return l.kind == dAD;
    case TCompareQuantity::stemMicro: return l.kind == dAdMicro;
  }
  return false;
}

namespace {

// The value of a quantity a record carries, before a dendrometer's change is taken.
std::optional<double> ValueOf(const TRecord& r, TCompareQuantity q, const std::optional<TWaterContent>& water) {
  switch (q) {
    case TCompareQuantity::t1: return r.t1;
    case TCompareQuantity::t2: return r.t2;
    case TCompareQuantity::t3: return r.t3;
    case TCompareQuantity::waterContent:
      if (r.hum && water) return water->Percent(*r.hum);
      return std::nullopt;
    case TCompareQuantity::moisture:
    case TCompareQuantity::stemRaw:
    case TCompareQuantity::stemMicro: return r.hum;
  }
  return std::nullopt;
}

}  // namespace

std::vector<TComparedSeries> CompareSeries(TArchive& archive, const std::vector<std::string>& serials,
                                           TCompareQuantity q, std::int64_t from, std::int64_t to,
                                           const std::function<bool()>& cancelled) {
  std::vector<TComparedSeries> out(serials.size());
  std::map<std::string, std::size_t> index;
  for (std::size_t i = 0; i < serials.size(); ++i) {
    out[i].logger.serial = serials[i];
    index.emplace(serials[i], i);
  }
  std::vector<std::string> carrying;
  std::vector<std::optional<TWaterContent>> water(serials.size());
  for (const TLogger& l : archive.Loggers()) {
    const auto it = index.find(l.serial);
    if (it == index.end()) continue;
    TComparedSeries& s = out[it->second];
    s.logger = l;
    s.interval = l.interval.value_or(0);
    if (!Carries(l, q)) continue;
    carrying.push_back(l.serial);
    if (q == TCompareQuantity::waterContent) water[it->second] = TWaterContent::Of(l);
  }
  archive.VisitSeries(carrying, from, to, [&](const std::string& serial, std::span<const TRecord> records) {
    const std::size_t i = index.at(serial);
    TComparedSeries& s = out[i];
    for (const TRecord& r : records) {
      if (const auto v = ValueOf(r, q, water[i])) {
        s.times.push_back(r.time);
        s.values.push_back(*v);
      }
    }
    return !(cancelled && cancelled());
  });
  if (q == TCompareQuantity::stemRaw || q == TCompareQuantity::stemMicro)
    for (TComparedSeries& s : out) {
      const double first = s.values.empty() ? 0.0 : s.values.front();
      for (double& v : s.values) v -= first;
    }
  return out;
}

std::vector<TDrawPoint> PointsForView(const TComparedSeries& s, double from, double to, int columns) {
  std::vector<TDrawPoint> out;
  const std::vector<std::int64_t>& t = s.times;
  if (t.empty() || !(to > from)) return out;
  // The points in view and the nearest one beyond each edge.
  std::size_t begin = static_cast<std::size_t>(
      std::lower_bound(t.begin(), t.end(), from, [](std::int64_t a, double b) { return static_cast<double>(a) < b; }) -
      t.begin());
  std::size_t end = static_cast<std::size_t>(
      std::upper_bound(t.begin(), t.end(), to, [](double a, std::int64_t b) { return a < static_cast<double>(b); }) -
      t.begin());
  if (begin > 0) --begin;
  if (end < t.size()) ++end;
  const auto gapBefore = [&](std::size_t i) { return IsGap(t[i] - t[i - 1], s.interval); };
  const auto point = [&](std::size_t i) { out.push_back({static_cast<double>(t[i]), s.values[i]}); };
  const auto breakBefore = [&](std::size_t i) {
    out.push_back({(static_cast<double>(t[i - 1]) + static_cast<double>(t[i])) / 2, std::numeric_limits<double>::quiet_NaN()});
  };
  if (columns <= 0 || end - begin <= 4 * static_cast<std::size_t>(columns)) {
    for (std::size_t i = begin; i < end; ++i) {
      if (i > begin && gapBefore(i)) breakBefore(i);
      point(i);
    }
    return out;
  }
  out.reserve(2 * static_cast<std::size_t>(columns) + 8);
  const double width = (to - from) / columns;
  const auto column = [&](std::size_t i) { return std::floor((static_cast<double>(t[i]) - from) / width); };
  for (std::size_t i = begin; i < end;) {
    // The points of one pixel column up to a gap: its lowest and highest, in time order.
    const double c = column(i);
    std::size_t lo = i, hi = i, j = i + 1;
    for (; j < end && !gapBefore(j) && column(j) == c; ++j) {
      if (s.values[j] < s.values[lo]) lo = j;
      if (s.values[j] > s.values[hi]) hi = j;
    }
    point(std::min(lo, hi));
    if (lo != hi) point(std::max(lo, hi));
    if (j < end && gapBefore(j)) breakBefore(j);
    i = j;
  }
  return out;
}

}  // namespace quern::archive
