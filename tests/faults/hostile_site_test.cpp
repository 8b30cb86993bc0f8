// A catalogue site that puts hostile text into every field it controls: titles, genres, title
// ids and download links carrying "../", absolute paths, NUL bytes, overlong names, control
// characters and markup. Read and downloaded through the real calls, nothing may be written
// outside drive/Lumaro (and the program's own files in the home folder), no file name may
// exceed the file system's 255 bytes, and the answers carry the site's text as text.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "bridge/bridge.h"
#include "bridge/script_literal.h"
#include "core/app/app_context.h"
#include "core/json/json.h"
#include "support/fake_host.h"
#include "support/temp_dir.h"
#include "support/test_context.h"
#include "support/test_site.h"

namespace lumaro {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr std::string_view kBody = "film bytes";

std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i)
    out += piece;
  return out;
}

struct HostileCase {
  const char* name;
  std::string id;             // the title id the page asks for
  std::string title;          // as written in the page's markup
  std::string genre;          // as written in the page's markup
  std::string link;           // the path of every download link and of the cover
  std::string expectInTitle;  // decoded text the answer's title must carry, when set
};

// A default-catalogue title page with both link groups, a cover and one genre.
std::string titlePage(const HostileCase& c, const std::string& base) {
  return "<html><body><h1>" + c.title + "</h1><div class=\"entry-ganers\"><a href=\"/g/\">" +
         c.genre + "</a></div><div class=\"entry-poster\"><img src=\"" + c.link +
         ".jpg\"></div><div class=\"download-list hardsub\"><a href=\"" + base + c.link +
         ".1080p.mkv\">1080</a></div><div class=\"download-list dubbled\"><a href=\"" + base +
         c.link + ".720p.mp4\">720</a></div></body></html>";
}

// Every string inside a JSON value.
void collectStrings(const Json& value, std::vector<std::string>& out) {
  if (value.is_string()) out.push_back(value.get<std::string>());
  if (value.is_structured()) {
    for (const auto& item : value)
      collectStrings(item, out);
  }
}

class HostileSiteTest : public ::testing::Test {
 protected:
  test::TempDir outside;  // where a traversal would land: must stay empty
};

