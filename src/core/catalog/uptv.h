#pragma once

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/catalog/services.h"

// Download links of the Iran catalogue point at short links ("/d/<content>/<quality>") on the
// site's download host. They are turned into the file address by asking the content-attachment
// API for the content's files; results (failures included) are kept for the life of the process.
namespace lumaro::catalog {

// One file listed for a content. Kinds 9 and 16 are video files.
struct UptvFile {
  std::string Path;
  long long Type = 0;
  long long Quality = 0;
};

// The content and quality numbers of a short link, as written, or nothing when the link is not
// one (it must begin with "http://" or "https://" and the download host exactly).
struct UptvLink {
  std::string contentId;
  std::string quality;
};
std::optional<UptvLink> matchUptvLink(const Services& ctx, std::string_view link);

// The files of the first attachment of an API answer. Errors: text that is not JSON of the
// answer's shape ("bad JSON"), or an answer without success or attachments (`noAttachments`).
struct UptvAnswer {
  bool noAttachments = false;
  std::vector<UptvFile> files;
};
Result<UptvAnswer> decodeUptvAnswer(std::string_view body);

// The video file for a wanted quality: an exact match of kind 9, then of kind 16, else the best
// lower quality above 0 (the first listed of equal ones). Empty when none qualifies.
std::string pickUptvFile(const std::vector<UptvFile>& files, long long wanted);

// Asks the API for a content's files and picks one; empty when nothing suitable was found.
std::string fetchUptvFile(Services& ctx, const std::string& contentId, const std::string& quality,
                          std::stop_token stop = {});

// The file address of a short link, or the link itself when it is no short link or cannot be
// resolved. Never fails.
std::string resolveUptvURL(Services& ctx, const std::string& link, std::stop_token stop = {});

}  // namespace lumaro::catalog
