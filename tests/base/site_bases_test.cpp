/*
 * Tests how site addresses are resolved. Built-in placeholder defaults come first, then values
 * from a sites.conf file, then environment variables, and each later source replaces only the keys
 * it sets. parseSiteAddressFile checks each line on its own, keeps valid addresses in a map and
 * records one note per refused line. loadSiteAddressFile adds reading and a size limit, and
 * writeSiteAddressTemplate creates a commented-out file only once. lookupIn turns a map into an
 * EnvLookup, so tests control every variable read.
 */
#include <gtest/gtest.h>

#include <map>

#include "core/base/site_bases.h"
#include "support/temp_dir.h"

namespace lumaro::base {
namespace {

using test::readFile;
using test::TempDir;
using test::writeFile;

EnvLookup lookupIn(const std::map<std::string, std::string>& env) {
  // The map is captured by value, so the returned lookup stays valid after the temporary map
  // passed in is gone.
  return [env](const char* name) -> std::optional<std::string> {
    auto it = env.find(name);
    if (it == env.end()) return std::nullopt;
    return it->second;
  };
}

TEST(SiteBasesTest, EnvironmentOverridesOnlyTheVariablesThatAreSet) {
  SiteBases bases = SiteBases::fromEnvironment(lookupIn({
      {"LUMARO_F2M_BASE", "http://127.0.0.1:8080/"},
      {"LUMARO_UPTV_DOWNLOAD_HOST", "127.0.0.1:9090"},
  }));
  EXPECT_EQ(bases.f2mBase, "http://127.0.0.1:8080");  // closing "/" dropped
  EXPECT_EQ(bases.uptvDownloadHost, "127.0.0.1:9090");
  // Variables that are not set leave their defaults unchanged.
  EXPECT_EQ(bases.iranBase, SiteBases::defaults().iranBase);
  EXPECT_EQ(bases.updateSiteBase, SiteBases::defaults().updateSiteBase);
}

TEST(SiteBasesTest, EnvironmentWinsOverTheFileWhichWinsOverThePlaceholders) {
  SiteAddressFile file = parseSiteAddressFile(
      "f2m_base = https://films.example.org\n"
      "iran_base = https://iran.example.org/\n");
  ASSERT_TRUE(file.notes.empty());
  // Only f2m_base comes from the environment; iran_base comes from the file with its closing "/"
  // dropped, and anime_base keeps its default.
  SiteBases bases = resolveSiteBases(file, lookupIn({{"LUMARO_F2M_BASE", "http://127.0.0.1:1"}}));
  EXPECT_EQ(bases.f2mBase, "http://127.0.0.1:1");
  EXPECT_EQ(bases.iranBase, "https://iran.example.org");
  EXPECT_EQ(bases.animeBase, SiteBases::defaults().animeBase);
  // Keys still at their built-in defaults are listed; f2m_base and iran_base are absent because
  // the file or the environment set them.
  EXPECT_EQ(placeholderKeys(bases),
            (std::vector<std::string_view>{"anime_base", "anime_dir_host", "uptv_download_host",
                                           "attachment_api_base", "update_site_base"}));
  // With no file lines and no variables, every field counts as a placeholder.
  EXPECT_TRUE(placeholderKeys(resolveSiteBases(parseSiteAddressFile(""), lookupIn({}))).size() ==
              siteAddressFields().size());
}

TEST(SiteBasesTest, FileLinesAreCheckedOneByOne) {
  struct Case {
    std::string line;
    std::string f2m;   // the address taken, or empty when the line gives none
    std::string note;  // the start of the note logged, or empty for none
  };
  // Accepted addresses are normalised: surrounding blanks and a carriage return go, the scheme is
  // lower-cased while the host keeps its case, and closing slashes are dropped. The refused cases
  // cover a scheme other than http or https, a missing scheme, credentials, a query or fragment, a
  // space or control byte, a port above 65535, an empty host and an overlong name. Comment lines,
  // empty lines and a key with no value give neither an address nor a note.
  const Case cases[] = {
      {"f2m_base = https://www.example.org", "https://www.example.org", ""},
      {"  f2m_base=http://127.0.0.1:8080/films/  \r", "http://127.0.0.1:8080/films", ""},
      {"f2m_base = HTTPS://Example.org//", "https://Example.org", ""},
      {"f2m_base = http://[::1]:8080", "http://[::1]:8080", ""},
      {"# f2m_base = https://www.example.org", "", ""},
      {"f2m_base =", "", ""},
      {"", "", ""},
      {"f2m_base https://www.example.org", "", "line 1 ignored: no \"key = address\""},
      {"films = https://www.example.org", "", "line 1 ignored: unknown key \"films\""},
      {"f2m_base = ftp://www.example.org", "", "line 1: f2m_base refused: not an http"},
      {"f2m_base = file:///etc/passwd", "", "line 1: f2m_base refused"},
      {"f2m_base = javascript:alert(1)", "", "line 1: f2m_base refused"},
      {"f2m_base = www.example.org", "", "line 1: f2m_base refused"},
      {"f2m_base = https://user:pw@www.example.org", "", "line 1: f2m_base refused"},
      {"f2m_base = https://www.example.org/?q=1", "", "line 1: f2m_base refused"},
      {"f2m_base = https://www.example.org/#top", "", "line 1: f2m_base refused"},
      {"f2m_base = https://www.exa mple.org", "", "line 1: f2m_base refused"},
      {"f2m_base = https://www.example.org/a\x1b[2J", "", "line 1: f2m_base refused"},
      {"f2m_base = https://www.example.org:99999", "", "line 1: f2m_base refused"},
      {"f2m_base = https://:80", "", "line 1: f2m_base refused"},
      {"f2m_base = https://" + std::string(3000, 'a') + ".org", "", "line 1: f2m_base refused"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    SiteAddressFile file = parseSiteAddressFile(c.line);
    auto it = file.addresses.find("f2m_base");
    // A missing key reads as "", which matches the cases that take no address.
    EXPECT_EQ(it == file.addresses.end() ? "" : it->second, c.f2m);
    if (c.note.empty()) {
      EXPECT_TRUE(file.notes.empty()) << file.notes.front();
    } else {
      ASSERT_EQ(file.notes.size(), 1u);
      // Only the start of each note is compared, so the rest of its wording may change.
      EXPECT_TRUE(file.notes[0].starts_with(c.note)) << file.notes[0];
    }
  }
}

TEST(SiteBasesTest, HostAddressIsAHostNameAlone) {
  SiteAddressFile file = parseSiteAddressFile(
      "\xEF\xBB\xBFuptv_download_host = dl.example.org\n"
      "anime_dir_host = https://files.example.org\n"
      "uptv_download_host = https://dl.example.org\n"
      "uptv_download_host = dl.example.org/d\n"
      "attachment_api_base = api.example.org\n");
  EXPECT_EQ(file.addresses, (std::map<std::string, std::string, std::less<>>{
                                {"uptv_download_host", "dl.example.org"},
                                {"anime_dir_host", "https://files.example.org"}}));
  ASSERT_EQ(file.notes.size(), 3u);
  EXPECT_TRUE(file.notes[0].starts_with("line 3: uptv_download_host refused")) << file.notes[0];
  EXPECT_TRUE(file.notes[1].starts_with("line 4: uptv_download_host refused")) << file.notes[1];
  EXPECT_TRUE(file.notes[2].starts_with("line 5: attachment_api_base refused")) << file.notes[2];
}

// Folds the outcomes of writeSiteAddressTemplate into one string: the error message on failure,
// "written" when the file was created, and "kept" when something was already there.
std::string written(const std::filesystem::path& path) {
  auto result = writeSiteAddressTemplate(path);
  if (!result) return result.error().message;
  return *result ? "written" : "kept";
}

TEST(SiteBasesTest, TemplateIsWrittenOnceAndNeverReplaced) {
  TempDir dir;
  // The folders under dir do not exist yet, so the first write must create them.
  const auto path = dir / "config/lumaro/sites.conf";
  ASSERT_EQ(written(path), "written");
  const std::string text = readFile(path);
  EXPECT_EQ(text, siteAddressTemplate());
  // Every key is there, commented out: the template sets nothing and notes nothing.
  for (const SiteAddressField& field : siteAddressFields())
    EXPECT_NE(text.find("\n# " + std::string(field.key) + " =\n"), std::string::npos);
  SiteAddressFile parsed = loadSiteAddressFile(path);
  EXPECT_TRUE(parsed.addresses.empty());
  EXPECT_TRUE(parsed.notes.empty());

  // After the user has edited the file, a second call reports "kept" and leaves the text
  // untouched.
  writeFile(path, "f2m_base = https://www.example.org\n");
  ASSERT_EQ(written(path), "kept");
  EXPECT_EQ(readFile(path), "f2m_base = https://www.example.org\n");
  EXPECT_EQ(loadSiteAddressFile(path).addresses.at("f2m_base"), "https://www.example.org");

  // A link in its place is left alone and not followed.
  const auto linked = dir / "linked/sites.conf";
  std::filesystem::create_directories(linked.parent_path());
  // The link points at a path that does not exist; writing through it would create "elsewhere",
  // which the check below rules out.
  std::filesystem::create_symlink(dir / "elsewhere", linked);
  ASSERT_EQ(written(linked), "kept");
  EXPECT_FALSE(std::filesystem::exists(dir / "elsewhere"));
}

TEST(SiteBasesTest, AMissingOrOversizedFileSetsNothing) {
  TempDir dir;
  EXPECT_TRUE(loadSiteAddressFile(dir / "none.conf").addresses.empty());
  EXPECT_TRUE(loadSiteAddressFile(dir / "none.conf").notes.empty());
  std::string big = "f2m_base = https://www.example.org\n";
  // One byte over the limit refuses the whole file with a single note, even though its first line
  // is valid.
  big.resize(kMaxSiteAddressFileBytes + 1, '#');
  writeFile(dir / "big.conf", big);
  SiteAddressFile file = loadSiteAddressFile(dir / "big.conf");
  EXPECT_TRUE(file.addresses.empty());
  ASSERT_EQ(file.notes.size(), 1u);
  EXPECT_TRUE(file.notes[0].starts_with("ignored: larger than")) << file.notes[0];
}

TEST(SiteBasesTest, FileLivesUnderTheConfigurationFolder) {
  // XDG_CONFIG_HOME is used only when it is absolute; otherwise the path falls back to .config
  // under the home folder, and with neither the result is empty.
  EXPECT_EQ(siteAddressFilePath(lookupIn({{"XDG_CONFIG_HOME", "/cfg"}}), "/home/ana"),
            "/cfg/lumaro/sites.conf");
  // A relative value does not count.
  EXPECT_EQ(siteAddressFilePath(lookupIn({{"XDG_CONFIG_HOME", "cfg"}}), "/home/ana"),
            "/home/ana/.config/lumaro/sites.conf");
  EXPECT_EQ(siteAddressFilePath(lookupIn({}), ""), "");
}

}  // namespace
}  // namespace lumaro::base
