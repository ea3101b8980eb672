// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Helpers for the tests that run the built quern-cli.
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/process.h"

namespace quern::test {

inline std::string Cli() { return std::string(QUERN_BIN_DIR) + "/quern-cli"; }

struct SavedLine {
  std::string path;
  std::size_t lines = 0;
  bool partial = false;
};

// The files a command announced, in order: "saved <path> <lines> lines [partial]".
inline std::vector<SavedLine> SavedLines(const std::string& out) {
  std::vector<SavedLine> files;
  static const std::regex line(R"(saved (\S+) (\d+) lines( partial)?)");
  for (auto it = std::sregex_iterator(out.begin(), out.end(), line); it != std::sregex_iterator(); ++it)
    files.push_back({(*it)[1], std::stoul((*it)[2]), (*it)[3].matched});
  return files;
}

// Only the data files among them.
inline std::vector<SavedLine> SavedDataFiles(const std::string& out) {
  std::vector<SavedLine> data;
  for (const SavedLine& f : SavedLines(out))
    if (std::filesystem::path(f.path).filename().string().starts_with("data_")) data.push_back(f);
  return data;
}

inline void WriteText(const std::filesystem::path& file, const std::string& text) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

}  // namespace quern::test
