/*
 * Tests short download links: recognising them, choosing a file from the attachment API's answer,
 * caching results and logging failures. UptvApi puts a loopback site in front of an app context
 * whose short-link host and API base point at it. Its route reads the content id from the query
 * and answers from a table, or with 404 for an unknown id. Resolution sends a link through
 * matching, one API call, picking a file and the cache, so a second resolve of the same link adds
 * no call.
 */
#include "core/catalog/uptv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

#include "support/test_context.h"
#include "support/test_site.h"

namespace lumaro::catalog {
namespace {

using test::SiteReply;
using test::SiteRequest;
using test::TestSite;

// The route and the hit count both use this path, so calls() counts only attachment requests.
constexpr const char* kApiPath = "/api/v4/Content/GetContentAttachments";

// An attachment API on the loopback site that answers per content id from a table.
struct UptvApi {
  TestSite site;
  std::map<std::string, SiteReply> answers;  // content id -> reply
  // Members are built in declaration order, so site already exists when this lambda reads its base
  // URL; moving t above site would read an unbuilt member.
  test::TestContext t{[this] {
    app::AppOptions options;
    options.bases.uptvDownloadHost = "dl.up.test";
    options.bases.attachmentApiBase = site.baseURL();
    return options;
  }()};

  UptvApi() {
    site.route(kApiPath, [this](const SiteRequest& request) {
      // The id is the query up to the first '&' with a leading "Id=" removed:
      // "Id=77&seasonId=0&generateLink=true" gives "77".
      std::string id = request.query.substr(0, request.query.find('&'));
      if (id.starts_with("Id=")) id.erase(0, 3);
      auto it = answers.find(id);
      return it == answers.end() ? SiteReply::withStatus(404) : it->second;
    });
  }
  // A later answer for the same id replaces the earlier one.
  void answer(const std::string& id, const std::string& json) {
    answers[id] = SiteReply::text(json, "application/json");
  }
  app::AppContext& app() { return t.app(); }
  std::size_t calls() const { return site.hits(kApiPath); }
  bool logged(std::string_view text) const {
    auto lines = t.logLines();
    std::string tail = std::string(text) + "\n";
    return std::ranges::any_of(lines, [&](const std::string& l) { return l.ends_with(tail); });
  }
};

// Builds a body with one attachment holding the given files; status 0 is used to show that files
// are ignored under that status.
std::string filesAnswer(const std::string& files, int status = 1) {
  return R"({"Status":)" + std::to_string(status) + R"(,"Result":{"Attachments":[{"Files":[)" +
         files + "]}]}}";
}

TEST(UptvTest, LinkPattern) {
  UptvApi api;
  struct Case {
    const char* link;
    const char* content;  // nullptr: not a short link
    const char* quality;
  } cases[] = {
      {"https://dl.up.test/d/123/1080", "123", "1080"},
      {"http://dl.up.test/d/5/720/Film.2020.mkv?x=1", "5", "720"},
      {"HTTPS://dl.up.test/d/123/1080", nullptr, nullptr},
      {"https://DL.UP.TEST/d/123/1080", nullptr, nullptr},
      {"https://dlxup.test/d/123/1080", nullptr, nullptr},
      {"https://dl.up.test.evil/d/123/1080", nullptr, nullptr},
      {" https://dl.up.test/d/123/1080", nullptr, nullptr},
      {"https://other.test/d/123/1080", nullptr, nullptr},
      {"https://dl.up.test/d/abc/1080", nullptr, nullptr},
      {"https://dl.up.test/x/d/1/2", nullptr, nullptr},
  };
  // Only an exact lowercase "http"/"https" scheme and host, a numeric content id right after "/d/"
  // and no leading space make a short link.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    auto match = matchUptvLink(api.app().catalogServices(), c.link);
    if (!c.content) {
      EXPECT_FALSE(match);
      EXPECT_EQ(resolveUptvURL(api.app().catalogServices(), c.link), c.link);
      continue;
    }
    ASSERT_TRUE(match);
    EXPECT_EQ(match->contentId, c.content);
    EXPECT_EQ(match->quality, c.quality);
  }
  // Links that are no short links are never asked about nor remembered.
  EXPECT_EQ(api.calls(), 0u);
  // Links that are not short links cause no API call and leave the cache empty.
  EXPECT_TRUE(api.app().uptvCache().copy().empty());
}

TEST(UptvTest, PickingTheFile) {
  // The arguments are taken as type, quality, path, but UptvFile is built with the path first.
  auto f = [](long long type, long long quality, std::string path) {
    return UptvFile{std::move(path), type, quality};
  };
  struct Case {
    const char* name;
    std::vector<UptvFile> files;
    long long wanted;
    const char* want;
  } cases[] = {
      {"exact kind 9", {f(9, 720, "a"), f(9, 1080, "b")}, 1080, "b"},
      {"kind 9 over an earlier kind 16", {f(16, 1080, "k16"), f(9, 1080, "k9")}, 1080, "k9"},
      {"kind 16 exact", {f(16, 1080, "k16"), f(9, 720, "k9")}, 1080, "k16"},
      {"best lower", {f(9, 480, "480"), f(16, 720, "720")}, 1080, "720"},
      {"nothing at or below", {f(9, 2160, "4k")}, 1080, ""},
      {"empty path skipped", {f(9, 1080, ""), f(9, 480, "480")}, 1080, "480"},
      {"other kinds never", {f(3, 1080, "sub"), f(1, 720, "pic")}, 1080, ""},
      {"first of equal lower", {f(16, 720, "first"), f(9, 720, "second")}, 1080, "first"},
      {"quality 0 never lower", {f(9, 0, "zero"), f(9, -5, "neg")}, 1080, ""},
      {"none", {}, 1080, ""},
  };
  // Only kinds 9 and 16 are used. An exact quality wins, with kind 9 preferred over an earlier
  // kind 16; otherwise the highest lower quality wins, the first on a tie. Empty paths, qualities
  // of 0 or below and higher qualities are never picked.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(pickUptvFile(c.files, c.wanted), c.want);
  }
}

