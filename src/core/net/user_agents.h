#pragma once

namespace lumaro::net {

// Every page, cover, download and subtitle read presents a browser, as the sites expect.
inline constexpr const char* kBrowserUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/124.0 Safari/537.36";
// The update check names the program, so the update site can tell it from a browser.
inline constexpr const char* kUpdateUserAgent = "Mozilla/5.0 (Windows NT 10.0; Win64; x64) Lumaro";

}  // namespace lumaro::net
