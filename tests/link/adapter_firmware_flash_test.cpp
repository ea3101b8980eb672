// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/adapter_firmware_flash.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "link/scripted_port.h"

namespace quern {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

const Bytes kFaPacket{0x01, 0xFA};
const Bytes kAdapterNumberPacket{0x01, 0xF0};
const Bytes kAdapterNumberReply{0x00, 0x12, 0x34, 0x56, 0x78};

// A whole image: a word for every address of the hardware, the first (address 0) never sent.
TAdapterFwImage WholeImage(std::uint8_t fw) {
  TAdapterFwImage image{0xD1, fw, {}};
  for (std::uint32_t a = 0; a < kJxaImageWords; ++a)
    image.words.push_back({static_cast<std::uint16_t>(a), static_cast<std::uint16_t>(fw << 8 | a)});
  return image;
}
constexpr int kSent = static_cast<int>(kJxaImageWords) - 1;  // loader packets of a whole image

// An older D1/24 image comes first in the file.
std::vector<TAdapterFwImage> Images() { return {WholeImage(0x24), WholeImage(0x25)}; }

// One reply byte for each of n loader packets.
std::vector<Bytes> Acks(int n) { return std::vector<Bytes>(static_cast<std::size_t>(n), Bytes{0x00}); }

class AdapterFlashTest : public ::testing::Test {
 protected:
  void SetUp() override { Fresh(); }
  void TearDown() override { fs::remove_all(dir_); }

