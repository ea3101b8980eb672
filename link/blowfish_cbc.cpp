// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/blowfish_cbc.h"

#include <nettle/blowfish.h>
#include <string.h>

#include <algorithm>
#include <stdexcept>

namespace quern {

struct TBlowfishCbc::Ctx {
  blowfish_ctx bf;
};

namespace {

void XorInto(std::uint8_t* dst, const std::uint8_t* a, const std::uint8_t* b, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) dst[i] = a[i] ^ b[i];
}

}  // namespace

TBlowfishCbc::TBlowfishCbc(std::span<const std::uint8_t> key, const TBlowfishBlock& iv)
    : ctx_(std::make_unique<Ctx>()), iv_(iv) {
  if (key.size() < BLOWFISH_MIN_KEY_SIZE || key.size() > BLOWFISH_MAX_KEY_SIZE)
    throw std::invalid_argument("Blowfish key must be 8 to 56 bytes");
  // nettle finishes the key schedule before it reports a weak key, so the result only
  // says whether the key is weak.
  (void)blowfish_set_key(&ctx_->bf, key.size(), key.data());
}

TBlowfishCbc::~TBlowfishCbc() {
  explicit_bzero(&ctx_->bf, sizeof ctx_->bf);
  explicit_bzero(iv_.data(), iv_.size());
}

std::vector<std::uint8_t> TBlowfishCbc::Encrypt(std::span<const std::uint8_t> plain) const {
  std::vector<std::uint8_t> out(plain.size());
  TBlowfishBlock cv = iv_;
  const std::size_t full = plain.size() / 8 * 8;
  for (std::size_t pos = 0; pos < full; pos += 8) {
    TBlowfishBlock x;
    XorInto(x.data(), plain.data() + pos, cv.data(), 8);
    blowfish_encrypt(&ctx_->bf, 8, out.data() + pos, x.data());
    std::copy_n(out.data() + pos, 8, cv.data());
  }
  if (full < plain.size()) {
    TBlowfishBlock pad;
    blowfish_encrypt(&ctx_->bf, 8, pad.data(), cv.data());
    XorInto(out.data() + full, plain.data() + full, pad.data(), plain.size() - full);
  }
  return out;
}

std::vector<std::uint8_t> TBlowfishCbc::Decrypt(std::span<const std::uint8_t> cipher) const {
  std::vector<std::uint8_t> out(cipher.size());
  TBlowfishBlock cv = iv_;
  const std::size_t full = cipher.size() / 8 * 8;
  for (std::size_t pos = 0; pos < full; pos += 8) {
    TBlowfishBlock x;
    blowfish_decrypt(&ctx_->bf, 8, x.data(), cipher.data() + pos);
    XorInto(out.data() + pos, x.data(), cv.data(), 8);
    std::copy_n(cipher.data() + pos, 8, cv.data());
  }
  if (full < cipher.size()) {
    TBlowfishBlock pad;
    blowfish_encrypt(&ctx_->bf, 8, pad.data(), cv.data());
    XorInto(out.data() + full, cipher.data() + full, pad.data(), cipher.size() - full);
  }
  return out;
}

}  // namespace quern
