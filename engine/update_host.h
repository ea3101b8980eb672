// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Which update host may be asked, and how: over HTTPS with certificate checks, or over
// plain HTTP only for a private host that the settings name as such.
#include <string>
#include <string_view>

namespace quern {

struct TUpdateHostUse {
  bool ok = false;
  bool plainHttp = false;  // asked without encryption: the caller warns every time
  std::string message;     // why not, or the warning
};

// `host` comes from the setting `key`; `privateHost` from PrivateUpdateHost, which must
// name the very same host for an http:// one to be asked.
TUpdateHostUse CheckUpdateHost(std::string_view host, std::string_view privateHost, std::string_view key);

}  // namespace quern
