#pragma once

// The content the kill test's saver writes for one generation, and the checks that a file on
// disk holds one whole generation. Shared by the saver and the test so both agree.

#include <charconv>
#include <string>
#include <string_view>

#include "core/app/app_context.h"
#include "core/json/json.h"

namespace lumaro::test {

// Entries per file vary with the generation, so a torn file cannot pass as a whole one; each
// entry is padded so a file takes several writes' worth of bytes.
inline std::size_t historyCount(long long generation) {
  return 1 + generation % 23;
}
inline std::size_t favoritesCount(long long generation) {
  return 1 + generation % 17;
}
inline std::string entryText(long long generation, std::size_t index) {
  return "gen-" + std::to_string(generation) + "-" + std::to_string(index) + "-" +
         std::string(700, static_cast<char>('a' + generation % 26));
}

// The generation a settings record carries in its theme ("gen-N"), 0 when none.
inline long long generationOfTheme(std::string_view theme) {
  long long generation = 0;
  if (theme.starts_with("gen-")) {
    std::from_chars(theme.data() + 4, theme.data() + theme.size(), generation);
  }
  return generation;
}
inline long long generationOf(const store::Config& config) {
  return generationOfTheme(config.theme);
}

inline void fillGeneration(app::AppContext& ctx, long long generation) {
  const std::string tag = std::to_string(generation);
  ctx.store().with([&](store::StoreState& state) {
    state.config.theme = "gen-" + tag;
    state.config.language = "lang-" + tag;
    state.config.downloadDrive = (ctx.home() / ("drive-" + tag)).string();
    state.config.animeMode = generation % 2 == 0;
    state.config.iranMode = generation % 3 == 0;
    state.history.items.clear();
    for (std::size_t i = 0; i < historyCount(generation); ++i) {
      store::HistoryItem item;
      item.ID = "h" + tag + "-" + std::to_string(i);
      item.Title = entryText(generation, i);
      item.Filepath = ctx.home().string();  // a file that exists, so loading keeps the entry
      item.Date = "2024-01-02 03:04:05";
      state.history.append(std::move(item));
    }
  });
  ctx.favorites().with([&](std::vector<store::FavoriteItem>& list) {
    list.clear();
    for (std::size_t i = 0; i < favoritesCount(generation); ++i) {
      store::FavoriteItem item;
      item.ID = "f" + tag + "-" + std::to_string(i);
      item.Title = entryText(generation, i);
      item.AddedAt = generation;
      list.push_back(std::move(item));
    }
  });
}

}  // namespace lumaro::test
