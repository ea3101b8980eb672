// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quern {

// The lines of the current download's data file, kept as the file's bytes (each line
// followed by CR LF) so that saving is one write and adding a line allocates nothing
// per line.
class TDataLines {
 public:
  // Builds a line in place: Open(), append to the returned buffer, Close().
  std::string& Open() {
    starts_.push_back(bytes_.size());
    return bytes_;
  }
  void Close() { bytes_ += "\r\n"; }

  void Add(std::string_view line) {
    Open().append(line);
    Close();
  }
  void Clear() {
    bytes_.clear();
    starts_.clear();
  }
  void Reserve(std::size_t lines, std::size_t bytesPerLine = 48) {
    starts_.reserve(lines);
    bytes_.reserve(lines * bytesPerLine);
  }

  std::size_t Count() const { return starts_.size(); }
  bool Empty() const { return starts_.empty(); }
  std::string_view Line(std::size_t i) const {
    std::size_t begin = starts_.at(i);
    std::size_t end = i + 1 < starts_.size() ? starts_[i + 1] : bytes_.size();
    return std::string_view(bytes_).substr(begin, end - begin - 2);
  }
  // Every line with its CR LF: the content of the data file.
  std::string_view Bytes() const { return bytes_; }

 private:
  std::string bytes_;
  std::vector<std::size_t> starts_;
};

}  // namespace quern
