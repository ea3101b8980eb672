// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/adapter_firmware.h"

#include <gtest/gtest.h>
#include <nettle/blowfish.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "link/blowfish_cbc.h"
#include "link/haval.h"
#include "link/one_wire.h"

namespace quern {
namespace {

namespace fs = std::filesystem;

constexpr TFwSalt kSalt{1, 2, 3, 4, 5, 6, 7, 8};
constexpr TFwVector kIv{0x10, 0x21, 0x32, 0x43, 0x54, 0x65, 0x76, 0x87};

// ---- Records and loader packets ----

TEST(AdapterFwRecord, DecodesTheKnownRecord) {
  for (const char* text : {"D125000012003484\r\n", "d125000012003484\r\n"}) {
    const TDecodedFwRecord d = DecodeAdapterFwRecord(text);
    ASSERT_EQ(d.error, TFwRecordError::ok) << text;
    EXPECT_EQ(d.record, (TAdapterFwRecord{0xD1, 0x25, 0x00, 0x0012, 0x0034}));
  }
  EXPECT_EQ(AdapterFwRecordText({0xD1, 0x25, 0x00, 0x0012, 0x0034}), "D125000012003484\r\n");
}

TEST(AdapterFwRecord, RefusesBadRecords) {
  const struct {
    const char* text;
    TFwRecordError error;
  } cases[] = {
      {"D125000012003485", TFwRecordError::wrongCrc},
      {"D125000012003400", TFwRecordError::wrongCrc},
      {"D1250000120034FF", TFwRecordError::wrongCrc},
      {"D12500001200348G", TFwRecordError::notHex},
      {"D1250000 2003484", TFwRecordError::notHex},
      {"D12500001200348", TFwRecordError::notHex},  // too short
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeAdapterFwRecord(c.text).error, c.error) << c.text;
}

TEST(AdapterLoaderPacket, CarriesAddressAndWordScrambled) {
  const TLoaderPacket p = AdapterLoaderPacket(0xD1, 0x1234, 0xABCD);
  EXPECT_EQ(p, (TLoaderPacket{0xD1, 0xCB, 0x21, 0xBE, 0xBA, 0x32, 0xF0,
                              OneWireCrc8(std::span(p.data(), 7))}));
  EXPECT_EQ(AdapterLoaderPacket(0xD1, 0x1234, 0xABCD, 0x5A)[6], 0x5A);
}

// ---- Cipher ----

TEST(BlowfishCbc, FirstBlockIsTheStandardCipher) {
  // Schneier's vector: zero key, zero block -> 4EF997456198DD78; with a zero vector the
  // first CBC block is the plain cipher.
  const std::vector<std::uint8_t> key(8, 0);
  const TBlowfishCbc cbc(key, TBlowfishBlock{});
  EXPECT_EQ(cbc.Encrypt(std::vector<std::uint8_t>(8, 0)),
            (std::vector<std::uint8_t>{0x4E, 0xF9, 0x97, 0x45, 0x61, 0x98, 0xDD, 0x78}));
}

TEST(BlowfishCbc, RoundTripKeepsLengthIncludingPartialBlock) {
  const TFwKey key = Haval256(std::string_view("key"));
  const TBlowfishCbc cbc(key, kIv);
  for (std::size_t length : {0u, 1u, 7u, 8u, 9u, 16u, 21u, 64u}) {
    std::vector<std::uint8_t> plain(length);
    for (std::size_t i = 0; i < length; ++i) plain[i] = static_cast<std::uint8_t>(i * 37 + 1);
    const std::vector<std::uint8_t> cipher = cbc.Encrypt(plain);
    EXPECT_EQ(cipher.size(), length);
    if (length > 0) {
      EXPECT_NE(cipher, plain);
    }
    EXPECT_EQ(cbc.Decrypt(cipher), plain) << "length " << length;
  }
}

// A file built here directly on nettle: key = HAVAL-256/5(salt + pass phrase), all 32
// bytes, CBC from the stored vector, and a 4-byte tail XORed with the encryption of the
// last cipher block.
TEST(AdapterFwFile, DeciphersAFileMadeByHand) {
  const std::string plain = AdapterFwRecordText({0xD1, 0x25, 0, 0x0012, 0x0034}) +
                            AdapterFwRecordText({0xD1, 0x25, 0, 0x0013, 0x0035});
  ASSERT_EQ(plain.size() % 8, 4u);
  THaval256 h;
  h.Update(kSalt);
  h.Update(kDefaultFirmwarePassphrase);
  const THavalDigest key = h.Final();
  blowfish_ctx ctx;
  blowfish_set_key(&ctx, key.size(), key.data());

  std::vector<std::uint8_t> file(kSalt.begin(), kSalt.end());
  file.insert(file.end(), kIv.begin(), kIv.end());
  std::array<std::uint8_t, 8> cv = kIv;
  std::size_t pos = 0;
  for (; pos + 8 <= plain.size(); pos += 8) {
    std::array<std::uint8_t, 8> x;
    for (int i = 0; i < 8; ++i) x[i] = static_cast<std::uint8_t>(plain[pos + i]) ^ cv[i];
    blowfish_encrypt(&ctx, 8, cv.data(), x.data());
    file.insert(file.end(), cv.begin(), cv.end());
  }
  std::array<std::uint8_t, 8> pad;
  blowfish_encrypt(&ctx, 8, pad.data(), cv.data());
  for (std::size_t i = 0; pos + i < plain.size(); ++i)
    file.push_back(static_cast<std::uint8_t>(plain[pos + i]) ^ pad[i]);

  EXPECT_EQ(DecipherAdapterFirmware(file, kDefaultFirmwarePassphrase), plain);
  EXPECT_EQ(EncipherAdapterFirmware(plain, kDefaultFirmwarePassphrase, kSalt, kIv), file);
}

TEST(AdapterFwFile, TailOnlyStreamUsesTheVector) {
  const std::vector<std::uint8_t> file = EncipherAdapterFirmware("abc", "pass", kSalt, kIv);
  ASSERT_EQ(file.size(), kAdapterFwHeaderSize + 3);
  EXPECT_EQ(DecipherAdapterFirmware(file, "pass"), "abc");
}

// ---- Analysis ----

std::vector<TAdapterFwImage> TwoHardwareImages() {
  return {
      {0xD0, 0x40, {{0x0010, 0x1111}, {0x0011, 0x2222}}},
      {0xD1, 0x24, {{0x0000, 0x0000}, {0x0010, 0x3333}, {0x0011, 0x4444}}},
      {0xD1, 0x26, {{0x0010, 0x5555}}},
      {0xD1, 0x25, {{0x0010, 0x6666}, {0x0012, 0x7777}}},
  };
}

TEST(AdapterFwAnalysis, ListsRunsInFileOrder) {
  const std::string stream = AdapterFwRecordStream(TwoHardwareImages());
  std::vector<std::string> messages;
  const TAdapterFwAnalysis a =
      AnalyzeAdapterFwStream(stream, 0xD1, 0x24, [&](const std::string& m) { messages.push_back(m); });
  EXPECT_TRUE(a.ok());
  EXPECT_TRUE(messages.empty());
  ASSERT_EQ(a.fTauCount, 4);
  const std::uint8_t hw[] = {0xD0, 0xD1, 0xD1, 0xD1};
  const std::uint8_t fw[] = {0x40, 0x24, 0x26, 0x25};
  const std::int32_t records[] = {2, 3, 1, 2};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(a.fTauInfo[i].hw, hw[i]);
    EXPECT_EQ(a.fTauInfo[i].fw, fw[i]);
    EXPECT_EQ(a.runRecords[i], records[i]);
  }
  EXPECT_EQ(a.count, 3);
  EXPECT_EQ(a.fTauInfo[1].fwcount, 3);
  EXPECT_EQ(a.records, 8);
  // The D0 image's higher version does not count for D1.
  EXPECT_EQ(NewestAdapterFirmware(a), 0x26);
  EXPECT_EQ(NewestAdapterFirmware(a, 0xD0), 0x40);
  EXPECT_EQ(NewestAdapterFirmware(a, 0xC0), -1);
}

// A stream that does not end on a record boundary lost its end: the last image it lists
// is incomplete, so the whole file is refused.
TEST(AdapterFwAnalysis, ACutStreamIsRefused) {
  const std::string whole = AdapterFwRecordStream(std::vector<TAdapterFwImage>{
      {0xD1, 0x25, std::vector<TAdapterFwWord>(96, TAdapterFwWord{0x0010, 0x1234})}});
  const struct {
    const char* name;
    std::string stream;
    std::int32_t records;  // whole records before the cut
  } cases[] = {
      {"cut in half", whole.substr(0, whole.size() / 2 + 8), 48},
      {"short by one byte", whole.substr(0, whole.size() - 1), 95},
      {"a fragment after the last record", whole + "D12500", 96},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> messages;
    const TAdapterFwAnalysis a =
        AnalyzeAdapterFwStream(c.stream, 0xD1, 0x25, [&](const std::string& m) { messages.push_back(m); });
    EXPECT_FALSE(a.ok());
    EXPECT_EQ(a.error, TFwRecordError::cut);
    EXPECT_EQ(a.records, c.records);
    EXPECT_EQ(a.fTauCount, 1);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("was cut"), std::string::npos) << messages[0];
  }
  EXPECT_TRUE(AnalyzeAdapterFwStream(whole, 0xD1, 0x25).ok());
}

