#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/store/home_files.h"
#include "platform/host.h"

namespace lumaro::bridge {

// Covers reach the page by address, never inline: the window serves the covers folder under
// this prefix of the page's own address, and the command-line driver prints the same addresses.
inline constexpr std::string_view kCoverAddressPrefix = "app://lumaro/covers/";

// The address of a cover file; empty for an empty path or a file outside the covers folder.
std::string coverAddress(const store::HomeFiles& files, const std::string& path);

// The file a request for `rest` (what follows the prefix, still escaped) is answered with:
// one regular file directly in the covers folder, or nothing.
std::optional<platform::ServedFile> coverFileForRequest(const store::HomeFiles& files,
                                                        std::string_view rest);

}  // namespace lumaro::bridge
