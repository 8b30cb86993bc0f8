#pragma once

#include <optional>
#include <string>
#include <string_view>

// URL work in one place: splitting goes through libcurl's URL parser; escaping, query values
// and dot segments follow the rules the site readers need.
namespace lumaro::net {

// The scheme (lower-case) and host name (without port and brackets) of a URL.
struct URLParts {
  std::string scheme;
  std::string host;
};
std::optional<URLParts> urlParts(std::string_view url);

// Whether `url` is an http or https address with a host: the only kind handed to the user's
// browser, so no page can make the desktop open a local file or a network share.
bool isWebAddress(std::string_view url);

// An absolute address split for building addresses beside it; the fragment is dropped.
struct SplitURL {
  std::string scheme;    // lower-case
  std::string origin;    // scheme, "://", host and the port when one is written
  std::string path;      // as written (escaped, dot segments kept); "/" when empty
  std::string rawQuery;  // text after "?", without it
};
// Nothing for text that is no absolute address with a host, or that holds control characters.
// Spaces are taken as written, as site links carry them.
std::optional<SplitURL> splitURL(std::string_view address);

// A proxy address taken from the environment.
struct ProxyURL {
  std::string text;    // the whole URL as text: what libcurl is given and the reachability key
  std::string scheme;  // lower-case, e.g. "http"
  std::string host;    // host name, IPv6 addresses without brackets
  std::string port;    // empty when the URL names none
};
// Reads a proxy URL ("host:port" alone means an HTTP proxy). Nothing for an unusable value.
std::optional<ProxyURL> parseProxyURL(std::string_view value);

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
// The first value of a query key, decoded; empty when absent. Pairs that do not decode are
// passed over.
std::string queryValue(std::string_view rawQuery, std::string_view key);
// "." and ".." segments of a path removed (".." never climbs above the root).
std::string removeDotSegments(std::string_view path);
// Whether a reference starts with a scheme ("name:"), which a bare file name cannot.
bool hasScheme(std::string_view reference);

}  // namespace lumaro::net
