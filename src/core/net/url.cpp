/*
 * Parses addresses and proxy URLs through libcurl's URL parser, with hand-written escaping, query
 * lookup and dot-segment removal alongside it. Each parsing function builds a temporary CURLU
 * handle through parsed(), copies the parts it needs with urlPart(), and the unique_ptr deleter
 * frees the handle on every return path. Schemes are lower-cased and IPv6 hosts lose their
 * brackets before they are returned. Escaping writes upper-case hex, and unescaping rejects any
 * "%" not followed by two hex digits.
 */
#include "core/net/url.h"

#include <curl/curl.h>

#include <memory>
#include <vector>

#include "core/base/text.h"

namespace lumaro::net {

namespace {

// Lets URLHandle free the handle with curl_url_cleanup whenever it goes out of scope.
struct URLHandleDeleter {
  void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};
using URLHandle = std::unique_ptr<CURLU, URLHandleDeleter>;

// A parsed handle, or nothing when libcurl refuses the text.
URLHandle parsed(std::string_view url, unsigned int flags) {
  // Gives null when curl_url cannot allocate. The text is copied because curl_url_set needs a
  // NUL-terminated string, which a string_view does not promise.
  URLHandle handle(curl_url());
  if (!handle) return nullptr;
  std::string text(url);
  if (curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), flags) != CURLUE_OK) return nullptr;
  return handle;
}

// libcurl allocates each part it returns, so the text is copied and then freed with curl_free; a
// part the URL lacks, such as a port, comes back as an error and gives nothing.
std::optional<std::string> urlPart(CURLU* handle, CURLUPart part) {
  char* value = nullptr;
  if (curl_url_get(handle, part, &value, 0) != CURLUE_OK || value == nullptr) return std::nullopt;
  std::string out(value);
  curl_free(value);
  return out;
}

// "[::1]" gives "::1"; any host not wrapped in both brackets is returned unchanged.
std::string withoutBrackets(std::string host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  return host;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void appendEscaped(std::string& out, unsigned char byte) {
  static const char* digits = "0123456789ABCDEF";
  out += '%';
  // High nibble first, then low: byte 0x2F gives "%2F".
  out += digits[byte >> 4];
  out += digits[byte & 15];
}

std::optional<std::string> unescape(std::string_view text, bool plusIsSpace) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%') {
      // Both digits are bounds-checked, so "%4" at the end or "%zz" fails the whole decode instead
      // of passing the "%" through.
      int high = i + 1 < text.size() ? hexValue(text[i + 1]) : -1;
      int low = i + 2 < text.size() ? hexValue(text[i + 2]) : -1;
      if (high < 0 || low < 0) return std::nullopt;
      // For example "%41" gives 4*16+1 = 65, the byte "A"; i then skips the two digits.
      out += static_cast<char>(high * 16 + low);
      i += 2;
    } else if (c == '+' && plusIsSpace) {
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::optional<URLParts> urlParts(std::string_view url) {
  // CURLU_NON_SUPPORT_SCHEME lets schemes libcurl cannot fetch still parse, so callers such as
  // isWebAddress decide which schemes they accept.
  URLHandle handle = parsed(url, CURLU_NON_SUPPORT_SCHEME);
  if (!handle) return std::nullopt;
  auto scheme = urlPart(handle.get(), CURLUPART_SCHEME);
  auto host = urlPart(handle.get(), CURLUPART_HOST);
  if (!scheme || !host || host->empty()) return std::nullopt;
  return URLParts{base::asciiLower(*scheme), withoutBrackets(*host)};
}

bool isWebAddress(std::string_view url) {
  auto parts = urlParts(url);
  return parts && (parts->scheme == "http" || parts->scheme == "https");
}

std::optional<SplitURL> splitURL(std::string_view address) {
  // Written out with "://" only: libcurl would also take "http:/host" and "http:///host".
  auto separator = address.find("://");
  if (separator == std::string_view::npos || address.substr(separator + 3).starts_with('/')) {
    return std::nullopt;
  }
  URLHandle handle =
      parsed(address, CURLU_NON_SUPPORT_SCHEME | CURLU_PATH_AS_IS | CURLU_ALLOW_SPACE);
  if (!handle) return std::nullopt;
  auto scheme = urlPart(handle.get(), CURLUPART_SCHEME);
  auto host = urlPart(handle.get(), CURLUPART_HOST);
  auto path = urlPart(handle.get(), CURLUPART_PATH);
  if (!scheme || !host || host->empty() || !path) return std::nullopt;
  SplitURL url;
  url.scheme = base::asciiLower(*scheme);
  url.origin = url.scheme + "://" + *host;
  if (auto port = urlPart(handle.get(), CURLUPART_PORT)) url.origin += ":" + *port;
  url.path = std::move(*path);
  url.rawQuery = urlPart(handle.get(), CURLUPART_QUERY).value_or("");
  return url;
}

std::optional<ProxyURL> parseProxyURL(std::string_view value) {
  std::string text(base::trimBlanks(value));
  if (text.empty()) return std::nullopt;
  if (!base::contains(text, "://")) text = "http://" + text;
  URLHandle handle = parsed(text, CURLU_NON_SUPPORT_SCHEME);
  if (!handle) return std::nullopt;
  auto host = urlPart(handle.get(), CURLUPART_HOST);
  auto scheme = urlPart(handle.get(), CURLUPART_SCHEME);
  // The whole URL is taken back in the form libcurl writes it, and that becomes the text libcurl
  // is given and the reachability key.
  auto whole = urlPart(handle.get(), CURLUPART_URL);
  if (!host || host->empty() || !scheme || !whole) return std::nullopt;
  return ProxyURL{*whole, base::asciiLower(*scheme), withoutBrackets(*host),
                  urlPart(handle.get(), CURLUPART_PORT).value_or("")};
}

std::string queryEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // For example "a b&c" gives "a+b%26c".
    if (base::isAsciiAlnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += c;
    } else if (c == ' ') {
      out += '+';
    } else {
      appendEscaped(out, static_cast<unsigned char>(c));
    }
  }
  return out;
}

