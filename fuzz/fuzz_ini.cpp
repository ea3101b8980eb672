// SPDX-License-Identifier: GPL-3.0-or-later
// INI reader on arbitrary bytes: parse, every typed read, a write, the text round trip and
// every setting of the program read from them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "config/ini_file.h"
#include "config/ini_load.h"

using quern::config::TIniFile;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  TIniFile ini = TIniFile::FromBytes(bytes);

  // Section and key names come from the input too, so lookups hit what is there.
  std::string section = "OPTIONS", key = "FA";
  if (size > 2) {
    size_t cut = data[0] % size;
    size_t len = data[1] % 16;
    section = std::string(bytes.substr(cut, len));
    key = std::string(bytes.substr((cut + len) % size, data[2] % 16));
  }
  for (const std::string& s : {section, std::string("OPTIONS"), std::string("")}) {
    (void)ini.SectionExists(s);
    (void)ini.ValueExists(s, key);
    (void)ini.ReadString(s, key, "d");
    (void)ini.ReadInteger(s, key, 1);
    (void)ini.ReadBool(s, key, true);
    (void)ini.ReadFloat(s, key, 1.5);
    (void)ini.ReadSection(s);
  }
  (void)quern::config::ParseIniInteger(bytes);
  (void)quern::config::ParseIniFloat(bytes);

  std::string saved = ini.ToBytes();
  TIniFile again = TIniFile::FromBytes(saved);
  if (again.ToBytes() != saved) __builtin_trap();  // saving is stable

  ini.WriteString(section, key, bytes.substr(0, 64));
  if (ini.ReadString(section, key, "").size() > 64) __builtin_trap();
  ini.DeleteKey(section, key);
  ini.EraseSection(section);
  (void)ini.ToBytes();

  // Every setting read from the same bytes as a file.
  static const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("fuzz-ini-" + std::to_string(::getpid()) + ".ini");
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(size));
  quern::config::TIniLoad settings(path, "/nonexistent", 45658.0);
  (void)settings.Warnings();
  return 0;
}
