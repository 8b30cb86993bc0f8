/*
 * Builds Matroska test input by hand from EBML elements, each made of an ID, a variable-length
 * size and a payload, composed by plain string concatenation. Small helpers encode IDs, sizes and
 * unsigned integers. Larger ones nest these into the header, an unknown-size Segment opening,
 * track entries with optional language and content-encoding children, blocks and clusters. Callers
 * concatenate the pieces in file order, starting with start().
 */
#pragma once

#include <zlib.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

// Builds Matroska bytes by hand, for the shapes the muxing tools never write.
namespace lumaro::subtitles::ebml {

// Writes the ID big-endian without its leading zero bytes, so 0x4282 gives two bytes and
// 0x1A45DFA3 gives four; zero bytes after the first non-zero byte are kept.
inline std::string idBytes(std::uint32_t id) {
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    if (auto byte = static_cast<unsigned char>(id >> shift); byte != 0 || !out.empty())
      out += static_cast<char>(byte);
  }
  return out;
}

// A size in the shortest form that does not read as "unknown".
inline std::string sizeBytes(std::uint64_t size) {
  // Picks the fewest bytes whose 7 value bits per byte hold the size below the all-ones pattern.
  // For example, 5 fits one byte as 0x85, while 127 would read as unknown in one byte and becomes
  // 0x40 0x7F. The length stops at 8.
  int len = 1;
  while (len < 8 && size >= (std::uint64_t{1} << (7 * len)) - 1)
    ++len;
  std::string out;
  for (int k = len - 1; k >= 0; --k)
    out += static_cast<char>(size >> (8 * k));
  // Sets the length marker bit in the first byte: 0x80 for one byte, 0x40 for two, down to 0x01
  // for eight.
  out[0] = static_cast<char>(static_cast<unsigned char>(out[0]) | (0x80 >> (len - 1)));
  return out;
}

inline const std::string kUnknownSize = "\xFF";
// The eight-byte unknown size: marker 0x01, then seven all-ones bytes.
inline const std::string kUnknownSize8 = std::string("\x01") + std::string(7, '\xFF');

inline std::string element(std::uint32_t id, std::string_view payload) {
  return idBytes(id) + sizeBytes(payload.size()) + std::string(payload);
}

inline std::string unknownSizeElement(std::uint32_t id, std::string_view payload) {
  return idBytes(id) + kUnknownSize + std::string(payload);
}

// Big-endian with no leading zero bytes; the do-while keeps one zero byte for value 0, so 0x0102
// gives two bytes and 0 gives one.
inline std::string uintElement(std::uint32_t id, std::uint64_t value) {
  std::string bytes;
  do {
    bytes.insert(bytes.begin(), static_cast<char>(value & 0xFF));
    value >>= 8;
  } while (value != 0);
  return element(id, bytes);
}

inline std::string header() {
  return element(0x1A45DFA3, element(0x4282, "matroska"));
}

// The EBML header and the opening of a Segment of unknown size.
inline std::string start() {
  // With its size left unknown, the Segment has no stated end, so everything appended after it
  // falls inside it.
  return header() + unknownSizeElement(0x18538067, "");
}

inline std::string info(std::uint64_t timestampScale) {
  return element(0x1549A966, uintElement(0x2AD7B1, timestampScale));
}

struct Track {
  std::uint64_t number;
  std::uint64_t type;
  std::string codec;
  std::string name;
  std::string language;  // empty: none
  std::string bcp47;     // empty: none
  // When set, this swaps the order of the two language elements in the entry.
  bool bcp47First = false;
  std::string encodings;  // a ContentEncodings element, or empty
};

inline std::string trackEntry(const Track& t) {
  std::string body =
      uintElement(0xD7, t.number) + uintElement(0x83, t.type) + element(0x86, t.codec);
  if (!t.name.empty()) body += element(0x536E, t.name);
  std::string legacy = t.language.empty() ? "" : element(0x22B59C, t.language);
  std::string modern = t.bcp47.empty() ? "" : element(0x22B59D, t.bcp47);
  // Either language element is left out when its string is empty, and the encodings follow both.
  body += t.bcp47First ? modern + legacy : legacy + modern;
  return element(0xAE, body + t.encodings);
}

// One ContentEncoding: a compression (type 0) with its algorithm and settings, or an encryption
// (type 1, or any other type) with an encryption element in place of the compression.
struct Encoding {
  std::uint64_t order = 0;
  std::uint64_t scope = 1;
  std::uint64_t type = 0;
  std::uint64_t algorithm = 0;
  std::string settings;
};

inline std::string contentEncodings(std::initializer_list<Encoding> encodings) {
  std::string body;
  for (const Encoding& e : encodings) {
    std::string compression = uintElement(0x4254, e.algorithm);
    if (!e.settings.empty()) compression += element(0x4255, e.settings);
    // Type 0 wraps the algorithm and any settings; every other type writes the encryption element
    // and drops the algorithm and the settings.
    std::string how = e.type == 0 ? element(0x5034, compression)
                                  : element(0x5035, uintElement(0x47E1, 5) /* AES */);
    body += element(0x6240, uintElement(0x5031, e.order) + uintElement(0x5032, e.scope) +
                                uintElement(0x5033, e.type) + how);
  }
  return element(0x6D80, body);
}

inline const Encoding kZlib{};
// Algorithm 3 with the given bytes as its settings; order lets it sit alongside another encoding.
inline Encoding stripped(std::string_view header, std::uint64_t order = 0) {
  return Encoding{order, 1, 0, 3, std::string(header)};
}

// `text` as a zlib stream.
inline std::string zlibCompressed(std::string_view text) {
  // compressBound gives room for the worst case; compress2 lowers size to the bytes written, and
  // resize trims the rest.
  uLongf size = compressBound(text.size());
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &size,
            reinterpret_cast<const Bytef*>(text.data()), text.size(), Z_BEST_COMPRESSION);
  out.resize(size);
  return out;
}

inline std::string blockBody(std::uint64_t track, std::int16_t relative, unsigned char flags,
                             std::string_view payload) {
  // Layout: the track number in size-style form, the signed relative timestamp as two big-endian
  // bytes (-1 gives 0xFF 0xFF), then the flags and the payload.
  std::string out;
  out += static_cast<char>(0x80 | track);  // tracks below 127 in one byte
  out += static_cast<char>(static_cast<std::uint16_t>(relative) >> 8);
  out += static_cast<char>(relative & 0xFF);
  out += static_cast<char>(flags);
  out += payload;
  return out;
}

inline std::string simpleBlock(std::uint64_t track, std::int16_t relative, std::string_view payload,
                               unsigned char flags = 0x80) {
  return element(0xA3, blockBody(track, relative, flags, payload));
}

inline std::string blockGroup(std::uint64_t track, std::int16_t relative, std::string_view payload,
                              std::uint64_t duration) {
  // A block group carries its block with flags 0, followed by a duration element.
  return element(
      0xA0, element(0xA1, blockBody(track, relative, 0, payload)) + uintElement(0x9B, duration));
}

inline std::string cluster(std::uint64_t timestamp, std::string_view children) {
  return element(0x1F43B675, uintElement(0xE7, timestamp) + std::string(children));
}

}  // namespace lumaro::subtitles::ebml
