// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/haval.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace quern {
namespace {

// The initial state and the pass constants are consecutive words of the fraction of pi.
constexpr std::array<std::uint32_t, 8> kInit{
    0x243F6A88, 0x85A308D3, 0x13198A2E, 0x03707344,
    0xA4093822, 0x299F31D0, 0x082EFA98, 0xEC4E6C89,
};

constexpr std::uint32_t kConst[4][32]{
    {
    0x452821E6, 0x38D01377, 0xBE5466CF, 0x34E90C6C,
    0xC0AC29B7, 0xC97C50DD, 0x3F84D5B5, 0xB5470917,
    0x9216D5D9, 0x8979FB1B, 0xD1310BA6, 0x98DFB5AC,
    0x2FFD72DB, 0xD01ADFB7, 0xB8E1AFED, 0x6A267E96,
    0xBA7C9045, 0xF12C7F99, 0x24A19947, 0xB3916CF7,
    0x0801F2E2, 0x858EFC16, 0x636920D8, 0x71574E69,
    0xA458FEA3, 0xF4933D7E, 0x0D95748F, 0x728EB658,
    0x718BCD58, 0x82154AEE, 0x7B54A41D, 0xC25A59B5,
    },
    {
    0x9C30D539, 0x2AF26013, 0xC5D1B023, 0x286085F0,
    0xCA417918, 0xB8DB38EF, 0x8E79DCB0, 0x603A180E,
    0x6C9E0E8B, 0xB01E8A3E, 0xD71577C1, 0xBD314B27,
    0x78AF2FDA, 0x55605C60, 0xE65525F3, 0xAA55AB94,
    0x57489862, 0x63E81440, 0x55CA396A, 0x2AAB10B6,
    0xB4CC5C34, 0x1141E8CE, 0xA15486AF, 0x7C72E993,
    0xB3EE1411, 0x636FBC2A, 0x2BA9C55D, 0x741831F6,
    0xCE5C3E16, 0x9B87931E, 0xAFD6BA33, 0x6C24CF5C,
    },
    {
    0x7A325381, 0x28958677, 0x3B8F4898, 0x6B4BB9AF,
    0xC4BFE81B, 0x66282193, 0x61D809CC, 0xFB21A991,
    0x487CAC60, 0x5DEC8032, 0xEF845D5D, 0xE98575B1,
    0xDC262302, 0xEB651B88, 0x23893E81, 0xD396ACC5,
    0x0F6D6FF3, 0x83F44239, 0x2E0B4482, 0xA4842004,
    0x69C8F04A, 0x9E1F9B5E, 0x21C66842, 0xF6E96C9A,
    0x670C9C61, 0xABD388F0, 0x6A51A0D2, 0xD8542F68,
    0x960FA728, 0xAB5133A3, 0x6EEF0B6C, 0x137A3BE4,
    },
    {
    0xBA3BF050, 0x7EFB2A98, 0xA1F1651D, 0x39AF0176,
    0x66CA593E, 0x82430E88, 0x8CEE8619, 0x456F9FB4,
    0x7D84A5C3, 0x3B8B5EBE, 0xE06F75D8, 0x85C12073,
    0x401A449F, 0x56C16AA6, 0x4ED3AA62, 0x363F7706,
    0x1BFEDF72, 0x429B023D, 0x37D0D724, 0xD00A1248,
    0xDB0FEAD3, 0x49F1C09B, 0x075372C9, 0x80991B7B,
    0x25D479D8, 0xF6E8DEF7, 0xE3FE501A, 0xB6794C3B,
    0x976CE0BD, 0x04C006BA, 0xC1A94FB6, 0x409F60C4,
    },
};

// Order in which each pass reads the 32 message words.
constexpr std::uint8_t kOrder[5][32]{
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,
     16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31},
    {5, 14, 26, 18, 11, 28, 7, 16, 0, 23, 20, 22, 1, 10, 4, 8,
     30, 3, 21, 9, 17, 24, 29, 6, 19, 12, 15, 13, 2, 25, 31, 27},
    {19, 9, 4, 20, 28, 17, 8, 22, 29, 14, 25, 12, 24, 30, 16, 26,
     31, 15, 7, 3, 1, 0, 18, 27, 13, 6, 21, 10, 23, 11, 5, 2},
    {24, 4, 0, 14, 2, 7, 28, 23, 26, 6, 30, 20, 18, 25, 19, 3,
     22, 11, 31, 21, 8, 27, 12, 9, 1, 29, 5, 15, 17, 10, 16, 13},
    {27, 3, 21, 26, 17, 11, 20, 29, 19, 0, 12, 7, 13, 8, 31, 10,
     5, 9, 14, 30, 18, 6, 28, 24, 2, 23, 16, 22, 4, 1, 25, 15},
};

using W = std::uint32_t;

