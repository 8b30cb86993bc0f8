/*
 * Turns a title's cover into a file name and a data URI: coversDir makes the covers folder,
 * coverFileName builds a name from the id and image address, and coverDataURI reads a cover file,
 * Base64-encodes it with a media type taken from its ending and caches the result per path under
 * the cover-cache lock.
 */
#include "core/downloads/covers.h"

#include <system_error>

#include "core/app/app_context.h"
#include "core/store/store_file.h"

namespace lumaro::downloads {

namespace {

std::string asciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool endsWith(std::string_view text, std::string_view end) {
  return text.ends_with(end);
}

}  // namespace

std::filesystem::path coversDir(const app::AppContext& ctx) {
  std::filesystem::path dir = ctx.homeFile(".lumaro_covers");
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  return dir;
}

std::string coverFileName(std::string_view titleId, std::string_view imageURL) {
  std::string name = titleId.empty() ? std::string("cover") : std::string(titleId);
  for (char& c : name) {
    switch (c) {
      case '<':
      case '>':
      case ':':
      case '"':
      case '/':
      case '\\':
      case '|':
      case '?':
      case '*':
        c = '_';
        break;
      default:
        break;
    }
  }
  std::string lower = asciiLower(imageURL);
  // The extension is searched anywhere in the lowered address, so "a.PNG?w=300" still gives
  // ".png"; ".png" wins over ".webp" when both occur, and anything else becomes ".jpg".
  if (lower.find(".png") != std::string::npos) return name + ".png";
  if (lower.find(".webp") != std::string::npos) return name + ".webp";
  return name + ".jpg";
}

std::string_view coverMediaType(std::string_view path) {
  std::string lower = asciiLower(path);
  // Unlike the file name, the media type goes by the path's ending only.
  if (endsWith(lower, ".png")) return "image/png";
  if (endsWith(lower, ".webp")) return "image/webp";
  return "image/jpeg";
}

std::string base64Encode(std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Four characters per started group of three bytes: 4 input bytes reserve 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16 |
                 static_cast<unsigned char>(bytes[i + 1]) << 8 |
                 static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[v >> 18 & 63];
    out += kAlphabet[v >> 12 & 63];
    out += kAlphabet[v >> 6 & 63];
    out += kAlphabet[v & 63];
  }
  std::size_t rest = bytes.size() - i;
  // One left-over byte gives two characters and "==", two give three characters and "=".
  if (rest > 0) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kAlphabet[v >> 18 & 63];
    out += kAlphabet[v >> 12 & 63];
    out += rest == 2 ? kAlphabet[v >> 6 & 63] : '=';
    out += '=';
  }
  return out;
}

std::string coverDataURI(app::AppContext& ctx, const std::string& path) {
  if (path.empty()) return {};
  std::string cached = ctx.coverCache().with([&](const std::map<std::string, std::string>& cache) {
    auto it = cache.find(path);
    return it == cache.end() ? std::string() : it->second;
  });
  // A hit skips the disk; the cache lock is already released before the read below.
  if (!cached.empty()) return cached;
  // Read and encoded without the lock: two callers may both convert a file, the later store wins.
  auto bytes = store::readWholeFile(path);
  if (!bytes || bytes->empty()) return {};
  // Stored only after a successful, non-empty read, so an unreadable or empty file is tried again
  // on the next call.
  std::string uri = "data:" + std::string(coverMediaType(path)) + ";base64," + base64Encode(*bytes);
  ctx.coverCache().with(
      [&](std::map<std::string, std::string>& cache) { cache.insert_or_assign(path, uri); });
  return uri;
}

}  // namespace lumaro::downloads
