#pragma once

#include <optional>
#include <stop_token>
#include <string>

#include "core/base/error.h"
#include "core/html/document.h"
#include "core/net/http_client.h"
#include "core/net/user_agents.h"

namespace lumaro::net {

inline constexpr const char* kAcceptLanguage = "fa,en;q=0.8";
// A page read keeps at most this much body (12 MiB); the rest is cut without an error.
inline constexpr std::size_t kMaxPageBytes = 12'582'912;

// What a page read gives: the body read so far and, when something went wrong, the error.
// Both may be set: a body read failure returns the part read together with the error.
struct TextReply {
  std::string body;
  std::optional<Error> error;
  bool ok() const { return !error.has_value(); }
};

// One GET of `url` through the shared client (its 25-second limit covers the whole
// request). Status 400 and above gives the error "HTTP <status> for <url>" without reading the
// body. `stop` lets a task give up early; by default nothing but the limit ends the read.
TextReply fetchText(HttpClient& client, const std::string& url, std::stop_token stop = {});

// fetchText, then the text parsed as an HTML document. Any fetch error comes back unchanged.
Result<html::Document> fetchDoc(HttpClient& client, const std::string& url,
                                std::stop_token stop = {});

}  // namespace lumaro::net
