#pragma once

#include <optional>
#include <string_view>

namespace lumaro::demo {

// The page templates of templates/, embedded at build time; looked up by file name
// ("f2m_listing.html"), nothing for a name that is not among them.
std::optional<std::string_view> embeddedTemplate(std::string_view name);

}  // namespace lumaro::demo