TEST(UptvTest, ResolvesThroughTheAttachmentApi) {
  UptvApi api;
  api.answer("77", filesAnswer(R"({"Path":"https://cdn.test/a-480.mkv","Type":9,"Quality":480},)"
                               R"({"Path":"https://cdn.test/a-720.mkv","Type":16,"Quality":720})"));
  const std::string link = "https://dl.up.test/d/77/1080/Film.mkv";
  EXPECT_EQ(resolveUptvURL(api.app().catalogServices(), link), "https://cdn.test/a-720.mkv");
  EXPECT_EQ(resolveUptvURL(api.app().catalogServices(), link), "https://cdn.test/a-720.mkv");
  // The second resolve of the same link is served from the cache.
  EXPECT_EQ(api.calls(), 1u);
  auto request = api.site.requests().at(0);
  // The content id goes out as Id, with seasonId=0 and generateLink=true.
  EXPECT_EQ(request.query, "Id=77&seasonId=0&generateLink=true");
  // A different link of the same content is a different cache key.
  EXPECT_EQ(resolveUptvURL(api.app().catalogServices(), "https://dl.up.test/d/77/480"),
            "https://cdn.test/a-480.mkv");
  EXPECT_EQ(api.calls(), 2u);
}

// The expected result shows that member names are matched without regard to case.
TEST(UptvTest, MemberNamesInAnyCase) {
  UptvApi api;
  api.answer("8", R"({"status":1,"RESULT":{"attachments":[{"fIlEs":[)"
                  R"({"path":"https://cdn.test/x.mkv","TYPE":9,"quality":1080}]}]}})");
  EXPECT_EQ(resolveUptvURL(api.app().catalogServices(), "https://dl.up.test/d/8/1080"),
            "https://cdn.test/x.mkv");
}

// Every failure returns the link unchanged, logs one line and is cached, so a retry sends no
// second request.
TEST(UptvTest, FailuresLogOnceAndAreRemembered) {
  struct Case {
    const char* name;
    std::function<void(UptvApi&)> setUp;
    const char* log;  // the text of the one line expected (or its start)
  } cases[] = {
      {"HTTP error", [](UptvApi&) {}, "UPTV resolve failed: HTTP 404 for "},
      {"not JSON", [](UptvApi& a) { a.answer("1", "<html>"); }, "UPTV resolve bad JSON: "},
      {"wrong shape",
       [](UptvApi& a) { a.answer("1", R"({"Status":"1","Result":{"Attachments":[]}})"); },
       "UPTV resolve bad JSON: "},
      {"status 0 with attachments",
       [](UptvApi& a) {
         a.answer("1", filesAnswer(R"({"Path":"https://cdn.test/x","Type":9,"Quality":1080})", 0));
       },
       "UPTV resolve: no attachments for content 1"},
      {"no attachments",
       [](UptvApi& a) { a.answer("1", R"({"Status":1,"Result":{"Attachments":[]}})"); },
       "UPTV resolve: no attachments for content 1"},
      {"no result", [](UptvApi& a) { a.answer("1", R"({"Status":1})"); },
       "UPTV resolve: no attachments for content 1"},
      {"no video of the quality",
       [](UptvApi& a) {
         a.answer("1", filesAnswer(R"({"Path":"https://cdn.test/4k","Type":9,"Quality":2160})"));
       },
       "UPTV resolve: no video file for quality 1080"},
      {"only the first attachment counts",
       [](UptvApi& a) {
         // The file sits in the second attachment, and it is not found.
         a.answer("1", R"({"Status":1,"Result":{"Attachments":[{"Files":[]},)"
                       R"({"Files":[{"Path":"https://cdn.test/x","Type":9,"Quality":1080}]}]}})");
       },
       "UPTV resolve: no video file for quality 1080"},
  };
  const std::string link = "https://dl.up.test/d/1/1080";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UptvApi api;
    c.setUp(api);
    EXPECT_EQ(resolveUptvURL(api.app().catalogServices(), link), link);
    EXPECT_EQ(resolveUptvURL(api.app().catalogServices(), link), link);
    EXPECT_EQ(api.calls(), 1u);
    auto lines = api.t.logLines();
    // Exactly one line containing "UPTV" shows that the second, cached resolve logs nothing.
    auto hits = std::ranges::count_if(
        lines, [&](const std::string& l) { return l.find("UPTV") != std::string::npos; });
    EXPECT_EQ(hits, 1);
    std::string_view want = c.log;
    bool found = std::ranges::any_of(
        lines, [&](const std::string& l) { return l.find(want) != std::string::npos; });
    EXPECT_TRUE(found) << (lines.empty() ? "(no log)" : lines.back());
    // The failed link is cached as mapping to itself.
    EXPECT_EQ(api.app().uptvCache().copy().at(link), link);
  }
}

}  // namespace
}  // namespace lumaro::catalog
