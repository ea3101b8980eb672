// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/haval.h"

#include <gtest/gtest.h>

#include <string>

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace quern {
namespace {

std::string Hex(const THavalDigest& d) { return fmt::format("{:02x}", fmt::join(d, "")); }

struct Vector {
  const char* message;
  const char* digest;
};

// Published HAVAL-256/5 test vectors.
const Vector kVectors[] = {
    {"", "be417bb4dd5cfb76c7126f4f8eeb1553a449039307b1a3cd451dbfdc0fbbe330"},
    {"a", "de8fd5ee72a5e4265af0a756f4e1a1f65c9b2b2f47cf17ecf0d1b88679a3e22f"},
    {"abc", "976cd6254c337969e5913b158392a2921af16fca51f5601d486e0a9de01156e7"},
    {"HAVAL", "153d2c81cd3c24249ab7cd476934287af845af37f53f51f5c7e2be99ba28443f"},
    {"0123456789", "357e2032774abbf5f04d5f1dec665112ea03b23e6e00425d0df75ea155813126"},
    {"abcdefghijklmnopqrstuvwxyz",
     "c9c7d8afa159fd9e965cb83ff5ee6f58aeda352c0eff005548153a61551c38ee"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
     "b45cb6e62f2b1320e4f8f1b0b273d45add47c321fd23999dcf403ac37636d963"},
    {"The quick brown fox jumps over the lazy dog",
     "b89c551cdfe2e06dbd4cea2be1bc7d557416c58ebb4d07cbc94e49f710c55be4"},
};

TEST(Haval256, PublishedVectors) {
  for (const Vector& v : kVectors) EXPECT_EQ(Hex(Haval256(std::string(v.message))), v.digest) << '"' << v.message << '"';
}

// Messages around the block size (128 bytes) and the padding limit (118 bytes): the
// digest must not depend on how the message is cut into updates.
TEST(Haval256, PiecewiseUpdatesMatchOneShot) {
  for (std::size_t length : {117u, 118u, 119u, 127u, 128u, 129u, 300u}) {
    std::string message;
    for (std::size_t i = 0; i < length; ++i) message += static_cast<char>('A' + i % 53);
    const THavalDigest whole = Haval256(message);
    for (std::size_t cut : {1u, 7u, 64u}) {
      THaval256 h;
      for (std::size_t pos = 0; pos < length; pos += cut) h.Update(std::string_view(message).substr(pos, cut));
      EXPECT_EQ(Hex(h.Final()), Hex(whole)) << "length " << length << " cut " << cut;
    }
  }
}

TEST(Haval256, FinalStartsAfresh) {
  THaval256 h;
  h.Update("junk");
  (void)h.Final();
  h.Update("a");
  EXPECT_EQ(Hex(h.Final()), kVectors[1].digest);
}

}  // namespace
}  // namespace quern
