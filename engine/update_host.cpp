// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/update_host.h"

#include <fmt/format.h>

namespace quern {

namespace {

std::string_view WithoutTrailingSlashes(std::string_view s) {
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return s;
}

}  // namespace

TUpdateHostUse CheckUpdateHost(std::string_view host, std::string_view privateHost, std::string_view key) {
  TUpdateHostUse out;
  if (host.empty()) {
    out.message = fmt::format("No update host is set ({} in quern.ini)", key);
  } else if (host.starts_with("https://")) {
    out.ok = true;
  } else if (host.starts_with("http://") && WithoutTrailingSlashes(host) == WithoutTrailingSlashes(privateHost)) {
    out.ok = true;
    out.plainHttp = true;
    out.message = fmt::format("Warning: the private update host {} is asked over plain HTTP, without encryption or "
                              "certificate check (PrivateUpdateHost in quern.ini)",
                              host);
  } else {
    out.message = fmt::format("The update host {} ({} in quern.ini) is refused: only https:// is asked, or an "
                              "http:// host that PrivateUpdateHost names",
                              host, key);
  }
  return out;
}

}  // namespace quern
