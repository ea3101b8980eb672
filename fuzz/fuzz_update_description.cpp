// SPDX-License-Identifier: GPL-3.0-or-later
// The update description comes from a server: parsing it and comparing its version with
// any other must take any bytes, and only an https address may come out of it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/update_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quern;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const TUpdateDescription d = ParseUpdateDescription(text);
  if (!d.url.empty() && (!d.url.starts_with("https://") || d.url.find_first_of("\"<> \r\n") != std::string::npos))
    __builtin_trap();
  // Versions of any length compare both ways alike, and equal to themselves.
  const std::string_view half = text.substr(0, size / 2), rest = text.substr(size / 2);
  if (CompareVersions(half, rest) != -CompareVersions(rest, half) || CompareVersions(d.version, d.version) != 0)
    __builtin_trap();
  return 0;
}
