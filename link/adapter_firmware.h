// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The enciphered adapter firmware file ("fw/quern.tau") and its record stream.
//
// File: 8 bytes salt, 8 bytes CBC vector, then the cipher text of the record stream.
// Key: HAVAL-256/5 of the salt followed by the pass phrase, all 32 bytes, as a Blowfish
// key. Record stream: records of 18 bytes, sixteen hexadecimal characters and CR LF,
// each decoding to 8 bytes: hardware, version, reserved, address (high byte first),
// word (high byte first) and a 1-Wire CRC-8 over bytes 0, 6, 5, 4, 3, 2, 1. An image is
// a run of records with the same hardware and version; address 0 is never sent.
//
// Both directions live here: the program reads these files, and the simulator and the
// tests write them.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "link/link_types.h"

namespace quern {

inline constexpr std::string_view kDefaultFirmwarePassphrase = "qwhtzkmrvbnxlcpdgjysfeuaoi";
// The adapter hardware the program looks for in firmware files.
inline constexpr std::uint8_t kJxaHardware = 0xD1;
// Adapters of that hardware below this version must be updated before use.
inline constexpr std::uint8_t kJxaMinFirmware = 0x25;
// Program words of that hardware: a whole image has a record for every address below.
inline constexpr std::uint32_t kJxaImageWords = 96;
// AnalyzeAdapterFW results.
inline constexpr int kAdapterFwOk = 0;
inline constexpr int kAdapterFwUnreadable = 238;

inline constexpr std::size_t kAdapterFwHeaderSize = 16;  // salt and vector
inline constexpr std::size_t kAdapterFwRecordSize = 18;  // 16 hex digits and CR LF

using TFwSalt = std::array<std::uint8_t, 8>;
using TFwVector = std::array<std::uint8_t, 8>;
using TFwKey = std::array<std::uint8_t, 32>;

// ---- Records ----

// One decoded record: a program word of one image.
struct TAdapterFwRecord {
  std::uint8_t hw = 0;
  std::uint8_t fw = 0;
  std::uint8_t reserved = 0;
  std::uint16_t address = 0;  // 0: a record that is not sent
  std::uint16_t word = 0;
  friend bool operator==(const TAdapterFwRecord&, const TAdapterFwRecord&) = default;
};

// `cut`: the stream ends in a fragment of a record, so the file lost its end.
enum class TFwRecordError : std::uint8_t { ok, notHex, wrongCrc, cut };

struct TDecodedFwRecord {
  TFwRecordError error = TFwRecordError::ok;
  TAdapterFwRecord record;
};

// The 8 record bytes with their check byte.
std::array<std::uint8_t, 8> EncodeAdapterFwRecord(const TAdapterFwRecord& r);
// The 18-byte record text (upper-case hexadecimal, CR LF).
std::string AdapterFwRecordText(const TAdapterFwRecord& r);
// Decodes the first 16 characters of `text` (hex of either case) and checks the CRC.
TDecodedFwRecord DecodeAdapterFwRecord(std::string_view text);

// ---- Images and files (writer side) ----

struct TAdapterFwWord {
  std::uint16_t address = 0;
  std::uint16_t word = 0;
};

// One firmware image: the program words of one (hardware, version) pair, in send order.
struct TAdapterFwImage {
  std::uint8_t hw = kJxaHardware;
  std::uint8_t fw = 0;
  std::vector<TAdapterFwWord> words;
};

// The record stream of the images, one after the other.
std::string AdapterFwRecordStream(std::span<const TAdapterFwImage> images);

// The cipher key of a file with this salt.
TFwKey AdapterFwKey(const TFwSalt& salt, std::string_view passphrase);

// The file bytes for a record stream (any plain text; its length need not be a multiple
// of 8).
std::vector<std::uint8_t> EncipherAdapterFirmware(std::string_view recordStream,
                                                  std::string_view passphrase,
                                                  const TFwSalt& salt, const TFwVector& iv);
std::vector<std::uint8_t> EncipherAdapterFirmware(std::span<const TAdapterFwImage> images,
                                                  std::string_view passphrase,
                                                  const TFwSalt& salt, const TFwVector& iv);

// Writes an enciphered file of the images with a fresh random salt and vector, through a
// temporary file renamed into place. False (and `error` set) when it cannot be written.
bool WriteAdapterFirmwareFile(const std::filesystem::path& file,
                              std::span<const TAdapterFwImage> images,
                              std::string_view passphrase = kDefaultFirmwarePassphrase,
                              std::string* error = nullptr);

// ---- Reader side ----

// The plain record stream of the file bytes; nullopt when shorter than the 16-byte head.
// A wrong pass phrase gives garbage, which the analysis then refuses.
std::optional<std::string> DecipherAdapterFirmware(std::span<const std::uint8_t> file,
                                                   std::string_view passphrase);
// Reads and deciphers a file; nullopt when it is missing, unreadable or too short.
std::optional<std::string> ReadAdapterFirmwareFile(const std::filesystem::path& file,
                                                   std::string_view passphrase);

// What an analysis of a record stream found.
struct TAdapterFwAnalysis {
  // One entry per run of equal (hardware, version) pairs, in file order. Every run is
  // kept: a file with many images must not hide its newest one.
  std::vector<RTAu> fTauInfo;
  std::int32_t fTauCount = 0;  // number of runs
  std::int32_t count = 0;      // records of the requested pair
  std::int32_t records = 0;    // good records read
  TFwRecordError error = TFwRecordError::ok;  // the record that stopped the analysis
  // Records in each run, parallel to fTauInfo.
  std::vector<std::int32_t> runRecords;
  bool ok() const { return error == TFwRecordError::ok; }
};

// Reads every full record until the first bad one, which is reported through `loguj`
// ("Cannot convert to HEXA from encrypted stream", "Wrong CRC.") and ends the analysis.
// A stream that ends in a fragment shorter than a record was cut (a file short by even
// one byte) and is refused too: its last image is incomplete. `hw`, `fw` is the
// requested pair.
TAdapterFwAnalysis AnalyzeAdapterFwStream(std::string_view recordStream, std::uint8_t hw,
                                          std::uint8_t fw, const TOnMsg& loguj = {});

// The outcome of AnalyzeAdapterFW on a file.
struct TAdapterFwFile {
  int result = kAdapterFwUnreadable;  // kAdapterFwOk or kAdapterFwUnreadable
  TAdapterFwAnalysis analysis;
  // 1-based, as GetTauInfo; an empty entry outside 1..fTauCount.
  RTAu GetTauInfo(int index) const;
  std::int32_t TauCount() const { return analysis.fTauCount; }
};

// Deciphers and analyses a file for the pair (0, 0). A file that cannot be read or is
// shorter than its head gives kAdapterFwUnreadable, and so does one with a bad record
// (a wrong pass phrase, a damaged file) or a cut end: its runs up to that point are
// still listed, but nothing of it may be trusted or flashed.
TAdapterFwFile AnalyzeAdapterFW(const std::filesystem::path& file, std::string_view passphrase,
                                const TOnMsg& loguj = {});

// The program words of an adapter hardware (0: a hardware the program does not know).
std::uint32_t AdapterImageWords(std::uint8_t hw);
// Why the image (hw, fw) of a record stream is not whole, or empty when it is: it must
// carry every address from 1 to the last word of the hardware exactly once (address 0
// is never sent), so a file cut after a whole record is still known to be short.
std::string AdapterImageGap(std::string_view recordStream, std::uint8_t hw, std::uint8_t fw);

// Highest firmware version among the runs of `hw`, or -1 when there is none.
int NewestAdapterFirmware(const TAdapterFwAnalysis& analysis, std::uint8_t hw = kJxaHardware);

// ---- Loader ----

using TLoaderPacket = std::array<std::uint8_t, 8>;

// The 8 raw bytes that carry one program word to the adapter's loader. `random` is a
// random byte when flashing.
TLoaderPacket AdapterLoaderPacket(std::uint8_t hw, std::uint16_t address, std::uint16_t word,
                                  std::uint8_t random = 0xF0);

}  // namespace quern
