#pragma once

#include <string>
#include <string_view>

#include "core/store/settings.h"

namespace lumaro::bridge {

// The page as the window first shows it. The chosen theme and language are written into its
// markup before it loads, so its first frame already wears them and no other theme flashes
// while the page starts.
struct StartPage {
  std::string html;
  // The chosen theme's background colour as the page's stylesheet gives it ("#0a1f2e"), for the
  // window to show before the page has painted; empty when the stylesheet names none.
  std::string background;
};

// `html` is the embedded page; a theme the page does not define keeps the page's own default.
StartPage startPage(std::string_view html, const store::Config& config);

}  // namespace lumaro::bridge