TEST(AdapterFwAnalysis, AnEmptyStreamHasNoImage) {
  const TAdapterFwAnalysis a = AnalyzeAdapterFwStream("", 0, 0);
  EXPECT_TRUE(a.ok());
  EXPECT_EQ(a.fTauCount, 0);
  EXPECT_EQ(NewestAdapterFirmware(a), -1);
}

class AdapterFwFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("quern_fw_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path WriteBytes(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const fs::path p = dir_ / name;
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
    return p;
  }
  fs::path dir_;
};

TEST_F(AdapterFwFileTest, WrittenFileAnalysesBack) {
  const fs::path file = dir_ / "quern.tau";
  std::string error;
  ASSERT_TRUE(WriteAdapterFirmwareFile(file, TwoHardwareImages(), kDefaultFirmwarePassphrase, &error)) << error;
  EXPECT_EQ(fs::file_size(file), kAdapterFwHeaderSize + 8 * kAdapterFwRecordSize);
  const TAdapterFwFile r = AnalyzeAdapterFW(file, kDefaultFirmwarePassphrase);
  EXPECT_EQ(r.result, kAdapterFwOk);
  ASSERT_EQ(r.TauCount(), 4);
  EXPECT_EQ(r.GetTauInfo(1).hw, 0xD0);
  EXPECT_EQ(r.GetTauInfo(4).fw, 0x25);
  EXPECT_EQ(r.GetTauInfo(0).hw, 0);  // outside 1..TauCount
  EXPECT_EQ(r.GetTauInfo(5).hw, 0);
  EXPECT_EQ(NewestAdapterFirmware(r.analysis), 0x26);
  // Two writes of the same images differ (fresh salt and vector) yet read the same.
  const fs::path again = dir_ / "again.tau";
  ASSERT_TRUE(WriteAdapterFirmwareFile(again, TwoHardwareImages()));
  EXPECT_NE(ReadAdapterFirmwareFile(file, "x"), ReadAdapterFirmwareFile(again, "x"));
  EXPECT_EQ(ReadAdapterFirmwareFile(file, kDefaultFirmwarePassphrase),
            ReadAdapterFirmwareFile(again, kDefaultFirmwarePassphrase));
}

