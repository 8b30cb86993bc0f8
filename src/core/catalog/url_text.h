#pragma once

#include <optional>
#include <string>
#include <string_view>

// Small URL text operations the Iran and Anime readers need: query components, path escaping,
// the parts of an absolute address and titles made from slugs.
namespace lumaro::catalog {

// A query component: ASCII letters, digits and "-_.~" kept, space as "+", every other byte as
// "%" and two upper-case hex digits.
std::string queryEscape(std::string_view text);
// The reverse: "+" becomes a space and "%" with two hex digits that byte. Nothing when a "%"
// is not followed by two hex digits.
std::optional<std::string> queryUnescape(std::string_view text);
// "%" with two hex digits becomes that byte ("+" stays). Nothing for a broken escape.
std::optional<std::string> pathUnescape(std::string_view text);
// A decoded path written back in its escaped form: letters, digits, "-_.~$&+,/:;=@" kept,
// every other byte (space, "?", "%", "#", non-ASCII...) as "%XX".
std::string pathEscape(std::string_view path);

// An absolute address split into its parts; the fragment is dropped.
struct URLText {
  std::string scheme;     // lower-case
  std::string authority;  // host and port as written
  std::string path;       // as written (escaped), may be empty
  std::string rawQuery;   // text after "?", without it
};
// Nothing when there is no "scheme://authority", or the text holds control characters.
std::optional<URLText> parseURLText(std::string_view address);
// The first value of a query key, decoded; empty when absent. Pairs that do not decode are
// passed over.
std::string queryValue(std::string_view rawQuery, std::string_view key);
// "." and ".." segments of a path removed (".." never climbs above the root).
std::string removeDotSegments(std::string_view path);

// "-" becomes a space and every letter that begins a word is upper-cased: a letter begins a
// word at the start or after a space or an ASCII character other than a letter, digit or "_".
std::string titleFromSlug(std::string_view slug);

// The last piece of an address after dropping one trailing "/".
std::string lastPathPiece(std::string_view address);

}  // namespace lumaro::catalog
