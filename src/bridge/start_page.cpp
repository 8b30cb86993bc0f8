#include "bridge/start_page.h"

#include <re2/re2.h>

#include <map>

namespace lumaro::bridge {

namespace {

// Each theme the stylesheet defines, with its background colour (empty when its rule sets
// none): the page stays the one place where themes are defined.
std::map<std::string, std::string> themeBackgrounds(std::string_view html) {
  static const RE2 rule(R"re(body\[data-theme="([a-z0-9-]+)"\]\s*\{([^}]*)\})re");
  static const RE2 background(R"re(--bg:\s*(#[0-9a-fA-F]{3,8})\b)re");
  std::map<std::string, std::string> backgrounds;
  re2::StringPiece input(html.data(), html.size());
  std::string name, block, colour;
  while (RE2::FindAndConsume(&input, rule, &name, &block)) {
    colour.clear();
    RE2::PartialMatch(block, background, &colour);
    backgrounds.emplace(name, colour);
  }
  return backgrounds;
}

// Replaces the first `from` in `html` by `to`; false when `from` is missing.
bool replaceOnce(std::string& html, std::string_view from, std::string_view to) {
  std::size_t at = html.find(from);
  if (at == std::string::npos) return false;
  html.replace(at, from.size(), to);
  return true;
}

}  // namespace

StartPage startPage(std::string_view html, const store::Config& config) {
  StartPage page{std::string(html), {}};
  std::map<std::string, std::string> backgrounds = themeBackgrounds(html);

  static const RE2 bodyTheme(R"re(<body data-theme="([a-z0-9-]+)">)re");
  std::string pageDefault;
  if (!RE2::PartialMatch(page.html, bodyTheme, &pageDefault)) return page;
  // Only a theme the stylesheet defines reaches the markup: the settings file is outside input.
  const std::string& theme = backgrounds.contains(config.theme) ? config.theme : pageDefault;
  replaceOnce(page.html, "<body data-theme=\"" + pageDefault + "\">",
              "<body data-theme=\"" + theme + "\">");
  if (auto it = backgrounds.find(theme); it != backgrounds.end()) page.background = it->second;

  if (config.language == "fa") {
    replaceOnce(page.html, R"(<html lang="en" dir="ltr">)", R"(<html lang="fa" dir="rtl">)");
  }
  return page;
}

}  // namespace lumaro::bridge
