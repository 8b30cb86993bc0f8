#include "core/catalog/url_text.h"

#include <vector>

namespace lumaro::catalog {

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool isAsciiAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

void appendEscaped(std::string& out, unsigned char byte) {
  static const char* digits = "0123456789ABCDEF";
  out += '%';
  out += digits[byte >> 4];
  out += digits[byte & 15];
}

std::optional<std::string> unescape(std::string_view text, bool plusIsSpace) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%') {
      int high = i + 1 < text.size() ? hexValue(text[i + 1]) : -1;
      int low = i + 2 < text.size() ? hexValue(text[i + 2]) : -1;
      if (high < 0 || low < 0) return std::nullopt;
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

std::string queryEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (isAsciiAlnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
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
  static constexpr std::string_view kept = "-_.~$&+,/:;=@";
  std::string out;
  out.reserve(path.size());
  for (char c : path) {
    if (isAsciiAlnum(c) || kept.find(c) != std::string_view::npos) {
      out += c;
    } else {
      appendEscaped(out, static_cast<unsigned char>(c));
    }
  }
  return out;
}

std::optional<URLText> parseURLText(std::string_view address) {
  for (char c : address) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return std::nullopt;
  }
  auto hash = address.find('#');
  if (hash != std::string_view::npos) address = address.substr(0, hash);
  auto colon = address.find("://");
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  std::string_view scheme = address.substr(0, colon);
  if (!((scheme[0] >= 'a' && scheme[0] <= 'z') || (scheme[0] >= 'A' && scheme[0] <= 'Z'))) {
    return std::nullopt;
  }
  for (char c : scheme) {
    if (!isAsciiAlnum(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
  }
  URLText url;
  for (char c : scheme)
    url.scheme += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  std::string_view rest = address.substr(colon + 3);
  auto question = rest.find('?');
  if (question != std::string_view::npos) {
    url.rawQuery = std::string(rest.substr(question + 1));
    rest = rest.substr(0, question);
  }
  auto slash = rest.find('/');
  url.authority = std::string(rest.substr(0, slash));
  if (slash != std::string_view::npos) url.path = std::string(rest.substr(slash));
  if (url.authority.empty()) return std::nullopt;
  return url;
}

std::string queryValue(std::string_view rawQuery, std::string_view key) {
  while (!rawQuery.empty()) {
    auto amp = rawQuery.find('&');
    std::string_view pair = rawQuery.substr(0, amp);
    rawQuery = amp == std::string_view::npos ? std::string_view() : rawQuery.substr(amp + 1);
    if (pair.empty() || pair.find(';') != std::string_view::npos) continue;
    auto equals = pair.find('=');
    auto name = queryUnescape(pair.substr(0, equals));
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
  while (start <= path.size()) {
    auto slash = path.find('/', start);
    std::string_view segment = path.substr(
        start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    bool last = slash == std::string_view::npos;
    if (segment == ".") {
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

std::string titleFromSlug(std::string_view slug) {
  std::string out;
  out.reserve(slug.size());
  bool wordStart = true;
  for (char raw : slug) {
    char c = raw == '-' ? ' ' : raw;
    auto byte = static_cast<unsigned char>(c);
    if (wordStart && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    out += c;
    if (byte >= 0x80) {
      wordStart = false;  // letters and marks of other scripts continue a word
    } else {
      wordStart = !(isAsciiAlnum(c) || c == '_');
    }
  }
  return out;
}

std::string lastPathPiece(std::string_view address) {
  if (address.ends_with('/')) address.remove_suffix(1);
  auto slash = address.rfind('/');
  return std::string(slash == std::string_view::npos ? address : address.substr(slash + 1));
}

}  // namespace lumaro::catalog
