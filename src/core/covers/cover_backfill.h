#pragma once

#include <string>
#include <string_view>

#include "core/covers/covers.h"

namespace lumaro::covers {

// The key a title's cover is matched by: its letters, digits, "_", "-" and single spaces.
std::string coverTitleKey(std::string_view title);

// A history title without what the file naming added (quality, kind, "[lumaro]", episode
// codes), lower-cased, for matching against a title key.
std::string cleanedHistoryTitle(std::string_view historyTitle);

// Whether a history entry's title belongs to the title whose lower-cased key is given.
bool historyTitleMatches(std::string_view historyTitle, std::string_view lowerKey);

// Gives history entries without a cover the cover of a title just read from its site, when
// their titles match; writes the history file and logs "Cover backfilled for <key>" when any
// entry got it. The store lock is never held during the image fetch.
void backfillCovers(Services& ctx, const std::string& titleId, std::string_view title,
                    const std::string& imageURL);

}  // namespace lumaro::covers
