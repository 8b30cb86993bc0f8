#pragma once

#include <string>
#include <string_view>

// Titles made from the slugs of site addresses; the URL work itself is net/url.h.
namespace lumaro::catalog {

// "-" becomes a space and every letter that begins a word is upper-cased: a letter begins a
// word at the start or after a space or an ASCII character other than a letter, digit or "_".
std::string titleFromSlug(std::string_view slug);

// The last piece of an address after dropping one trailing "/".
std::string lastPathPiece(std::string_view address);

}  // namespace lumaro::catalog
