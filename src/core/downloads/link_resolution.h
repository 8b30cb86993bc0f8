#pragma once

#include <stop_token>
#include <string>

#include "core/downloads/services.h"

namespace lumaro::downloads {

// The address a download link is fetched from. Short links of the UpTV host are resolved to
// their file here; every other link is its own address.
std::string resolveDownloadLink(Services& ctx, const std::string& link, std::stop_token stop);

}  // namespace lumaro::downloads
