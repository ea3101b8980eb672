// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/series_codec.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace quern::archive {

namespace {

constexpr std::uint8_t kVersion = 1;

void PutVar(TBlob& out, std::uint64_t v) {
  while (v >= 0x80) {
    out.push_back(static_cast<std::uint8_t>(v | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<std::uint8_t>(v));
}

std::uint64_t Zig(std::int64_t v) { return (static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63); }
std::int64_t Unzig(std::uint64_t v) { return static_cast<std::int64_t>(v >> 1) ^ -static_cast<std::int64_t>(v & 1); }

struct TReader {
  const TBlob& data;
  std::size_t pos = 0;
  std::uint64_t Var() {
    std::uint64_t v = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      if (pos >= data.size()) throw EArchiveError("archive: a stored series is damaged");
      const std::uint8_t b = data[pos++];
      v |= static_cast<std::uint64_t>(b & 0x7f) << shift;
      if (!(b & 0x80)) return v;
    }
    throw EArchiveError("archive: a stored series is damaged");
  }
  double Raw() {
    if (pos + 8 > data.size()) throw EArchiveError("archive: a stored series is damaged");
    std::uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits |= static_cast<std::uint64_t>(data[pos++]) << (8 * i);
    return std::bit_cast<double>(bits);
  }
};

// A value's code: 0 missing; odd 1 + 2 x zigzag(sixteenths - previous sixteenths); 2 raw
// eight bytes follow.
constexpr double kScale = 16.0;
constexpr double kMaxScaled = 1e15;

void PutValue(TBlob& out, const std::optional<double>& v, std::int64_t& prev) {
  if (!v) {
    out.push_back(0);
    return;
  }
  const double scaled = *v * kScale;
  if (std::isfinite(scaled) && std::fabs(scaled) < kMaxScaled && scaled == std::floor(scaled) &&
      !(scaled == 0 && std::signbit(scaled))) {
    const auto s = static_cast<std::int64_t>(scaled);
    PutVar(out, 1 + 2 * Zig(s - prev));
    prev = s;
    return;
  }
  out.push_back(2);
  const auto bits = std::bit_cast<std::uint64_t>(*v);
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
}

std::optional<double> GetValue(TReader& r, std::int64_t& prev) {
  const std::uint64_t code = r.Var();
  if (code == 0) return std::nullopt;
  if (code == 2) return r.Raw();
  if (!(code & 1)) throw EArchiveError("archive: a stored series is damaged");
  prev += Unzig((code - 1) / 2);
  return static_cast<double>(prev) / kScale;
}

}  // namespace

TBlob EncodeRecords(std::span<const TRecord> records) {
  TBlob out;
  out.reserve(records.size() * 12 + 8);
  out.push_back(kVersion);
  PutVar(out, records.size());
  std::int64_t time = 0, zone = 0, mvs = 0, flag = 0, file = 0;
  std::int64_t v[4] = {0, 0, 0, 0};
  for (const TRecord& r : records) {
    PutVar(out, Zig(r.time - time));
    PutVar(out, Zig(r.zone - zone));
    PutVar(out, Zig(r.mvs - mvs));
    PutVar(out, Zig(r.flag - flag));
    PutVar(out, Zig(r.file - file));
    time = r.time, zone = r.zone, mvs = r.mvs, flag = r.flag, file = r.file;
    PutValue(out, r.t1, v[0]);
    PutValue(out, r.t2, v[1]);
    PutValue(out, r.t3, v[2]);
    PutValue(out, r.hum, v[3]);
  }
  return out;
}

void DecodeRecords(const TBlob& data, std::vector<TRecord>& out) {
  TReader r{data};
  if (data.empty() || data[0] != kVersion) throw EArchiveError("archive: a stored series is damaged");
  r.pos = 1;
  const std::uint64_t n = r.Var();
  if (n > data.size()) throw EArchiveError("archive: a stored series is damaged");
  // Chunks are appended one after another: grow geometrically, never by one chunk.
  if (out.capacity() < out.size() + n) out.reserve(std::max<std::size_t>(2 * out.capacity(), out.size() + n));
  std::int64_t time = 0, zone = 0, mvs = 0, flag = 0, file = 0;
  std::int64_t v[4] = {0, 0, 0, 0};
  for (std::uint64_t i = 0; i < n; ++i) {
    TRecord rec;
    time += Unzig(r.Var());
    zone += Unzig(r.Var());
    mvs += Unzig(r.Var());
    flag += Unzig(r.Var());
    file += Unzig(r.Var());
    rec.time = time;
    rec.zone = static_cast<std::int32_t>(zone);
    rec.mvs = static_cast<std::int32_t>(mvs);
    rec.flag = static_cast<std::int32_t>(flag);
    rec.file = file;
    rec.t1 = GetValue(r, v[0]);
    rec.t2 = GetValue(r, v[1]);
    rec.t3 = GetValue(r, v[2]);
    rec.hum = GetValue(r, v[3]);
    out.push_back(rec);
  }
}

}  // namespace quern::archive
