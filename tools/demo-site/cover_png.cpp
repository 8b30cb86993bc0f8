/*
 * Draws a poster picture that depends only on `key`: the key is hashed to a seed, whose bits
 * choose a hue and the place and size of a disc. Each pixel is a top-to-bottom colour gradient,
 * blended toward the disc colour inside the disc and darkened below a wavy hill line. The raw RGB
 * rows are deflated with zlib and wrapped in the PNG chunks IHDR, IDAT and IEND.
 */
#include "cover_png.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>

namespace lumaro::demo {

namespace {

// Writes the four bytes most significant first, as PNG lengths and sizes need; 240 becomes 00 00
// 00 F0.
void putBigEndian(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8)
    out += static_cast<char>((value >> shift) & 0xff);
}

// The length counts only the data, but the CRC-32 covers the type and the data, so both are joined
// once into `body` and the CRC is taken over exactly the appended bytes.
void putChunk(std::string& out, const char* type, const std::string& data) {
  putBigEndian(out, static_cast<std::uint32_t>(data.size()));
  std::string body = std::string(type, 4) + data;
  out += body;
  auto crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
  putBigEndian(out, static_cast<std::uint32_t>(crc));
}

struct Colour {
  double r, g, b;
};

// Converts hue in degrees, with saturation and value in 0..1, to RGB: h picks a 60-degree sector
// and x is its second component; hue 90 at full saturation and value gives h 1.5, x 0.5, so (0.5,
// 1, 0).
Colour fromHue(double hue, double saturation, double value) {
  double c = value * saturation;
  // fmod wraps the hue+40 and hue+180 callers back under 360, keeping h in [0, 6).
  double h = std::fmod(hue, 360.0) / 60.0;
  double x = c * (1 - std::fabs(std::fmod(h, 2.0) - 1));
  std::array<double, 3> rgb{};
  switch (static_cast<int>(h)) {
    case 0:
      rgb = {c, x, 0};
      break;
    case 1:
      rgb = {x, c, 0};
      break;
    case 2:
      rgb = {0, c, x};
      break;
    case 3:
      rgb = {0, x, c};
      break;
    case 4:
      rgb = {x, 0, c};
      break;
    default:
      rgb = {c, 0, x};
      break;
  }
  // Adding m to every channel makes the largest one equal `value`.
  double m = value - c;
  return {rgb[0] + m, rgb[1] + m, rgb[2] + m};
}

}  // namespace

std::string coverPNG(std::string_view key, int width, int height) {
  std::size_t seed = std::hash<std::string_view>{}(key);
  double hue = static_cast<double>(seed % 360);
  Colour top = fromHue(hue, 0.65, 0.85);
  Colour bottom = fromHue(hue + 40, 0.8, 0.18);
  Colour disc = fromHue(hue + 180, 0.45, 0.95);
  // Different seed bits place the disc centre at 0.30–0.69 of the width and 0.28–0.47 of the
  // height, with a radius of 0.18–0.29 of the width; for width 240 and (seed>>9)%40 = 10, cx is
  // 96.
  double cx = width * (0.3 + static_cast<double>((seed >> 9) % 40) / 100.0);
  double cy = height * (0.28 + static_cast<double>((seed >> 17) % 20) / 100.0);
  double radius = width * (0.18 + static_cast<double>((seed >> 23) % 12) / 100.0);

  std::string raw;
  // Each row is one filter byte plus three bytes per pixel: 240×360 gives 360 × 721 = 259560
  // bytes.
  raw.reserve(static_cast<std::size_t>(height) * (static_cast<std::size_t>(width) * 3 + 1));
  for (int y = 0; y < height; ++y) {
    raw += '\0';  // no filter on this row
    double t = static_cast<double>(y) / height;
    for (int x = 0; x < width; ++x) {
      Colour c{top.r + (bottom.r - top.r) * t, top.g + (bottom.g - top.g) * t,
               top.b + (bottom.b - top.b) * t};
      double d = std::hypot(x - cx, y - cy);
      if (d < radius) {
        // The blend rises from 0 at the rim to its cap of 0.85 over 3 pixels inward, which softens
        // the edge; 1.5 pixels inside gives 0.425.
        double edge = std::clamp((radius - d) / 3.0, 0.0, 1.0) * 0.85;
        c = {c.r + (disc.r - c.r) * edge, c.g + (disc.g - c.g) * edge, c.b + (disc.b - c.b) * edge};
      }
      // A band of hills across the lower third.
      double hill = height * 0.68 + std::sin(x * 0.045 + static_cast<double>(seed % 7)) * 14;
      if (y > hill) c = {c.r * 0.35, c.g * 0.35, c.b * 0.4};
      // Clamped before scaling, and the cast truncates, so 0.5 becomes 127.
      raw += static_cast<char>(std::clamp(c.r, 0.0, 1.0) * 255);
      raw += static_cast<char>(std::clamp(c.g, 0.0, 1.0) * 255);
      raw += static_cast<char>(std::clamp(c.b, 0.0, 1.0) * 255);
    }
  }

  // compressBound gives room for the worst case; compress2 then sets packedSize to the real
  // length, which the resize keeps.
  uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
  std::string packed(packedSize, '\0');
  compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize,
            reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()), 6);
  packed.resize(packedSize);

  std::string header;
  putBigEndian(header, static_cast<std::uint32_t>(width));
  putBigEndian(header, static_cast<std::uint32_t>(height));
  header += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB, no interlace

  std::string png("\x89PNG\r\n\x1a\n", 8);
  putChunk(png, "IHDR", header);
  putChunk(png, "IDAT", packed);
  putChunk(png, "IEND", {});
  return png;
}

}  // namespace lumaro::demo
