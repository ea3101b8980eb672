// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/firmware_files.h"

#include <fmt/format.h>

#include "store/file_error.h"
#include "store/text_file.h"

namespace quern::sim {

std::vector<std::string> LoggerFirmwareLines(FirmwareVersion v, std::string_view remark, int dataLines) {
  std::vector<std::string> lines;
  const std::string version = fmt::format("{:02d}.{:02d}.{:02d}", v.hw, v.fw, v.sub);
  lines.push_back(fmt::format("%TUP*{};{}", version, remark));
  std::uint32_t state = static_cast<std::uint32_t>(v.hw * 10000 + v.fw * 100 + v.sub);
  for (int i = 0; i < dataLines; ++i) {
    const auto address = static_cast<std::uint16_t>(i * 16);
    std::string line = fmt::format(":10{:04X}00", address);
    unsigned sum = 0x10 + (address >> 8) + (address & 0xFF);
    for (int b = 0; b < 16; ++b) {
      state = state * 1103515245u + 12345u;
      const unsigned byte = (state >> 16) & 0xFF;
      sum += byte;
      line += fmt::format("{:02X}", byte);
    }
    line += fmt::format("{:02X}", (0x100 - (sum & 0xFF)) & 0xFF);
    lines.push_back(std::move(line));
  }
  lines.push_back("%!TUP*" + version);
  return lines;
}

void WriteLoggerFirmwareFile(const std::filesystem::path& file, FirmwareVersion version, std::string_view remark) {
  std::string text;
  for (const std::string& line : LoggerFirmwareLines(version, remark)) text += line + "\r\n";
  WriteFileReplace(file, text);
}

TAdapterFwImage SimAdapterImage(std::uint8_t version, int words) {
  TAdapterFwImage image;
  image.hw = kJxaHardware;
  image.fw = version;
  for (int i = 0; i < words; ++i) {
    const auto address = static_cast<std::uint16_t>(i);
    const auto word = static_cast<std::uint16_t>((version * 0x1F3Du + i * 0x9E37u) & 0x3FFF);
    image.words.push_back({address, word});
  }
  return image;
}

bool WriteSimAdapterFirmware(const std::filesystem::path& file, std::span<const std::uint8_t> versions,
                             std::string_view passphrase) {
  std::vector<TAdapterFwImage> images;
  for (const std::uint8_t v : versions) images.push_back(SimAdapterImage(v));
  return WriteAdapterFirmwareFile(file, images, passphrase);
}

std::vector<std::filesystem::path> WriteDemoFirmware(const std::filesystem::path& folder) {
  EnsureFolder(folder);
  std::vector<std::filesystem::path> written;
  for (const char* name : {"KVR.txt", "KVR3.txt", "KVR97.txt"}) {
    const std::string_view n = name;
    WriteLoggerFirmwareFile(folder / name, n == "KVR97.txt" ? kCurrentNbIotFirmware : kCurrentLoggerFirmware);
    written.push_back(folder / name);
  }
  const std::uint8_t versions[] = {0x25};
  if (WriteSimAdapterFirmware(folder / "quern.tau", versions)) written.push_back(folder / "quern.tau");
  return written;
}

}  // namespace quern::sim
