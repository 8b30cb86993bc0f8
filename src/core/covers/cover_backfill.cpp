/*
 * Fills in the missing covers of history entries from a title just read from its site. The title
 * is reduced to a key, and each history title is compared with it, both as written and with
 * quality words and episode codes removed. The store lock is taken twice, once to collect the ids
 * that match and once to write the cover path, with the image fetch in between. The second pass
 * therefore skips entries that got a cover in the meantime.
 */
#include "core/covers/cover_backfill.h"

#include <re2/re2.h>

#include <vector>

#include "core/base/text.h"
#include "core/covers/covers.h"
#include "core/store/history.h"

namespace lumaro::covers {

namespace {

// Compiled once on first use through patterns(); the function-local static makes that first
// initialisation thread-safe.
struct BackfillPatterns {
  RE2 notKeyCharacter{R"([^\p{L}\p{N}_\s\-])"};
  RE2 episodeCode{R"((?i)(S(\d{1,2})E(\d{1,3})))"};
  RE2 episodeWord{R"((?i)\bep ?\d{1,3}\b)"};
};

const BackfillPatterns& patterns() {
  static const BackfillPatterns compiled;
  return compiled;
}

// Built anew rather than replaced in place: g++ 12 at -O3 warns falsely (-Wrestrict) about
// std::string::replace here.
void replaceAll(std::string& text, std::string_view what, std::string_view with) {
  std::string replaced;
  std::size_t from = 0;
  // The search resumes after each match, so replacing "aa" in "aaa" with "b" gives "ba".
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, from)) {
    replaced.append(text, from, at - from);
    replaced += with;
    from = at + what.size();
  }
  replaced.append(text, from);
  text = std::move(replaced);
}

}  // namespace

std::string coverTitleKey(std::string_view title) {
  std::string key(title);
  // Drops every character that is not a letter, digit, underscore, whitespace or hyphen, so "Dune:
  // Part Two" gives "Dune Part Two".
  RE2::GlobalReplace(&key, patterns().notKeyCharacter, "");
  return base::collapseWhiteSpace(key);
}

std::string cleanedHistoryTitle(std::string_view historyTitle) {
  std::string cleaned = base::asciiLower(historyTitle);
  replaceAll(cleaned, "[lumaro]", "");
  // Each word is replaced by a space rather than removed, so the words on either side stay apart;
  // " sub " is tried before a trailing " sub".
  for (std::string_view word :
       {"2160p", "1080p", "720p", "480p", " hd ", "dubbed", " sub ", " sub"}) {
    replaceAll(cleaned, word, " ");
  }
  RE2::GlobalReplace(&cleaned, patterns().episodeCode, " ");
  RE2::GlobalReplace(&cleaned, patterns().episodeWord, " ");
  return base::collapseWhiteSpace(cleaned);
}

bool historyTitleMatches(std::string_view historyTitle, std::string_view lowerKey) {
  std::string plain = base::asciiLower(historyTitle);
  if (base::contains(plain, lowerKey)) return true;
  std::string cleaned = cleanedHistoryTitle(historyTitle);
  // Requiring more than three characters keeps a short cleaned title or key, such as "it", from
  // matching almost everything by containment.
  if (cleaned.size() > 3 && base::contains(lowerKey, cleaned)) return true;
  return lowerKey.size() > 3 && base::contains(cleaned, lowerKey);
}

void backfillCovers(Services& ctx, const std::string& titleId, std::string_view title,
                    const std::string& imageURL) {
  if (imageURL.empty()) return;
  std::string key = coverTitleKey(title);
  // A title made only of dropped characters gives an empty key, which every history title would
  // contain.
  if (key.empty()) return;
  std::string lowerKey = base::asciiLower(key);

  std::vector<std::string> matched;  // ids of the entries to fill
  ctx.store.with([&](const store::StoreState& state) {
    for (const store::HistoryItem& entry : state.history.items) {
      if (entry.Cover.empty() && historyTitleMatches(entry.Title, lowerKey)) {
        matched.push_back(entry.ID);
      }
    }
  });
  // Nothing is fetched when no entry needs the cover.
  if (matched.empty()) return;

  std::string path = saveCoverOffline(ctx, titleId, imageURL);
  if (path.empty()) return;

  // Entries removed or given a cover while the image was fetched are left alone.
  ctx.store.with([&](store::StoreState& state) {
    for (store::HistoryItem& entry : state.history.items) {
      if (!entry.Cover.empty()) continue;
      for (const std::string& id : matched) {
        if (entry.ID == id) {
          entry.Cover = path;
          break;
        }
      }
    }
  });
  store::saveHistory(ctx.store, ctx.writers.history);
  ctx.log.logMsg("Cover backfilled for " + key);
}

}  // namespace lumaro::covers
