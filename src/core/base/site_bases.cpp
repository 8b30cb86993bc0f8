/*
 * Validates and resolves the addresses of the catalogue and update sites. Each address is a
 * SiteBases member described by one row of siteAddressFields, which ties its file key, environment
 * variable, kind and description together. Parsing, the template, resolution and placeholderKeys
 * all walk those rows. Values start from defaults(), then valid lines of the sites file override
 * them, then environment variables do. The file is read with a size cap and is written only as a
 * new template when none exists.
 */
#include "core/base/site_bases.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>

#include "core/base/files.h"
#include "core/base/text.h"

namespace lumaro::base {

namespace {

// Values longer than this are refused before any other check.
constexpr std::size_t kMaxAddressLength = 2048;

// Only ASCII letters, digits, dots and hyphens, so underscores and non-ASCII letters in a host are
// refused.
bool isHostCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '-';
}

bool isPathCharacter(char c) {
  return isHostCharacter(c) || c == '/' || c == '_' || c == '~';
}

// "host", "host:port" or "[v6]:port": true when the authority is well-formed.
bool isAuthority(std::string_view authority) {
  // Host and port start as the whole authority with no port; the branches below narrow them.
  std::string_view host = authority;
  std::string_view port;
  // In the bracketed form, the inside must be non-empty and hold only hex digits, ':' or '.'.
  // After ']' there may be nothing, or ':' with a port. "[::1]:8080" passes; "[]", "[::1]x" and
  // "[::1]:" fail.
  if (authority.starts_with('[')) {
    std::size_t close = authority.find(']');
    if (close == std::string_view::npos || close == 1) return false;
    for (char c : authority.substr(1, close - 1)) {
      bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
      if (!hex && c != ':' && c != '.') return false;
    }
    std::string_view rest = authority.substr(close + 1);
    if (!rest.empty() && !rest.starts_with(':')) return false;
    host = {};
    port = rest.empty() ? rest : rest.substr(1);
    if (!rest.empty() && port.empty()) return false;
  } else if (std::size_t colon = authority.find(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
    if (port.empty()) return false;
  }
  if (!authority.starts_with('[')) {
    // Bracketed hosts were checked above. A plain host must be non-empty and must not begin with
    // '.' or '-'.
    if (host.empty() || host.starts_with('.') || host.starts_with('-')) return false;
    for (char c : host)
      if (!isHostCharacter(c)) return false;
  }
  // The port must be digits only, fully consumed, from 1 to 65535: "0", "65536" and "80x" fail. A
  // number too large for unsigned fails through from_chars's error.
  if (!port.empty()) {
    unsigned number = 0;
    auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), number);
    if (ec != std::errc() || end != port.data() + port.size() || number == 0 || number > 65535)
      return false;
  }
  return true;
}

}  // namespace

// These are the values that placeholderKeys compares against.
SiteBases SiteBases::defaults() {
  return SiteBases{
      .f2mBase = "https://www.f2m.example",
      .iranBase = "https://www.uptv.example",
      .animeBase = "https://anime.example",
      .animeDirHost = "https://dl.anime.example",
      .uptvDownloadHost = "dl.uptv.example",
      .attachmentApiBase = "https://api.uptv.example",
      .updateSiteBase = "https://lumaro.example",
  };
}

SiteBases SiteBases::fromEnvironment(const EnvLookup& getenv) {
  return resolveSiteBases({}, getenv);
}

