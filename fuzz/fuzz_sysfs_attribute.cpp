// SPDX-License-Identifier: GPL-3.0-or-later
// A sysfs attribute's bytes as `adapters` reads them: the first line, then the text as a
// field of a ";"-separated line. Neither may let a line end or a ";" through unescaped.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "link/drive.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view raw(reinterpret_cast<const char*>(data), size);
  const std::string text = quern::AttributeText(raw);
  if (text.size() > quern::kAttributeLimit || text.find('\n') != std::string::npos) std::abort();
  const std::string field = quern::FieldText(text);
  for (std::size_t i = 0; i < field.size(); ++i) {
    const auto c = static_cast<unsigned char>(field[i]);
    if (c < 0x20 || c == 0x7F) std::abort();
    if (field[i] == '\\') {
      ++i;  // the escaped character
      continue;
    }
    if (field[i] == ';') std::abort();
  }
  return 0;
}
