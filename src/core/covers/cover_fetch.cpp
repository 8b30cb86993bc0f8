/*
 * Downloads a title's cover image into the covers folder and records it for favourites. An
 * existing file under the same name is reused without a fetch. Otherwise the body is collected in
 * memory by a sink that keeps the first kMaxCoverBytes, and it is then written to disk in one
 * atomic replace.
 */
#include <system_error>

#include "core/base/files.h"
#include "core/covers/covers.h"
#include "core/net/fetch.h"
#include "core/net/http_client.h"

namespace lumaro::covers {

namespace {

// Keeps at most 4 MiB of an image; a longer body is cut without an error.
class CoverSink final : public net::BodySink {
 public:
  bool onResponse(const net::Response& response) override { return response.status < 400; }
  bool onData(std::string_view bytes) override {
    // The substr caps each append at the room left, so a 5 MiB body keeps exactly 4194304 bytes;
    // false is returned once the cap is reached.
    bytes_.append(bytes.substr(0, kMaxCoverBytes - bytes_.size()));
    return bytes_.size() < kMaxCoverBytes;
  }
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

}  // namespace

std::string saveCoverOffline(Services& ctx, std::string_view titleId, std::string_view imageURL) {
  if (imageURL.empty()) return {};
  std::filesystem::path path = coversDir(ctx.files) / coverFileName(titleId, imageURL);
  std::error_code ec;
  // The name depends only on the id and the address's extension, so a different image at a new
  // address of the same type is not fetched again.
  if (std::filesystem::exists(path, ec)) return path.string();

  net::Request request;
  request.url = std::string(imageURL);
  request.headers = {{"User-Agent", net::kBrowserUserAgent}};
  CoverSink sink;
  net::Exchange exchange = ctx.http.get(request, sink);
  if (!exchange.ok() || !exchange.responded || exchange.response.status >= 400) return {};
  if (sink.bytes().empty()) return {};
  // Replaced atomically, so a reader never sees half a picture under the final name.
  if (!base::writeFileAtomic(path, sink.bytes(), base::AtLink::replace)) return {};
  return path.string();
}

void saveFavoriteCover(Services& ctx, const std::string& id, const std::string& imageURL) {
  std::string path = saveCoverOffline(ctx, id, imageURL);
  // A failed fetch or write leaves the favourites file unchanged.
  if (path.empty()) return;
  store::setFavoriteCover(ctx.favorites, id, path);
  store::saveFavorites(ctx.favorites, ctx.writers.favorites);
}

}  // namespace lumaro::covers
