// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/file_kind.h"

#include <system_error>

namespace quern {

std::string NotARegularFile(const std::filesystem::path& file) {
  std::error_code ec;
  const std::filesystem::file_status st = std::filesystem::status(file, ec);
  switch (st.type()) {
    case std::filesystem::file_type::regular: return {};
    case std::filesystem::file_type::directory: return "is a folder, not a file";
    case std::filesystem::file_type::not_found: return "no such file";
    case std::filesystem::file_type::none: return ec ? ec.message() : "cannot be looked at";
    default: return "is not a regular file (a device, pipe or socket)";
  }
}

}  // namespace quern