// A function-local static, so the returned span stays valid for the whole program. The row order
// fixes the order of the template's entries and of the placeholderKeys result.
std::span<const SiteAddressField> siteAddressFields() {
  using enum AddressKind;
  static const SiteAddressField fields[] = {
      {"f2m_base", "LUMARO_F2M_BASE", webOrigin, "the F2M catalogue site", &SiteBases::f2mBase},
      {"iran_base", "LUMARO_IRAN_BASE", webOrigin, "the Iran catalogue site", &SiteBases::iranBase},
      {"anime_base", "LUMARO_ANIME_BASE", webOrigin, "the Anime catalogue site",
       &SiteBases::animeBase},
      {"anime_dir_host", "LUMARO_ANIME_DIR_HOST", webOrigin,
       "the file host whose folder listings hold the Anime catalogue's videos",
       &SiteBases::animeDirHost},
      {"uptv_download_host", "LUMARO_UPTV_DOWNLOAD_HOST", host,
       "the host name (alone, no http://) of the Iran catalogue's short download links",
       &SiteBases::uptvDownloadHost},
      {"attachment_api_base", "LUMARO_ATTACHMENT_API_BASE", webOrigin,
       "the service that turns the Iran catalogue's short links into file addresses",
       &SiteBases::attachmentApiBase},
      {"update_site_base", "LUMARO_UPDATE_SITE_BASE", webOrigin,
       "the site that announces new versions of Lumaro", &SiteBases::updateSiteBase},
  };
  return fields;
}

Result<std::string> checkSiteAddress(std::string_view value, AddressKind kind) {
  if (value.size() > kMaxAddressLength) return fail("longer than an address can be");
  std::string_view rest = value;
  std::string scheme;
  if (kind == AddressKind::webOrigin) {
    std::size_t separator = rest.find("://");
    if (separator == std::string_view::npos) return fail("not an http:// or https:// address");
    scheme = asciiLower(rest.substr(0, separator));
    if (scheme != "http" && scheme != "https") return fail("not an http:// or https:// address");
    rest.remove_prefix(separator + 3);
  }
  while (rest.ends_with('/'))
    rest.remove_suffix(1);
  std::size_t pathStart = rest.find('/');
  std::string_view authority = rest.substr(0, pathStart);
  std::string_view path = pathStart == std::string_view::npos ? "" : rest.substr(pathStart);
  if (kind == AddressKind::host && !path.empty()) return fail("a host name alone is expected");
  if (!isAuthority(authority)) return fail("not a host name with an optional port");
  // A path may hold only host characters plus '/', '_' and '~', so queries, fragments, percent
  // escapes and colons are refused.
  for (char c : path)
    if (!isPathCharacter(c)) return fail("the path holds characters an address may not");
  std::string address;
  if (kind == AddressKind::webOrigin) {
    address = scheme;
    address += "://";
  }
  address += rest;
  return address;
}

// A later valid line for a key replaces an earlier one. Blank and '#' lines are skipped but still
// counted, so notes give the line numbers an editor shows.
SiteAddressFile parseSiteAddressFile(std::string_view text) {
  SiteAddressFile file;
  text = skipByteOrderMark(text);
  int number = 0;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = trimBlanks(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    ++number;
    if (line.empty() || line.starts_with('#')) continue;
    std::string where = "line ";
    where += std::to_string(number);
    std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) {
      file.notes.push_back(where + " ignored: no \"key = address\"");
      continue;
    }
    std::string_view key = trimBlanks(line.substr(0, equals));
    std::string_view value = trimBlanks(line.substr(equals + 1));
    const SiteAddressField* field = nullptr;
    for (const SiteAddressField& candidate : siteAddressFields())
      if (candidate.key == key) field = &candidate;
    if (field == nullptr) {
      std::string note = where + " ignored: unknown key \"";
      // The unknown key is cut to 64 bytes, so a long stray line yields a short note.
      note += cutToBytes(key, 64);
      note += '"';
      file.notes.push_back(std::move(note));
      continue;
    }
    // An empty value, as every entry of the written template has, leaves the key unset without a
    // note.
    if (value.empty()) continue;
    auto address = checkSiteAddress(value, field->kind);
    if (!address) {
      std::string note = where + ": ";
      note += key;
      note += " refused: ";
      note += address.error().message;
      file.notes.push_back(std::move(note));
      continue;
    }
    file.addresses.insert_or_assign(std::string(key), std::move(*address));
  }
  return file;
}

