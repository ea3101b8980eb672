// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One HTTPS GET into memory over libcurl: certificates checked, no redirects, a size
// limit, the whole body of the length the server declared, and a cancel flag that ends a
// transfer early. Plain HTTP only when the caller allows it (a private update host).
#include <atomic>
#include <cstddef>
#include <string>

namespace quern {

struct THttpOptions {
  std::size_t maxBytes = 4 * 1024 * 1024;
  long connectTimeoutSeconds = 10;
  long timeoutSeconds = 60;
  std::string caFile;                        // extra trust anchors (a private update host)
  bool allowPlainHttp = false;               // http:// too (a private update host)
  const std::atomic<bool>* cancel = nullptr; // set: the transfer ends
};

struct THttpResult {
  bool ok = false;  // status 200, the whole declared length and within the limit
  long status = 0;
  std::string body;
  std::string error;  // why not, for the user
};

THttpResult HttpFetch(const std::string& url, const THttpOptions& options = {});

// HTTP GET of url; true with the body when the server answered 200.
inline bool HttpGet(const std::string& url, std::string& body, const THttpOptions& options = {}) {
  THttpResult r = HttpFetch(url, options);
  body = std::move(r.body);
  return r.ok;
}

}  // namespace quern
