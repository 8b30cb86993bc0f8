#pragma once

#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/environment.h"
#include "core/base/error.h"

namespace lumaro::base {

// Scheme and host (no closing "/") of every outside endpoint. Built-in placeholders, each
// replaceable through the user's site-address file and, over that, an environment variable
// (the demo catalogue and the tests point them at loopback sites).
struct SiteBases {
  std::string f2mBase;
  std::string iranBase;
  std::string animeBase;
  std::string animeDirHost;
  std::string uptvDownloadHost;
  std::string attachmentApiBase;
  std::string updateSiteBase;

  static SiteBases defaults();
  static SiteBases fromEnvironment(const EnvLookup& getenv);
};

// What an address names: a web origin ("https://host", a port and a path may follow) or a
// host alone ("host" or "host:port"), which is matched inside download links.
enum class AddressKind { webOrigin, host };

// One site address: its key in the site-address file, the environment variable that overrides
// it, what it names and the field it fills.
struct SiteAddressField {
  std::string_view key;
  const char* envName;
  AddressKind kind;
  std::string_view description;
  std::string SiteBases::*field;
};
std::span<const SiteAddressField> siteAddressFields();

// `value` as an address of `kind`, without closing "/", or an error saying why it is refused:
// only http and https, a host of letters, digits, "." and "-" (or a bracketed IPv6 address), an
// optional port and a plain path; no user name, query, fragment, space or control character.
Result<std::string> checkSiteAddress(std::string_view value, AddressKind kind);

// The site-address file as read: the accepted addresses by key, and one note for each line that
// was not taken.
struct SiteAddressFile {
  std::map<std::string, std::string, std::less<>> addresses;
  std::vector<std::string> notes;
};

// Reads "key = address" lines; blank lines and lines starting with "#" are comments, a key
// without a value is unset. Unknown keys, lines without "=" and refused addresses are noted and
// passed over; a later line for the same key wins.
SiteAddressFile parseSiteAddressFile(std::string_view text);

// The file a user starts from: every key, commented out, with what it names.
std::string siteAddressTemplate();

// The addresses in force: the environment over the file over the placeholders.
SiteBases resolveSiteBases(const SiteAddressFile& file, const EnvLookup& getenv);

// Where the user sets the addresses: lumaro/sites.conf under $XDG_CONFIG_HOME (when absolute),
// else under ~/.config; empty without either.
std::filesystem::path siteAddressFilePath(const EnvLookup& getenv,
                                          const std::filesystem::path& home);

// A site-address file bigger than this is no hand-written file and is ignored whole.
inline constexpr std::size_t kMaxSiteAddressFileBytes = 64 * 1024;

// Reads the file at `path`; a missing or unreadable file gives no addresses and no notes.
SiteAddressFile loadSiteAddressFile(const std::filesystem::path& path);

// Writes the template to `path` (making its folder) when nothing is there yet: true when
// written, false when something already was. Never replaces or follows what exists.
Result<bool> writeSiteAddressTemplate(const std::filesystem::path& path);

// The keys whose address is still the built-in placeholder.
std::vector<std::string_view> placeholderKeys(const SiteBases& bases);

}  // namespace lumaro::base
