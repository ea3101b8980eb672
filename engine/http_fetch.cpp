// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/http_fetch.h"

#include <curl/curl.h>

#include <memory>

#include <fmt/format.h>

namespace quern {

namespace {

struct Transfer {
  std::string* body;
  std::size_t limit;
  bool tooLarge = false;
};

size_t CollectBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t bytes = size * count;
  if (t->body->size() + bytes > t->limit) {
    t->tooLarge = true;
    return 0;  // aborts the transfer
  }
  t->body->append(data, bytes);
  return bytes;
}

int Progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* cancel = static_cast<const std::atomic<bool>*>(user);
  return cancel != nullptr && cancel->load() ? 1 : 0;
}

}  // namespace

THttpResult HttpFetch(const std::string& url, const THttpOptions& options) {
  THttpResult out;
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) {
    out.error = "cannot start the transfer";
    return out;
  }
  if (!url.starts_with("https://") && !(options.allowPlainHttp && url.starts_with("http://"))) {
    out.error = "only https:// addresses are asked";
    return out;
  }
  Transfer t{&out.body, options.maxBytes};
  char errors[CURL_ERROR_SIZE] = {};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, options.allowPlainHttp ? "http,https" : "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!options.caFile.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, options.caFile.c_str());
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, options.connectTimeoutSeconds);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, options.timeoutSeconds);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errors);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, CollectBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, Progress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(options.cancel));
  const CURLcode rc = curl_easy_perform(c);
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &out.status);
  // Without a declared length a cut transfer looks like a whole one.
  curl_off_t declared = -1;
  curl_easy_getinfo(c, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &declared);
  if (t.tooLarge) {
    out.error = fmt::format("larger than {} bytes", options.maxBytes);
  } else if (rc != CURLE_OK) {
    out.error = errors[0] != 0 ? std::string(errors) : std::string(curl_easy_strerror(rc));
  } else if (out.status != 200) {
    out.error = fmt::format("the server answered {}", out.status);
  } else if (declared < 0) {
    out.error = "the server did not declare the length of the file";
  } else if (static_cast<std::size_t>(declared) != out.body.size()) {
    out.error = fmt::format("{} bytes came of the {} the server declared", out.body.size(), declared);
  } else {
    out.ok = true;
  }
  if (!out.ok) out.body.clear();
  return out;
}

}  // namespace quern