  // A new file, link and record of events.
  void Fresh() {
    bars_.clear();
    hearts_ = 0;
    messages_.clear();
    tupo_.clear();
    dir_ = fs::temp_directory_path() /
           ("quern_flash_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    file_ = dir_ / "quern.tau";
    ASSERT_TRUE(WriteAdapterFirmwareFile(file_, Images()));
    auto port = std::make_unique<ScriptedPort>();
    port_ = port.get();
    virt_ = std::make_unique<TVirt>(std::move(port), dir_);
    virt_->OnBar = [this](std::int32_t v) { bars_.push_back(v); };
    virt_->OnHeart = [this] { ++hearts_; };
    virt_->SetOnMsg([this](const std::string& m) { messages_.push_back(m); });
    ASSERT_TRUE(virt_->StartCommunication());
  }

  // Replies for the whole flash; `loaderReplies` holds one entry per loader packet write
  // (empty: the loader stays silent).
  void ScriptFlash(const std::vector<Bytes>& loaderReplies, std::uint8_t stampStatus = 0) {
    port_->AddReply(Bytes{0x00});  // 0xFA
    for (const Bytes& r : loaderReplies) port_->AddReply(r);
    port_->AddReply(kAdapterNumberReply);
    port_->AddReply(Bytes{stampStatus});
  }
  bool Flash(std::uint8_t fw = 0x25, std::string_view pass = kDefaultFirmwarePassphrase) {
    return FirmwareExists(*virt_, file_, 0xD1, true, fw, pass, &tupo_);
  }
  bool Wrote(const Bytes& packet) const {
    for (const Bytes& w : port_->written)
      if (w == packet) return true;
    return false;
  }
  int Count(const std::string& message) const {
    return static_cast<int>(std::count(messages_.begin(), messages_.end(), message));
  }

  fs::path dir_;
  fs::path file_;
  ScriptedPort* port_ = nullptr;
  std::unique_ptr<TVirt> virt_;
  std::vector<std::int32_t> bars_;
  int hearts_ = 0;
  std::vector<std::string> messages_;
  std::vector<std::string> tupo_;
};

TEST_F(AdapterFlashTest, SendsTheImageThenStampsTheVersion) {
  ScriptFlash(Acks(kSent));
  EXPECT_TRUE(Flash());
  const auto& w = port_->written;
  ASSERT_EQ(w.size(), 1u + kSent + 2u);
  EXPECT_EQ(w[0], kFaPacket);
  // Only the D1/25 words with an address go out; byte 6 is random, the CRC follows it.
  const TLoaderPacket first = AdapterLoaderPacket(0xD1, 0x0001, 0x2501, w[1][6]);
  const TLoaderPacket last = AdapterLoaderPacket(0xD1, kJxaImageWords - 1, 0x2500 | (kJxaImageWords - 1), w[kSent][6]);
  EXPECT_EQ(w[1], Bytes(first.begin(), first.end()));
  EXPECT_EQ(w[kSent], Bytes(last.begin(), last.end()));
  EXPECT_EQ(w[kSent + 1], kAdapterNumberPacket);
  EXPECT_EQ(w[kSent + 2], (Bytes{0x03, 0x60, 0x00, 0x25}));
  EXPECT_EQ(port_->starts, 2);  // the link was reopened after the image
  ASSERT_EQ(bars_.size(), kSent + 3u);
  EXPECT_EQ(bars_[0], -static_cast<std::int32_t>(kJxaImageWords));
  EXPECT_EQ(bars_[1], -100);
  EXPECT_EQ(bars_[2], 2);  // the second record is the first sent: 2 of 96
  EXPECT_EQ(bars_[kSent + 1], 100);
  EXPECT_EQ(bars_.back(), -1);
  EXPECT_EQ(hearts_, kSent);
  ASSERT_EQ(tupo_.size(), static_cast<std::size_t>(kSent));
  EXPECT_EQ(tupo_[0].size(), 16u);
  EXPECT_EQ(tupo_[0].substr(0, 2), "D1");
  EXPECT_TRUE(messages_.empty());
}

TEST_F(AdapterFlashTest, SilentLoaderIsRetriedThenEndsTheFlash) {
  const struct {
    const char* name;
    std::vector<Bytes> loaderReplies;
    bool result;
    int packetsWritten;
    int sendCodeErrors;
  } cases[] = {
      {"one lost reply", {{0x00}, {}}, true, kSent + 1, 1},
      {"loader gone", {{0x00}, {}, {}, {}}, false, 4, kLoaderPacketAttempts},
  };
  for (const auto& c : cases) {
    Fresh();
    std::vector<Bytes> replies = c.loaderReplies;
    if (c.result) {
      const std::vector<Bytes> rest = Acks(kSent - 1);
      replies.insert(replies.end(), rest.begin(), rest.end());
    }
    ScriptFlash(replies);
    EXPECT_EQ(Flash(), c.result) << c.name;
    EXPECT_EQ(static_cast<int>(tupo_.size()), c.packetsWritten) << c.name;
    EXPECT_EQ(Count("SendCode error"), c.sendCodeErrors) << c.name;
    // The version is stamped only when the whole image went out.
    EXPECT_EQ(Wrote(Bytes{0x03, 0x60, 0x00, 0x25}), c.result) << c.name;
    EXPECT_EQ(bars_.back(), -1) << c.name;
  }
}

TEST_F(AdapterFlashTest, StopRequestIsAFlashError) {
  ScriptFlash(Acks(kSent));
  virt_->OnHeart = [this] { virt_->Terminated = true; };
  EXPECT_FALSE(Flash());
  EXPECT_EQ(tupo_.size(), 1u);
  EXPECT_FALSE(Wrote(Bytes{0x03, 0x60, 0x00, 0x25}));
  EXPECT_EQ(port_->starts, 1);
}

TEST_F(AdapterFlashTest, RefusedVersionStampIsAFailure) {
  ScriptFlash(Acks(kSent), 0x01);
  EXPECT_FALSE(Flash());
  EXPECT_TRUE(Wrote(Bytes{0x03, 0x60, 0x00, 0x25}));
}

TEST_F(AdapterFlashTest, UntrustedFilesNeverReachTheAdapter) {
  // A record with a wrong check byte after the D1/25 image's first word.
  std::string stream = AdapterFwRecordStream(Images());
  stream[(kJxaImageWords + 1) * kAdapterFwRecordSize + 15] ^= 1;
  const auto write = [&](const char* name, std::string_view plain) {
    const std::vector<std::uint8_t> bytes = EncipherAdapterFirmware(plain, kDefaultFirmwarePassphrase, {}, {});
    std::ofstream(dir_ / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return dir_ / name;
  };
  const fs::path bad = write("bad.tau", stream);
  const std::string whole = AdapterFwRecordStream(Images());
  const fs::path cut = write("cut.tau", std::string_view(whole).substr(0, whole.size() - 1));
  // Cut after a whole record: every record reads, but the image lacks its end.
  const fs::path short52 = write("short.tau", std::string_view(whole).substr(0, (kJxaImageWords + 52) * kAdapterFwRecordSize));
  // The image's words in full but one address twice in place of another.
  std::vector<TAdapterFwImage> twice = Images();
  twice[1].words[40].address = 41;
  const fs::path doubled = write("twice.tau", AdapterFwRecordStream(twice));
  // A word beyond the hardware's program memory.
  std::vector<TAdapterFwImage> beyond = Images();
  beyond[1].words.push_back({static_cast<std::uint16_t>(kJxaImageWords), 0});
  const fs::path over = write("beyond.tau", AdapterFwRecordStream(beyond));
  const struct {
    const char* name;
    fs::path file;
    std::uint8_t fw;
    std::string pass;
  } cases[] = {
      {"missing file", dir_ / "none.tau", 0x25, std::string(kDefaultFirmwarePassphrase)},
      {"wrong pass phrase", file_, 0x25, "abcdefghijklmnopqrstuvwxyz"},
      {"bad record", bad, 0x25, std::string(kDefaultFirmwarePassphrase)},
      {"cut file", cut, 0x25, std::string(kDefaultFirmwarePassphrase)},
      {"cut after a whole record", short52, 0x25, std::string(kDefaultFirmwarePassphrase)},
      {"an address twice", doubled, 0x25, std::string(kDefaultFirmwarePassphrase)},
      {"a word beyond the memory", over, 0x25, std::string(kDefaultFirmwarePassphrase)},
      {"no such image", file_, 0x30, std::string(kDefaultFirmwarePassphrase)},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(FirmwareExists(*virt_, c.file, 0xD1, true, c.fw, c.pass)) << c.name;
    EXPECT_TRUE(port_->written.empty()) << c.name;
  }
  EXPECT_TRUE(FirmwareExists(*virt_, file_, 0xD1, false, 0x25, kDefaultFirmwarePassphrase));
  EXPECT_TRUE(port_->written.empty());
}

TEST_F(AdapterFlashTest, ImageWithoutAddressesSendsNothing) {
  const std::string stream = AdapterFwRecordStream(std::vector<TAdapterFwImage>{{0xD1, 0x27, {{0, 0}, {0, 0}}}});
  EXPECT_FALSE(FlashFirmware(*virt_, stream, 0xD1, 2, 0x27, &tupo_));
  EXPECT_TRUE(port_->written.empty());
  EXPECT_EQ(bars_, (std::vector<std::int32_t>{-100, -1}));
  EXPECT_EQ(hearts_, 0);
}

}  // namespace
}  // namespace quern