TEST_F(AdapterFwFileTest, RefusesFilesThatCannotBeTrusted) {
  const std::string good = AdapterFwRecordStream(TwoHardwareImages());
  std::string badCrc = good;
  badCrc[3 * kAdapterFwRecordSize + 15] ^= 1;  // last digit of the fourth record
  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;  // empty name: no file at all
    std::string passphrase;
    const char* message;    // reported through Loguj, or empty
    std::int32_t runsKept;  // runs found before the bad record
  } cases[] = {
      {"short", std::vector<std::uint8_t>(15, 0), std::string(kDefaultFirmwarePassphrase), "", 0},
      {"wrong_pass", EncipherAdapterFirmware(good, kDefaultFirmwarePassphrase, kSalt, kIv), "qwhtzkmrvbnxlcpdgjysfeuaoj",
       "Cannot convert to HEXA from encrypted stream", 0},
      {"bad_crc", EncipherAdapterFirmware(badCrc, kDefaultFirmwarePassphrase, kSalt, kIv),
       std::string(kDefaultFirmwarePassphrase), "Wrong CRC.", 2},
  };
  for (const auto& c : cases) {
    std::vector<std::string> messages;
    const TAdapterFwFile r = AnalyzeAdapterFW(WriteBytes(c.name, c.bytes), c.passphrase,
                                              [&](const std::string& m) { messages.push_back(m); });
    EXPECT_EQ(r.result, kAdapterFwUnreadable) << c.name;
    EXPECT_EQ(r.TauCount(), c.runsKept) << c.name;
    if (*c.message) {
      EXPECT_EQ(messages, std::vector<std::string>{c.message}) << c.name;
    } else {
      EXPECT_TRUE(messages.empty()) << c.name;
    }
  }
  EXPECT_EQ(AnalyzeAdapterFW(dir_ / "missing.tau", kDefaultFirmwarePassphrase).result, kAdapterFwUnreadable);
}

TEST_F(AdapterFwFileTest, HeadOnlyFileIsReadableAndEmpty) {
  const TAdapterFwFile r =
      AnalyzeAdapterFW(WriteBytes("head.tau", std::vector<std::uint8_t>(16, 7)), kDefaultFirmwarePassphrase);
  EXPECT_EQ(r.result, kAdapterFwOk);
  EXPECT_EQ(r.TauCount(), 0);
}

}  // namespace
}  // namespace quern
