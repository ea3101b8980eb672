// SPDX-License-Identifier: GPL-3.0-or-later
#include "calibration/row_store.h"

#include <bit>
#include <cstdint>

namespace quern {

namespace {

// Bit by bit, so that a -0 or a NaN is never taken for a default.
template <std::size_t N>
bool Same(const std::array<double, N>& a, const std::array<double, N>& b) {
  for (std::size_t i = 0; i < N; ++i)
    if (std::bit_cast<std::uint64_t>(a[i]) != std::bit_cast<std::uint64_t>(b[i])) return false;
  return true;
}

// Appends value to a column kept only once some row differs from the default.
template <typename T>
void PushLazy(std::vector<T>& column, std::size_t rows, const T& value, const T& none) {
  if (column.empty() && Same(value, none)) return;
  if (column.size() < rows) column.resize(rows, none);
  column.push_back(value);
}

}  // namespace

void TRowStore::clear() {
  rows_.clear();
  volumes_.clear();
  medians_.clear();
}

void TRowStore::push_back(const RRowNode& r) {
  const std::size_t before = rows_.size();
  PushLazy(volumes_, before, TVolumes{r.vol, r.volPlus}, kNoVolumes);
  PushLazy(medians_, before, TMedians{r.mT1, r.mT2, r.mT3, r.mHum}, kNoMedians);
  rows_.push_back({r.datetime, r.t1, r.t2, r.t3, r.hum, r.gtm, r.kind});
}

RRowNode TRowStore::operator[](std::size_t i) const {
  const TRow& c = rows_[i];
  RRowNode r;
  r.pkey = static_cast<std::int32_t>(i);
  r.hum = c.hum;
  r.gtm = c.gtm;
  r.kind = c.kind;
  r.datetime = c.datetime;
  r.t1 = c.t1;
  r.t2 = c.t2;
  r.t3 = c.t3;
  const TVolumes& v = volumes_.empty() ? kNoVolumes : volumes_[i];
  r.vol = v[0];
  r.volPlus = v[1];
  const TMedians& m = medians_.empty() ? kNoMedians : medians_[i];
  r.mT1 = m[0];
  r.mT2 = m[1];
  r.mT3 = m[2];
  r.mHum = m[3];
  return r;
}

void TRowStore::SetVolumes(std::size_t i, double vol, double volPlus) {
  if (volumes_.empty()) volumes_.resize(rows_.size(), kNoVolumes);
  volumes_[i] = {vol, volPlus};
}

}  // namespace quern