// The five boolean functions of (x6, ..., x0), in their algebraic normal form.
W F1(W x6, W x5, W x4, W x3, W x2, W x1, W x0) {
  return (x1 & x4) ^ (x2 & x5) ^ (x3 & x6) ^ (x0 & x1) ^ x0;
}
W F2(W x6, W x5, W x4, W x3, W x2, W x1, W x0) {
  return (x1 & x2 & x3) ^ (x2 & x4 & x5) ^ (x1 & x2) ^ (x1 & x4) ^ (x2 & x6) ^ (x3 & x5) ^
         (x4 & x5) ^ (x0 & x2) ^ x0;
}
W F3(W x6, W x5, W x4, W x3, W x2, W x1, W x0) {
  return (x1 & x2 & x3) ^ (x1 & x4) ^ (x2 & x5) ^ (x3 & x6) ^ (x0 & x3) ^ x0;
}
W F4(W x6, W x5, W x4, W x3, W x2, W x1, W x0) {
  return (x1 & x2 & x3) ^ (x2 & x4 & x5) ^ (x3 & x4 & x6) ^ (x1 & x4) ^ (x2 & x6) ^
         (x3 & x4) ^ (x3 & x5) ^ (x3 & x6) ^ (x4 & x5) ^ (x4 & x6) ^ (x0 & x4) ^ x0;
}
W F5(W x6, W x5, W x4, W x3, W x2, W x1, W x0) {
  return (x1 & x4) ^ (x2 & x5) ^ (x3 & x6) ^ (x0 & x1 & x2 & x3) ^ (x0 & x5) ^ x0;
}

// Pass p's function applied to the permutation phi(5, p) of (x6, ..., x0).
W Phi(int pass, W x6, W x5, W x4, W x3, W x2, W x1, W x0) {
  switch (pass) {
    case 0: return F1(x3, x4, x1, x0, x5, x2, x6);
    case 1: return F2(x6, x2, x1, x0, x3, x4, x5);
    case 2: return F3(x2, x6, x0, x4, x3, x1, x5);
    case 3: return F4(x1, x5, x3, x2, x0, x4, x6);
    default: return F5(x2, x5, x0, x6, x4, x3, x1);
  }
}

W LoadLe(const std::uint8_t* p) {
  return W{p[0]} | W{p[1]} << 8 | W{p[2]} << 16 | W{p[3]} << 24;
}

void Wipe(void* p, std::size_t n) {
  // explicit_bzero is not optimised away like a memset of memory that dies.
  explicit_bzero(p, n);
}

}  // namespace

THaval256::THaval256() { Reset(); }

THaval256::~THaval256() {
  Wipe(state_.data(), sizeof state_);
  Wipe(block_.data(), block_.size());
}

void THaval256::Reset() {
  state_ = kInit;
  block_.fill(0);
  used_ = 0;
  bitCount_ = 0;
}

void THaval256::Compress(const std::uint8_t* block) {
  W w[32];
  for (int i = 0; i < 32; ++i) w[i] = LoadLe(block + 4 * i);
  std::array<W, 8> t = state_;
  for (int pass = 0; pass < 5; ++pass) {
    for (int i = 0; i < 32; ++i) {
      // The registers rotate one place per step: x(j) is t[(j - i) mod 8].
      auto x = [&](int j) -> W& { return t[static_cast<std::size_t>((j + 32 - i) & 7)]; };
      const W f = Phi(pass, x(6), x(5), x(4), x(3), x(2), x(1), x(0));
      const W k = pass == 0 ? 0 : kConst[pass - 1][i];
      x(7) = std::rotr(f, 7) + std::rotr(x(7), 11) + w[kOrder[pass][i]] + k;
    }
  }
  for (int j = 0; j < 8; ++j) state_[j] += t[j];
  Wipe(w, sizeof w);
}

void THaval256::Update(std::span<const std::uint8_t> data) {
  bitCount_ += static_cast<std::uint64_t>(data.size()) * 8;
  std::size_t pos = 0;
  while (pos < data.size()) {
    const std::size_t n = std::min(block_.size() - used_, data.size() - pos);
    std::memcpy(block_.data() + used_, data.data() + pos, n);
    used_ += n;
    pos += n;
    if (used_ == block_.size()) {
      Compress(block_.data());
      used_ = 0;
    }
  }
}

void THaval256::Update(std::string_view text) {
  Update(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

THavalDigest THaval256::Final() {
  // Tail: version 1, 5 passes and the 256-bit length packed in two bytes, then the
  // message length in bits, little-endian.
  constexpr unsigned kVersion = 1, kPasses = 5, kBits = 256;
  std::array<std::uint8_t, 10> tail{};
  tail[0] = static_cast<std::uint8_t>(((kBits & 3) << 6) | ((kPasses & 7) << 3) | (kVersion & 7));
  tail[1] = static_cast<std::uint8_t>((kBits >> 2) & 0xFF);
  const std::uint64_t bits = bitCount_;
  for (int i = 0; i < 8; ++i) tail[2 + i] = static_cast<std::uint8_t>(bits >> (8 * i));

  // Pad with a one bit (first bit is the lowest) and zeros to 118 mod 128 bytes.
  std::array<std::uint8_t, 128> pad{};
  pad[0] = 0x01;
  const std::size_t rest = used_;
  const std::size_t padLen = rest < 118 ? 118 - rest : 246 - rest;
  Update(std::span(pad.data(), padLen));
  Update(tail);

  THavalDigest out{};
  for (int j = 0; j < 8; ++j)
    for (int b = 0; b < 4; ++b) out[4 * j + b] = static_cast<std::uint8_t>(state_[j] >> (8 * b));
  Reset();
  return out;
}

THavalDigest Haval256(std::span<const std::uint8_t> data) {
  THaval256 h;
  h.Update(data);
  return h.Final();
}

THavalDigest Haval256(std::string_view text) {
  THaval256 h;
  h.Update(text);
  return h.Final();
}

}  // namespace quern
