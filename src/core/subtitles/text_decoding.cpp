#include "core/subtitles/text_decoding.h"

#include <array>
#include <cstdint>
#include <optional>

namespace lumaro::subtitles {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// The characters of bytes 0x80 to 0xFF in the Windows-1256 code page; every byte is defined.
constexpr std::array<char16_t, 128> kWindows1256High = {
    0x20AC, 0x067E, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 0x80
    0x02C6, 0x2030, 0x0679, 0x2039, 0x0152, 0x0686, 0x0698, 0x0688,  // 0x88
    0x06AF, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 0x90
    0x06A9, 0x2122, 0x0691, 0x203A, 0x0153, 0x200C, 0x200D, 0x06BA,  // 0x98
    0x00A0, 0x060C, 0x00A2, 0x00A3, 0x00A4, 0x00A5, 0x00A6, 0x00A7,  // 0xA0
    0x00A8, 0x00A9, 0x06BE, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF,  // 0xA8
    0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x00B6, 0x00B7,  // 0xB0
    0x00B8, 0x00B9, 0x061B, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x061F,  // 0xB8
    0x06C1, 0x0621, 0x0622, 0x0623, 0x0624, 0x0625, 0x0626, 0x0627,  // 0xC0
    0x0628, 0x0629, 0x062A, 0x062B, 0x062C, 0x062D, 0x062E, 0x062F,  // 0xC8
    0x0630, 0x0631, 0x0632, 0x0633, 0x0634, 0x0635, 0x0636, 0x00D7,  // 0xD0
    0x0637, 0x0638, 0x0639, 0x063A, 0x0640, 0x0641, 0x0642, 0x0643,  // 0xD8
    0x00E0, 0x0644, 0x00E2, 0x0645, 0x0646, 0x0647, 0x0648, 0x00E7,  // 0xE0
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x0649, 0x064A, 0x00EE, 0x00EF,  // 0xE8
    0x064B, 0x064C, 0x064D, 0x064E, 0x00F4, 0x064F, 0x0650, 0x00F7,  // 0xF0
    0x0651, 0x00F9, 0x0652, 0x00FB, 0x00FC, 0x200E, 0x200F, 0x06D2,  // 0xF8
};

bool startsWith(std::string_view bytes, std::initializer_list<unsigned char> prefix) {
  if (bytes.size() < prefix.size()) return false;
  std::size_t i = 0;
  for (unsigned char b : prefix) {
    if (static_cast<unsigned char>(bytes[i++]) != b) return false;
  }
  return true;
}

// Zero bytes at the odd positions 1, 3, ... 399: plain text in UTF-16 little-endian has one at
// nearly every odd position, an 8-bit code page almost none.
int zerosAtOddPositions(std::string_view bytes) {
  int zeros = 0;
  for (std::size_t i = 1; i < bytes.size() && i < 400; i += 2) {
    if (bytes[i] == '\0') ++zeros;
  }
  return zeros;
}

// UTF-16 without a byte-order mark. Text that is mostly ASCII has a zero byte in nearly every
// other position, and all-ASCII UTF-16 is even valid UTF-8, so this is asked before UTF-8; a
// real UTF-8 or code-page subtitle file holds no zero bytes at all.
std::optional<bool> byteOrderOfUnmarkedUTF16(std::string_view bytes) {
  std::string_view sample = bytes.substr(0, 400);
  std::size_t pairs = sample.size() / 2;
  std::size_t zerosEven = 0, zerosOdd = 0;
  for (std::size_t i = 0; i < pairs * 2; ++i) {
    if (sample[i] == '\0') ++(i % 2 == 0 ? zerosEven : zerosOdd);
  }
  if (zerosOdd * 4 > pairs && zerosEven * 8 <= zerosOdd) return true;
  if (zerosEven * 4 > pairs && zerosOdd * 8 <= zerosEven) return false;
  return std::nullopt;
}

}  // namespace

std::string decodeUTF16(std::string_view bytes, bool littleEndian) {
  const std::size_t units = bytes.size() / 2;  // a trailing odd byte is dropped
  auto unitAt = [&](std::size_t k) -> char16_t {
    auto a = static_cast<unsigned char>(bytes[2 * k]);
    auto b = static_cast<unsigned char>(bytes[2 * k + 1]);
    return static_cast<char16_t>(littleEndian ? (b << 8 | a) : (a << 8 | b));
  };
  std::string out;
  out.reserve(units * 2);
  for (std::size_t k = 0; k < units; ++k) {
    char16_t u = unitAt(k);
    if (u >= 0xD800 && u <= 0xDBFF && k + 1 < units) {
      char16_t low = unitAt(k + 1);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        appendUTF8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(low) - 0xDC00));
        ++k;
        continue;
      }
    }
    appendUTF8(out, (u >= 0xD800 && u <= 0xDFFF) ? kReplacement : char32_t(u));
  }
  return out;
}

std::string decodeWindows1256(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char c : bytes) {
    auto b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      out += c;
    } else {
      appendUTF8(out, kWindows1256High[b - 0x80]);
    }
  }
  return out;
}

std::string decodeSubtitleBytes(std::string_view bytes) {
  if (startsWith(bytes, {0xEF, 0xBB, 0xBF})) return std::string(bytes.substr(3));
  if (startsWith(bytes, {0xFF, 0xFE})) return decodeUTF16(bytes.substr(2), true);
  if (startsWith(bytes, {0xFE, 0xFF})) return decodeUTF16(bytes.substr(2), false);
  if (auto littleEndian = byteOrderOfUnmarkedUTF16(bytes)) return decodeUTF16(bytes, *littleEndian);
  if (isValidUTF8(bytes)) return std::string(bytes);
  if (zerosAtOddPositions(bytes) <= 50) return decodeWindows1256(bytes);
  return decodeUTF16(bytes, true);
}

}  // namespace lumaro::subtitles