// Each field appears as a commented-out "key =" line under its description and variable, so the
// template as written sets nothing.
std::string siteAddressTemplate() {
  std::string text =
      "# Lumaro: the addresses of the catalogue sites.\n"
      "#\n"
      "# Lumaro comes with no site addresses: a catalogue stays empty until its address is set\n"
      "# here. Sites change their addresses often; when one moves, change its line and start\n"
      "# Lumaro again.\n"
      "#\n"
      "# Write one \"key = address\" per line, without the \"#\" in front. An address is http://\n"
      "# or https:// and a host name (a port and a path may follow), for example\n"
      "#   f2m_base = https://www.example.org\n"
      "# An environment variable (LUMARO_F2M_BASE and so on) wins over this file. Lumaro writes\n"
      "# this file only when it is missing and never changes it.\n";
  for (const SiteAddressField& field : siteAddressFields()) {
    text += "\n# ";
    text += field.description;
    text += " (";
    text += field.envName;
    text += ")\n# ";
    text += field.key;
    text += " =\n";
  }
  return text;
}

// For each field, the default comes first, then the file's checked address, then a non-empty
// environment value.
SiteBases resolveSiteBases(const SiteAddressFile& file, const EnvLookup& getenv) {
  SiteBases bases = SiteBases::defaults();
  for (const SiteAddressField& field : siteAddressFields()) {
    if (auto it = file.addresses.find(field.key); it != file.addresses.end())
      bases.*field.field = it->second;
    // The environment value does not pass through checkSiteAddress; only trailing slashes are
    // removed, and a value of slashes alone keeps the earlier address.
    if (auto value = getenv(field.envName)) {
      // A closing "/" would double up when paths are appended.
      while (!value->empty() && value->back() == '/')
        value->pop_back();
      if (!value->empty()) bases.*field.field = *value;
    }
  }
  return bases;
}

// Empty when xdgBaseFolder finds no config folder; otherwise the file is "lumaro/sites.conf" under
// that folder.
std::filesystem::path siteAddressFilePath(const EnvLookup& getenv,
                                          const std::filesystem::path& home) {
  std::filesystem::path config = xdgBaseFolder(getenv, "XDG_CONFIG_HOME", home, ".config");
  if (config.empty()) return {};
  return config / "lumaro" / "sites.conf";
}

// Reads one byte past the limit, so a file of exactly the limit is accepted and a larger one is
// detected without reading it all. A file that is too large yields only a note and no addresses.
SiteAddressFile loadSiteAddressFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};  // no file: every address keeps its placeholder
  std::string text(kMaxSiteAddressFileBytes + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  if (text.size() > kMaxSiteAddressFileBytes) {
    std::string note = "ignored: larger than ";
    note += std::to_string(kMaxSiteAddressFileBytes / 1024);
    note += " KiB";
    return SiteAddressFile{{}, {std::move(note)}};
  }
  return parseSiteAddressFile(text);
}

// True when the template was written, false when something already exists at the path, an error
// otherwise. A create_directories failure is not reported itself; the open that follows fails
// instead.
Result<bool> writeSiteAddressTemplate(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  // O_EXCL: an existing file, even a link, is never opened, so the user's file is never replaced.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    if (errno == EEXIST) return false;
    return fail("cannot create " + path.string() + ": " + std::strerror(errno));
  }
  const std::string text = siteAddressTemplate();
  std::string_view rest = text;
  while (!rest.empty()) {
    ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    // On a failed write the partial file is removed, so a later call finds no file and writes the
    // whole template again.
    if (n <= 0) {
      std::string error = std::strerror(errno);
      ::close(fd);
      ::unlink(path.c_str());
      return fail("cannot write " + path.string() + ": " + error);
    }
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  if (::close(fd) != 0) return fail("cannot write " + path.string());
  return true;
}

// The keys whose value still equals defaults(), in field order; an empty result means every
// address was set.
std::vector<std::string_view> placeholderKeys(const SiteBases& bases) {
  const SiteBases placeholders = SiteBases::defaults();
  std::vector<std::string_view> keys;
  for (const SiteAddressField& field : siteAddressFields())
    if (bases.*field.field == placeholders.*field.field) keys.push_back(field.key);
  return keys;
}

}  // namespace lumaro::base