std::optional<std::string> queryUnescape(std::string_view text) {
  return unescape(text, true);
}

std::optional<std::string> pathUnescape(std::string_view text) {
  return unescape(text, false);
}

std::string pathEscape(std::string_view path) {
  // Unlike queryEscape, this set also keeps "/" and some delimiters, and a space becomes "%20": "a
  // b/c?d" gives "a%20b/c%3Fd".
  static constexpr std::string_view kept = "-_.~$&+,/:;=@";
  std::string out;
  out.reserve(path.size());
  for (char c : path) {
    if (base::isAsciiAlnum(c) || kept.find(c) != std::string_view::npos) {
      out += c;
    } else {
      appendEscaped(out, static_cast<unsigned char>(c));
    }
  }
  return out;
}

std::string queryValue(std::string_view rawQuery, std::string_view key) {
  while (!rawQuery.empty()) {
    auto amp = rawQuery.find('&');
    std::string_view pair = rawQuery.substr(0, amp);
    rawQuery = amp == std::string_view::npos ? std::string_view() : rawQuery.substr(amp + 1);
    // Empty pairs from "&&" and pairs holding ";" are skipped; a pair without "=" is a key with an
    // empty value.
    if (pair.empty() || pair.find(';') != std::string_view::npos) continue;
    auto equals = pair.find('=');
    auto name = queryUnescape(pair.substr(0, equals));
    // The name is compared after decoding, so "a%62=1" matches key "ab"; a name or value that
    // fails to decode moves the loop on to later pairs.
    if (!name || *name != key) continue;
    auto value = queryUnescape(equals == std::string_view::npos ? std::string_view()
                                                                : pair.substr(equals + 1));
    if (value) return *value;
  }
  return {};
}

std::string removeDotSegments(std::string_view path) {
  std::vector<std::string_view> kept;
  std::size_t start = 0;
  bool trailingSlash = false;
  // A path starting with "/" yields an empty first segment; ".." pops only while more than one
  // segment is kept, so that empty root segment is never removed: "/a/../b" keeps "", "a", drops
  // "a", adds "b" and gives "/b".
  while (start <= path.size()) {
    auto slash = path.find('/', start);
    std::string_view segment = path.substr(
        start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    bool last = slash == std::string_view::npos;
    if (segment == ".") {
      // A final "." or ".." leaves a trailing slash: "/a/b/.." keeps "", "a" and gives "/a/".
      trailingSlash = last;
    } else if (segment == "..") {
      if (kept.size() > 1) kept.pop_back();
      trailingSlash = last;
    } else {
      kept.push_back(segment);
      trailingSlash = false;
    }
    if (last) break;
    start = slash + 1;
  }
  std::string out;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i) out += '/';
    out += kept[i];
  }
  if (trailingSlash) out += '/';
  if (path.starts_with('/') && !out.starts_with('/')) out.insert(out.begin(), '/');
  return out;
}

// The part before the first colon must start with a letter and hold only letters, digits, "+", "-"
// and ".": "mailto:x" is true, "1a:b" and "./a:b" are false.
bool hasScheme(std::string_view reference) {
  auto colon = reference.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  if (!base::isAsciiLetter(reference[0])) return false;
  for (char c : reference.substr(0, colon)) {
    if (!base::isAsciiAlnum(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

}  // namespace lumaro::net