TEST_F(HostileSiteTest, HostileTextNeverLeavesTheDriveNorOverflowsANameAndStaysText) {
  const std::string out = outside.path().string();
  const std::string longPersian = repeat("\u0634", 400);  // 800 bytes
  const HostileCase cases[] = {
      {"dot segments", "series__../../../../x", "../../../../../../x", "../../../..",
       "/f/../../../../../../x", ""},
      {"absolute paths", "7", out + "/title", out + "/genre", "/" + out + "/pwned", out + "/title"},
      {"NUL as %00 and as entities", "series__a%00b", "a&#0;b%00c&#x0;", "g&#0;%00", "/f%00/x%00",
       "b%00c"},
      {"overlong names", "series__" + repeat("x", 300), longPersian + repeat("y", 600),
       repeat("\u0634", 300),
       std::string("/").append(repeat("z", 250)).append("/").append(repeat("w", 240)), ""},
      {"control characters", "8", "a\x01\x1b[31mb\x7f\tc\r\nd", "g\x01\x1b\t\x7f", "/f/%01%1b%7f",
       ""},
      {"markup", "9", "&lt;img src=x onerror=alert(1)&gt;<b>bold</b>&lt;/h1&gt;",
       "&lt;script&gt;alert(1)&lt;/script&gt;", "/f/%3Cb%3E\"'<>", "<img src=x onerror=alert(1)>"},
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TestSite site;
    std::string nowhere = "http://127.0.0.1:" + std::to_string(test::closedLoopbackPort());
    app::AppOptions options;
    options.bases = {nowhere, nowhere, nowhere, nowhere, nowhere, nowhere, nowhere};
    options.bases.f2mBase = site.baseURL();
    test::TestContext t(options);
    // Any path ending in "/" is the title page, anything else a file.
    const std::string page = titlePage(c, site.baseURL());
    site.routePrefix("/", [&](const test::SiteRequest& request) {
      if (request.path.ends_with("/")) return test::SiteReply::html(page);
      return test::SiteReply::text(std::string(kBody), "video/x-matroska");
    });
    t.app().loadStores();
    const fs::path drive = t.home() / "d1" / "d2" / "drive";
    t.app().store().with([&](store::StoreState& s) { s.config.downloadDrive = drive.string(); });

    test::FakeHost host;
    bridge::Bridge bridge(t.app(), host, host);
    const std::string idArg = toJSON(Json(c.id));
    auto started = bridge.call("vexDetail", "[\"r1\"," + idArg + "]");
    ASSERT_TRUE(started) << started.error().message;
    ASSERT_TRUE(t.app().tasks().waitIdleFor(30s));
    t.app().writers().flush();
    ASSERT_EQ(host.delivered.size(), 1u);
    const std::string& answer = host.delivered[0].second;
    auto detail = parseJSON(answer);
    ASSERT_TRUE(detail && detail->is_object()) << answer.substr(0, 300);
    ASSERT_TRUE(detail->contains("title")) << answer.substr(0, 300);
    const std::string title = (*detail)["title"].get<std::string>();
    EXPECT_FALSE(title.empty());
    if (!c.expectInTitle.empty()) {
      EXPECT_NE(title.find(c.expectInTitle), std::string::npos) << title;
    }
    // The answer reaches the page as one string literal inside a script: nothing in it may end
    // the literal or the line.
    const std::string script = bridge::deliveryScript("r1", answer);
    for (unsigned char byte : script)
      EXPECT_GE(byte, 0x20) << "raw control character in the delivery script";
    EXPECT_EQ(script.find("\u2028"), std::string::npos);
    EXPECT_EQ(script.find("\u2029"), std::string::npos);
    std::vector<std::string> texts;
    collectStrings(*detail, texts);
    for (const auto& text : texts) {
      auto literal = parseJSON(bridge::jsonStringLiteral(text));
      ASSERT_TRUE(literal && literal->is_string());
      EXPECT_EQ(literal->get<std::string>(), text);
    }

    // Both labelled downloads, and a direct link filed under the hostile id.
    for (const char* label : {"1080p (Subtitle)", "720p (Dubbed)"}) {
      auto run = bridge.call("vexDownloadAction",
                             toJSON(Json::array({"start", c.id, std::string(label)})));
      ASSERT_TRUE(run) << run.error().message;
    }
    auto direct = bridge.call(
        "vexDownloadAction",
        toJSON(Json::array({"start", "series__" + c.id, site.baseURL() + c.link + ".S01E02.mkv"})));
    ASSERT_TRUE(direct) << direct.error().message;
    ASSERT_TRUE(t.app().tasks().waitIdleFor(30s));
    t.app().writers().flush();

    std::size_t downloaded = 0;
    const fs::path filmFolder = drive / "Lumaro";
    for (auto it = fs::recursive_directory_iterator(t.home().path());
         it != fs::recursive_directory_iterator(); ++it) {
      const fs::path relative = fs::relative(it->path(), t.home().path());
      for (const auto& part : relative)
        EXPECT_LE(part.string().size(), 255u) << relative;
      if (!it->is_regular_file()) continue;
      const std::string text = relative.string();
      const bool inDrive = text.starts_with("d1/d2/drive/Lumaro/");
      const bool storeFile = relative.parent_path().empty() && text.starts_with(".lumaro_");
      const bool cover = text.starts_with(".lumaro_covers/");
      EXPECT_TRUE(inDrive || storeFile || cover) << "written outside the drive: " << text;
      if (inDrive) {
        ++downloaded;
        EXPECT_EQ(test::readFile(it->path()), kBody) << text;
        // Filed directly inside drive/Lumaro/<genre>/<Movies or Series>.
        EXPECT_EQ(std::distance(relative.begin(), relative.end()), 7) << text;
      }
    }
    EXPECT_EQ(downloaded, 3u) << "every download should land in the drive";
    EXPECT_TRUE(fs::is_empty(outside.path()));
    auto failed = t.app().downloads().with([](const auto& items) { return items.size(); });
    EXPECT_EQ(failed, 0u) << "a download failed";
  }
}

}  // namespace
}  // namespace lumaro
