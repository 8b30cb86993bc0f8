#include "bridge/script_literal.h"

#include <cstdint>
#include <cstdio>

namespace lumaro::bridge {

namespace {

// Length of the valid UTF-8 sequence at the start of `s`, or 0 when it is invalid.
std::size_t validSequenceLength(std::string_view s) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char lead = byte(0);
  std::size_t length;
  std::uint32_t min;
  if (lead < 0x80) return 1;
  // Leads 0xC0 and 0xC1 fall to the reject branch because they could only start overlong two-byte
  // forms.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, min = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, min = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, min = 0x10000;
  } else {
    return 0;
  }
  if (s.size() < length) return 0;
  // The lead keeps its low 7 minus length bits: for lead 0xE4 with length 3, 0x7F >> 3 is 0x0F,
  // which leaves 0x4.
  std::uint32_t code = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte(i) & 0x3F);
  }
  // Rejects overlong forms (below min), values above U+10FFFF that lead 0xF4 can reach, and
  // surrogates.
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

}  // namespace

void appendJsonStringBody(std::string& out, std::string_view text) {
  // Room for the escapes too: JSON text carries two quotes per key, and growing a large buffer
  // copies it whole.
  out.reserve(out.size() + text.size() + text.size() / 4 + 2);
  while (!text.empty()) {
    std::size_t length = validSequenceLength(text);
    if (length == 0) {
      // Only one byte is dropped, so valid text right after a bad byte is kept whole.
      out += "\\ufffd";
      text.remove_prefix(1);
      continue;
    }
    std::string_view unit = text.substr(0, length);
    text.remove_prefix(length);
    if (unit == "\xE2\x80\xA8") {
      out += "\\u2028";
    } else if (unit == "\xE2\x80\xA9") {
      out += "\\u2029";
    } else if (length > 1) {
      out += unit;
    } else {
      char c = unit[0];
      switch (c) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        default:
          if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned char>(c));
            out += escaped;
          } else {
            out.push_back(c);
          }
      }
    }
  }
}

std::string jsonStringLiteral(std::string_view text) {
  std::string out;
  out.push_back('"');
  appendJsonStringBody(out, text);
  out.push_back('"');
  return out;
}

std::string deliveryScript(std::string_view requestId, std::string_view jsonText) {
  return "window.__deliver(" + jsonStringLiteral(requestId) + "," + jsonStringLiteral(jsonText) +
         ");";
}

std::string pushScript(std::string_view jsonText) {
  return "window.__subsUpdate && window.__subsUpdate(" + jsonStringLiteral(jsonText) + ");";
}

std::string noticeScript(std::string_view jsonText) {
  return "window.__notice && window.__notice(" + jsonStringLiteral(jsonText) + ");";
}

}  // namespace lumaro::bridge
