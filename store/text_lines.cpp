#include "store/text_lines.h"

#include <algorithm>
#include <array>
#include <fstream>

namespace quern {

std::optional<std::string> ReadFileBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  // Read in large pieces into a string sized from the file: a byte-wise read of a data
  // file of a full memory costs time and, growing as it goes, half as much memory again.
  std::string bytes;
  std::error_code ec;
  if (const auto size = std::filesystem::file_size(file, ec); !ec) bytes.reserve(size);
  std::array<char, 1 << 16> chunk;
  while (in.read(chunk.data(), chunk.size()) || in.gcount() > 0) bytes.append(chunk.data(), in.gcount());
  if (in.bad()) return std::nullopt;
  return bytes;
}

std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t begin = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    lines.push_back(text.substr(begin, i - begin));
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    begin = i + 1;
  }
  if (begin < text.size()) lines.push_back(text.substr(begin));
  return lines;
}

bool ForEachLine(const std::filesystem::path& file, const std::function<void(std::string_view line)>& each,
                 std::size_t pieceSize) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  std::string piece(std::max<std::size_t>(pieceSize, 1), '\0');
  std::string carry;        // the start of a line cut by the end of a piece
  bool afterCr = false;     // the last piece ended in CR: a LF next belongs to it
  while (in.read(piece.data(), static_cast<std::streamsize>(piece.size())) || in.gcount() > 0) {
    std::string_view text(piece.data(), static_cast<std::size_t>(in.gcount()));
    if (afterCr && !text.empty() && text.front() == '\n') text.remove_prefix(1);
    afterCr = false;
    std::size_t begin = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] != '\r' && text[i] != '\n') continue;
      if (carry.empty()) {
        each(text.substr(begin, i - begin));
      } else {
        carry.append(text.substr(begin, i - begin));
        each(carry);
        carry.clear();
      }
      if (text[i] == '\r') {
        if (i + 1 < text.size()) {
          if (text[i + 1] == '\n') ++i;
        } else {
          afterCr = true;
        }
      }
      begin = i + 1;
    }
    carry.append(text.substr(begin));
  }
  if (in.bad()) return false;
  if (!carry.empty()) each(carry);
  return true;
}

}  // namespace quern
