// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// HAVAL-256 with five passes (Zheng, Pieprzyk, Seberry 1992): the digest that turns the
// salt and pass phrase of an adapter firmware file into its cipher key.
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace quern {

using THavalDigest = std::array<std::uint8_t, 32>;

class THaval256 {
 public:
  THaval256();
  ~THaval256();  // wipes the state: it holds key material
  THaval256(const THaval256&) = delete;
  THaval256& operator=(const THaval256&) = delete;

  void Update(std::span<const std::uint8_t> data);
  void Update(std::string_view text);
  // Pads, finishes and returns the digest; the object starts afresh afterwards.
  THavalDigest Final();

 private:
  void Reset();
  void Compress(const std::uint8_t* block);

  std::array<std::uint32_t, 8> state_{};
  std::array<std::uint8_t, 128> block_{};
  std::size_t used_ = 0;        // bytes waiting in block_
  std::uint64_t bitCount_ = 0;  // message length so far
};

THavalDigest Haval256(std::span<const std::uint8_t> data);
THavalDigest Haval256(std::string_view text);

}  // namespace quern
