// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quern::config {

// An INI file with the semantics of the Windows profile functions: section and key
// names match without regard to ASCII letter case, the first of duplicate sections or
// keys wins, a write replaces the value in place or appends the key at the end of its
// section (a new section goes at the end of the file), and every other line (comments,
// blank lines, unknown keys and sections) is kept byte for byte. Text is 8-bit; lines
// end in CR LF or LF when read and in CR LF when saved.
class TIniFile {
 public:
  TIniFile() = default;

  static TIniFile FromBytes(std::string_view bytes);
  // A missing file gives an empty INI; a file that exists but cannot be read throws
  // std::system_error.
  static TIniFile FromFile(const std::filesystem::path& path);

  std::string ToBytes() const;
  // Writes a temporary file in the same folder (creating the folder), then renames it
  // over `path`. An existing file keeps its permission bits; a new one is owner-only,
  // as it may hold the adapter firmware pass phrase. Throws std::system_error.
  void SaveToFile(const std::filesystem::path& path) const;

  bool SectionExists(std::string_view section) const;
  bool ValueExists(std::string_view section, std::string_view key) const;

  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view def) const;
  // Decimal or hexadecimal ("$1F", "0x1F") 32-bit integer; anything else gives `def`.
  int32_t ReadInteger(std::string_view section, std::string_view key, int32_t def) const;
  // A number: 0 is false, any other true; not a number gives `def`.
  bool ReadBool(std::string_view section, std::string_view key, bool def) const;
  // The decimal separator is "," when the value holds a comma, else "."; a missing,
  // empty or invalid value gives `def`.
  double ReadFloat(std::string_view section, std::string_view key, double def) const;

  void WriteString(std::string_view section, std::string_view key, std::string_view value);
  void WriteInteger(std::string_view section, std::string_view key, int32_t value);
  void WriteBool(std::string_view section, std::string_view key, bool value);
  void WriteFloat(std::string_view section, std::string_view key, double value);

  void EraseSection(std::string_view section);
  void DeleteKey(std::string_view section, std::string_view key);

  // The key names of a section in file order (first occurrence of each).
  std::vector<std::string> ReadSection(std::string_view section) const;

 private:
  struct Range {
    size_t header;  // index of the "[section]" line
    size_t end;     // one past the last line of the section
  };
  std::optional<Range> FindSection(std::string_view section) const;
  std::optional<size_t> FindKey(const Range& r, std::string_view key) const;
  std::optional<std::string_view> RawValue(std::string_view section, std::string_view key) const;

  std::vector<std::string> lines_;
};

// Delphi StrToInt rules: optional blanks, sign, "$"/"0x" hexadecimal prefix, digits,
// nothing after; 32-bit range (hexadecimal up to $FFFFFFFF, taken as signed).
std::optional<int32_t> ParseIniInteger(std::string_view text);

// A float written with "," or "." as its decimal separator (a comma wins when both
// appear), optional exponent; finite values only.
std::optional<double> ParseIniFloat(std::string_view text);

// The shortest text that reads back as exactly `value`, with "." as the separator.
std::string FormatIniFloat(double value);

}  // namespace quern::config
