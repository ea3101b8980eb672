// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Blowfish in CBC mode over nettle's block cipher, with the final partial block rule of
// the adapter firmware files: a tail shorter than a block is XORed with the encryption
// of the last cipher block (or of the vector when the tail is all there is). So the
// cipher text is exactly as long as the plain text.
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace quern {

using TBlowfishBlock = std::array<std::uint8_t, 8>;

class TBlowfishCbc {
 public:
  // Key of 8 to 56 bytes (std::invalid_argument otherwise). Weak keys are accepted: the
  // files were made without that check.
  TBlowfishCbc(std::span<const std::uint8_t> key, const TBlowfishBlock& iv);
  ~TBlowfishCbc();  // wipes the key schedule
  TBlowfishCbc(const TBlowfishCbc&) = delete;
  TBlowfishCbc& operator=(const TBlowfishCbc&) = delete;

  // Each call runs a whole message from the vector given at construction.
  std::vector<std::uint8_t> Encrypt(std::span<const std::uint8_t> plain) const;
  std::vector<std::uint8_t> Decrypt(std::span<const std::uint8_t> cipher) const;

 private:
  struct Ctx;
  std::unique_ptr<Ctx> ctx_;
  TBlowfishBlock iv_;
};

}  // namespace quern
