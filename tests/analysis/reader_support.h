// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "store/text_lines.h"

namespace quern::test {

// A fresh folder per test, removed afterwards.
class ReaderDir : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir = std::filesystem::temp_directory_path() /
          (std::string("quern_reader_") + info->test_suite_name() + "_" + info->name() + "_" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  std::filesystem::path WriteLines(const std::string& name, const std::vector<std::string>& lines) const {
    std::string bytes;
    for (const auto& l : lines) bytes += l + "\r\n";
    std::ofstream(dir / name, std::ios::binary) << bytes;
    return dir / name;
  }
  static std::vector<std::string> ReadLines(const std::filesystem::path& file) {
    const auto bytes = ReadFileBytes(file);
    std::vector<std::string> out;
    if (!bytes) return out;
    for (auto l : SplitLines(*bytes)) out.emplace_back(l);
    return out;
  }

  std::filesystem::path dir;
};

// n data lines in the default format, 15 minutes apart from 2024-03-13 00:00.
inline std::vector<std::string> DefaultLines(int n, int mvs = 202) {
  std::vector<std::string> lines;
  for (int i = 0; i < n; ++i) {
    const int day = 13 + i / 96, minutes = (i % 96) * 15;
    char buf[128];
    std::snprintf(buf, sizeof buf, "%d;2024.03.%02d %02d:%02d;4;2%d.5;24.75;-0.0625;%d;%d;0;", i, day, minutes / 60,
                  minutes % 60, i % 10, 400 + i % 7, mvs);
    lines.emplace_back(buf);
  }
  return lines;
}

}  // namespace quern::test
