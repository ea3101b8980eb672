// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/adapter_firmware.h"

#include <fmt/format.h>
#include <string.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>
#include <system_error>

#include "link/blowfish_cbc.h"
#include "link/haval.h"
#include "link/one_wire.h"
#include "model/hex_record.h"

namespace quern {
namespace {

// The check byte of a record covers bytes 0, 6, 5, 4, 3, 2, 1: the order of a 1-Wire id.
std::uint8_t RecordCrc(const std::array<std::uint8_t, 8>& b) { return OneWireIdCrc(b); }

std::span<const std::uint8_t> Bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

}  // namespace

std::array<std::uint8_t, 8> EncodeAdapterFwRecord(const TAdapterFwRecord& r) {
  std::array<std::uint8_t, 8> b{r.hw,
                                r.fw,
                                r.reserved,
                                static_cast<std::uint8_t>(r.address >> 8),
                                static_cast<std::uint8_t>(r.address & 0xFF),
                                static_cast<std::uint8_t>(r.word >> 8),
                                static_cast<std::uint8_t>(r.word & 0xFF),
                                0};
  b[7] = RecordCrc(b);
  return b;
}

std::string AdapterFwRecordText(const TAdapterFwRecord& r) {
  std::string text;
  for (std::uint8_t b : EncodeAdapterFwRecord(r)) text += fmt::format("{:02X}", b);
  text += "\r\n";
  return text;
}

TDecodedFwRecord DecodeAdapterFwRecord(std::string_view text) {
  TDecodedFwRecord out;
  if (text.size() < 16) {
    out.error = TFwRecordError::notHex;
    return out;
  }
  std::array<std::uint8_t, 8> b{};
  for (std::size_t i = 0; i < 8; ++i) {
    const int hi = HexDigitValue(text[2 * i]);
    const int lo = HexDigitValue(text[2 * i + 1]);
    if (hi < 0 || lo < 0) {
      out.error = TFwRecordError::notHex;
      return out;
    }
    b[i] = static_cast<std::uint8_t>(hi << 4 | lo);
  }
  if (RecordCrc(b) != b[7]) {
    out.error = TFwRecordError::wrongCrc;
    return out;
  }
  out.record = {b[0], b[1], b[2], static_cast<std::uint16_t>(b[3] << 8 | b[4]),
                static_cast<std::uint16_t>(b[5] << 8 | b[6])};
  return out;
}

std::string AdapterFwRecordStream(std::span<const TAdapterFwImage> images) {
  std::string stream;
  for (const TAdapterFwImage& image : images)
    for (const TAdapterFwWord& w : image.words)
      stream += AdapterFwRecordText({image.hw, image.fw, 0, w.address, w.word});
  return stream;
}

TFwKey AdapterFwKey(const TFwSalt& salt, std::string_view passphrase) {
  THaval256 h;
  h.Update(salt);
  h.Update(passphrase);
  return h.Final();
}

std::vector<std::uint8_t> EncipherAdapterFirmware(std::string_view recordStream,
                                                  std::string_view passphrase,
                                                  const TFwSalt& salt, const TFwVector& iv) {
  TFwKey key = AdapterFwKey(salt, passphrase);
  const TBlowfishCbc cipher(key, iv);
  explicit_bzero(key.data(), key.size());
  std::vector<std::uint8_t> file(salt.begin(), salt.end());
  file.insert(file.end(), iv.begin(), iv.end());
  const std::vector<std::uint8_t> body = cipher.Encrypt(Bytes(recordStream));
  file.insert(file.end(), body.begin(), body.end());
  return file;
}

std::vector<std::uint8_t> EncipherAdapterFirmware(std::span<const TAdapterFwImage> images,
                                                  std::string_view passphrase,
                                                  const TFwSalt& salt, const TFwVector& iv) {
  return EncipherAdapterFirmware(AdapterFwRecordStream(images), passphrase, salt, iv);
}

bool WriteAdapterFirmwareFile(const std::filesystem::path& file,
                              std::span<const TAdapterFwImage> images,
                              std::string_view passphrase, std::string* error) {
  std::random_device rd;
  TFwSalt salt;
  TFwVector iv;
  for (auto& b : salt) b = static_cast<std::uint8_t>(rd());
  for (auto& b : iv) b = static_cast<std::uint8_t>(rd());
  const std::vector<std::uint8_t> bytes = EncipherAdapterFirmware(images, passphrase, salt, iv);

  std::filesystem::path temp = file;
  temp += fmt::format(".tmp{:08x}", rd());
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
      std::error_code ignored;
      std::filesystem::remove(temp, ignored);
      if (error) *error = fmt::format("Cannot write {}", temp.string());
      return false;
    }
  }
  std::error_code ec;
  std::filesystem::rename(temp, file, ec);
  if (ec) {
    std::error_code ignored;
    std::filesystem::remove(temp, ignored);
    if (error) *error = fmt::format("Cannot write {}: {}", file.string(), ec.message());
    return false;
  }
  return true;
}

std::optional<std::string> DecipherAdapterFirmware(std::span<const std::uint8_t> file,
                                                   std::string_view passphrase) {
  if (file.size() < kAdapterFwHeaderSize) return std::nullopt;
  TFwSalt salt;
  TFwVector iv;
  std::copy_n(file.begin(), 8, salt.begin());
  std::copy_n(file.begin() + 8, 8, iv.begin());
  TFwKey key = AdapterFwKey(salt, passphrase);
  const TBlowfishCbc cipher(key, iv);
  explicit_bzero(key.data(), key.size());
  const std::vector<std::uint8_t> plain = cipher.Decrypt(file.subspan(kAdapterFwHeaderSize));
  return std::string(plain.begin(), plain.end());
}

