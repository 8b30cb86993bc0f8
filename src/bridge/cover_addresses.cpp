#include "bridge/cover_addresses.h"

#include "core/covers/covers.h"
#include "core/net/url.h"

namespace lumaro::bridge {

std::string coverAddress(const store::HomeFiles& files, const std::string& path) {
  std::string name = covers::coverNameOf(files, path);
  if (name.empty()) return {};
  // A name may hold "%", "#", "?" or spaces, which are escaped; it never holds a slash.
  return std::string(kCoverAddressPrefix) + net::pathEscape(name);
}

std::optional<platform::ServedFile> coverFileForRequest(const store::HomeFiles& files,
                                                        std::string_view rest) {
  // A query or fragment is not part of any name we hand out.
  if (rest.find_first_of("?#") != std::string_view::npos) return std::nullopt;
  std::optional<std::string> name = net::pathUnescape(rest);
  if (!name) return std::nullopt;
  std::optional<std::filesystem::path> file = covers::coverFileNamed(files, *name);
  if (!file) return std::nullopt;
  return platform::ServedFile{*file, std::string(covers::coverMediaType(file->string()))};
}

}  // namespace lumaro::bridge