std::optional<std::string> ReadAdapterFirmwareFile(const std::filesystem::path& file,
                                                   std::string_view passphrase) {
  // A folder or a device named by a setting is no firmware file (and a folder would throw).
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return DecipherAdapterFirmware(bytes, passphrase);
}

TAdapterFwAnalysis AnalyzeAdapterFwStream(std::string_view recordStream, std::uint8_t hw,
                                          std::uint8_t fw, const TOnMsg& loguj) {
  TAdapterFwAnalysis a;
  bool haveLast = false;
  std::uint8_t lastHw = 0, lastFw = 0;
  for (std::size_t pos = 0; pos + kAdapterFwRecordSize <= recordStream.size();
       pos += kAdapterFwRecordSize) {
    const TDecodedFwRecord d = DecodeAdapterFwRecord(recordStream.substr(pos, 16));
    if (d.error != TFwRecordError::ok) {
      a.error = d.error;
      if (loguj)
        loguj(d.error == TFwRecordError::notHex ? "Cannot convert to HEXA from encrypted stream"
                                                : "Wrong CRC.");
      break;
    }
    const TAdapterFwRecord& r = d.record;
    if (!haveLast || r.hw != lastHw || r.fw != lastFw) {
      a.fTauInfo.push_back({r.hw, r.fw, 0});
      a.runRecords.push_back(0);
      haveLast = true;
      lastHw = r.hw;
      lastFw = r.fw;
    }
    ++a.records;
    ++a.runRecords.back();
    if (r.hw == hw && r.fw == fw) {
      ++a.count;
      a.fTauInfo.back().fwcount = a.count;
    }
  }
  if (const std::size_t rest = recordStream.size() % kAdapterFwRecordSize;
      a.error == TFwRecordError::ok && rest != 0) {
    a.error = TFwRecordError::cut;
    if (loguj)
      loguj(fmt::format("The firmware file was cut: it ends in {} bytes of a record after {} whole records",
                        rest, a.records));
  }
  a.fTauCount = static_cast<std::int32_t>(a.fTauInfo.size());
  return a;
}

RTAu TAdapterFwFile::GetTauInfo(int index) const {
  if (index < 1 || index > analysis.fTauCount) return {};
  return analysis.fTauInfo[static_cast<std::size_t>(index - 1)];
}

TAdapterFwFile AnalyzeAdapterFW(const std::filesystem::path& file, std::string_view passphrase,
                                const TOnMsg& loguj) {
  TAdapterFwFile out;
  const std::optional<std::string> plain = ReadAdapterFirmwareFile(file, passphrase);
  if (!plain) return out;
  out.analysis = AnalyzeAdapterFwStream(*plain, 0, 0, loguj);
  out.result = out.analysis.ok() ? kAdapterFwOk : kAdapterFwUnreadable;
  return out;
}

std::uint32_t AdapterImageWords(std::uint8_t hw) { return hw == kJxaHardware ? kJxaImageWords : 0; }

std::string AdapterImageGap(std::string_view recordStream, std::uint8_t hw, std::uint8_t fw) {
  const std::uint32_t words = AdapterImageWords(hw);
  if (words == 0) return fmt::format("no image size is known for hardware ${:02X}", hw);
  std::vector<bool> seen(words, false);
  std::uint32_t count = 0;
  for (std::size_t pos = 0; pos + kAdapterFwRecordSize <= recordStream.size(); pos += kAdapterFwRecordSize) {
    const TDecodedFwRecord d = DecodeAdapterFwRecord(recordStream.substr(pos, 16));
    if (d.error != TFwRecordError::ok) return "a record cannot be read";
    const TAdapterFwRecord& r = d.record;
    if (r.hw != hw || r.fw != fw || r.address == 0) continue;
    if (r.address >= words)
      return fmt::format("address ${:04X} lies beyond the {} words of hardware ${:02X}", r.address, words, hw);
    if (seen[r.address]) return fmt::format("address ${:04X} comes twice", r.address);
    seen[r.address] = true;
    ++count;
  }
  if (count + 1 == words) return {};
  std::uint32_t first = 1;
  while (first < words && seen[first]) ++first;
  return fmt::format("the image holds {} of {} words, the first missing at ${:04X}", count, words - 1, first);
}

int NewestAdapterFirmware(const TAdapterFwAnalysis& analysis, std::uint8_t hw) {
  int newest = -1;
  for (const RTAu& run : analysis.fTauInfo)
    if (run.hw == hw) newest = std::max(newest, int{run.fw});
  return newest;
}

TLoaderPacket AdapterLoaderPacket(std::uint8_t hw, std::uint16_t address, std::uint16_t word,
                                  std::uint8_t random) {
  auto swapNibbles = [](std::uint8_t b) { return static_cast<std::uint8_t>(b << 4 | b >> 4); };
  const auto aLo = static_cast<std::uint8_t>(address & 0xFF);
  const auto aHi = static_cast<std::uint8_t>(address >> 8);
  const auto wLo = static_cast<std::uint8_t>(word & 0xFF);
  const auto wHi = static_cast<std::uint8_t>(word >> 8);
  TLoaderPacket p{hw,
                  static_cast<std::uint8_t>(0xFF - aLo),
                  swapNibbles(aHi),
                  static_cast<std::uint8_t>(aLo + aHi + wLo + wHi),
                  swapNibbles(wHi),
                  static_cast<std::uint8_t>(0xFF - wLo),
                  random,
                  0};
  p[7] = OneWireCrc8(std::span(p.data(), 7));
  return p;
}

}  // namespace quern
