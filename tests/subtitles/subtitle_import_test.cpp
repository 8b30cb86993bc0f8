/*
 * Tests how one subtitle file becomes the answer the page gets: Base64 data URIs, the JSON for
 * success and for each failure, real fixture files in several encodings, the file dialog's
 * filters, and delivery through the bridge and the command-line program. Successful answers are
 * checked by decoding the data URI with vttOfDataURI and comparing WebVTT text, so the tests do
 * not depend on Base64 layout. The bridge tests also show the call order: the call answers "ok" at
 * once, and the result arrives later under the request id.
 */
#include "core/subtitles/subtitle_import.h"

#include <gtest/gtest.h>

#include "bridge/answers.h"
#include "bridge/bridge.h"
#include "core/json/json.h"
#include "core/subtitles/data_uri.h"
#include "subtitle_test_util.h"
#include "support/fake_host.h"
#include "support/run_command.h"
#include "support/test_context.h"

namespace lumaro::subtitles {
namespace {

using testing::vttOfDataURI;

// kVtt is what conversion gives kSrt: a WEBVTT header, LF line ends, a dot before the milliseconds
// and no cue number.
const char* const kSrt = "1\r\n00:00:01,000 --> 00:00:02,000\r\nHello\r\n";
const char* const kVtt = "WEBVTT\n\n00:00:01.000 --> 00:00:02.000\nHello\n\n";

// What the page receives for the file at `path`.
std::string importAnswer(const std::string& path) {
  return bridge::subtitleImportJSON(importSubtitleFile(path));
}

TEST(SubtitleImport, DataURIIsStandardBase64WithPadding) {
  EXPECT_EQ(base64Encode(""), "");
  // One input byte gives 8 bits, filling one Base64 character plus 2 bits of a second; the rest is
  // padded with "==".
  EXPECT_EQ(base64Encode("f"), "Zg==");
  EXPECT_EQ(base64Encode("fo"), "Zm8=");
  EXPECT_EQ(base64Encode("foo"), "Zm9v");
  // The bits 111110 111111 111110 111111 give the values 62, 63, 62, 63, which are '+' and '/',
  // the characters only the standard alphabet uses.
  EXPECT_EQ(base64Encode("\xFB\xFF\xBF"), "+/+/");
  EXPECT_EQ(vttDataURI("WEBVTT"), "data:text/vtt;charset=utf-8;base64,V0VCVlRU");
}

TEST(SubtitleImport, AnswersForEachOutcome) {
  test::TempDir dir;
  test::writeFile(dir / "movie.en.srt", kSrt);
  test::writeFile(dir / "empty.srt", "");
  // Pads exact.srt to exactly kMaxSubtitleFileBytes and over.srt to one byte more, so a file at
  // the limit is accepted.
  std::string limit(kMaxSubtitleFileBytes - std::string_view(kSrt).size(), ' ');
  test::writeFile(dir / "exact.srt", limit + kSrt);
  test::writeFile(dir / "over.srt", limit + kSrt + " ");
  // A directory named like a subtitle file must fail to read rather than pass as a file.
  std::filesystem::create_directory(dir / "folder.srt");

  // An empty path means nothing was chosen: empty fields and no error key.
  EXPECT_EQ(importAnswer(""), R"({"dataUri":"","name":""})");
  EXPECT_EQ(importAnswer((dir / "missing.srt").string()),
            R"({"dataUri":"","error":"read failed","name":""})");
  EXPECT_EQ(importAnswer((dir / "empty.srt").string()),
            R"({"dataUri":"","error":"read failed","name":""})");
  EXPECT_EQ(importAnswer((dir / "folder.srt").string()),
            R"({"dataUri":"","error":"read failed","name":""})");
  EXPECT_EQ(importAnswer((dir / "over.srt").string()),
            R"({"dataUri":"","error":"file too large","name":""})");

  auto ok = parseJSON(importAnswer((dir / "movie.en.srt").string()));
  ASSERT_TRUE(ok);
  // The name is the file name alone, without its folder.
  EXPECT_EQ(ok->dump(), R"({"dataUri":")" + vttDataURI(kVtt) + R"(","name":"movie.en.srt"})");

  auto exact = parseJSON(importAnswer((dir / "exact.srt").string()));
  ASSERT_TRUE(exact);
  EXPECT_FALSE(exact->contains("error"));
  // The leading spaces before the cue number are dropped, so the output is the same WebVTT as for
  // movie.en.srt.
  EXPECT_EQ(vttOfDataURI((*exact)["dataUri"].get<std::string>()), kVtt);
  EXPECT_EQ((*exact)["name"], "exact.srt");
}

// Files as they come from real users: a Persian file in Windows-1256 with loose cue layout,
// markup and short timings; English UTF-16 without a byte-order mark; a script with styles,
// signs and drawings. Each arrives as the WebVTT a viewer should read.
TEST(SubtitleImport, RealWorldFilesArriveAsTheirAuthorsMeant) {
  struct Case {
    const char* file;
    const char* expectedVtt;
  } cases[] = {
      {"persian-loose.cp1256.srt", "persian-loose.vtt"},
      {"english.utf16le-unmarked.srt", "english.vtt"},
      {"signs-and-drawings.ass", "signs-and-drawings.vtt"},
  };
  // LUMARO_FIXTURE_DIR is a string literal macro joined to the folder name at compile time.
  const std::string folder = LUMARO_FIXTURE_DIR "/subtitles/";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    SubtitleImport imported = importSubtitleFile(folder + c.file);
    EXPECT_EQ(imported.name, c.file);
    EXPECT_EQ(vttOfDataURI(imported.dataUri), test::readFile(folder + c.expectedVtt));
  }
}

TEST(SubtitleImport, DialogShowsSubtitleFiltersFirst) {
  // Records what the dialog was asked to show.
  std::string title;
  std::vector<DialogFilter> filters;
  std::optional<std::filesystem::path> answer;
  // Records what the dialog was asked to show and returns answer. An empty optional stands for a
  // cancelled dialog, which gives an empty path.
  FileDialog dialog = [&](const std::string& t, const std::vector<DialogFilter>& f) {
    title = t;
    filters = f;
    return answer;
  };
  EXPECT_EQ(pickSubtitleFile(dialog), "");
  EXPECT_EQ(title, "Choose a subtitle file");
  ASSERT_EQ(filters.size(), 2u);
  // The subtitle patterns come first; the catch-all follows.
  EXPECT_EQ(filters[0].patterns, (std::vector<std::string>{"*.srt", "*.vtt", "*.ass", "*.ssa"}));
  EXPECT_EQ(filters[1].patterns, std::vector<std::string>{"*"});
  answer = "/some/folder/a.ass";
  EXPECT_EQ(pickSubtitleFile(dialog), "/some/folder/a.ass");
}

TEST(SubtitleImport, NamedCallDeliversLaterUnderTheRequestId) {
  test::TestContext t;
  test::FakeHost host;
  // A script with only an Events section and no Format line still converts, and the {\b1} tag is
  // removed from the text.
  test::writeFile(t.home() / "clip.ass",
                  "[Events]\nDialogue: 0,0:00:05.20,0:00:06.00,Default,,0,0,0,,Hi, {\\b1}you\n");
  host.pickedFile = t.home() / "clip.ass";
  bridge::Bridge bridge(t.app(), host, host);
  // The call only acknowledges the request. The file is read on an app task and delivered later to
  // the host.
  auto answer = bridge.call("vexPickSubtitle", R"(["r7"])");
  ASSERT_TRUE(answer);
  EXPECT_EQ(bridge::encodeAnswer(*answer), R"("ok")");
  // Waiting for the tasks before reading delivered ensures the result has arrived.
  t.app().tasks().waitIdle();
  std::lock_guard lock(host.mutex);
  ASSERT_EQ(host.delivered.size(), 1u);
  EXPECT_EQ(host.delivered[0].first, "r7");
  auto result = parseJSON(host.delivered[0].second);
  ASSERT_TRUE(result);
  EXPECT_EQ((*result)["name"], "clip.ass");
  EXPECT_EQ(vttOfDataURI((*result)["dataUri"].get<std::string>()),
            "WEBVTT\n\n00:00:05.200 --> 00:00:06.000\nHi, you\n\n");
}

TEST(SubtitleImport, CommandLineDriverAnswersWithTheNamedFile) {
  test::TempDir dir;
  // A UTF-8 byte-order mark before kSrt; the delivered WebVTT equals kVtt, so the mark does not
  // reach the text.
  test::writeFile(dir / "film.srt", std::string("\xEF\xBB\xBF") + kSrt);
  std::string base = "HOME=" + test::shellQuote(dir.path().string()) + " ";
  // The environment variable names the file that stands as the dialog's answer for the
  // command-line program.
  auto result = test::runCommand(
      base + "LUMARO_PICK_SUBTITLE_FILE=" + test::shellQuote((dir / "film.srt").string()) + " " +
      LUMARO_CLI_PATH + " vexPickSubtitle r1");
  ASSERT_EQ(result.exitCode, 0) << result.err;
  // The output is the call's answer on the first line, then the delivered JSON.
  std::size_t newline = result.out.find('\n');
  ASSERT_NE(newline, std::string::npos);
  EXPECT_EQ(result.out.substr(0, newline), "ok");
  auto delivered = parseJSON(result.out.substr(newline + 1));
  ASSERT_TRUE(delivered) << result.out;
  EXPECT_EQ((*delivered)["name"], "film.srt");
  EXPECT_EQ(vttOfDataURI((*delivered)["dataUri"].get<std::string>()), kVtt);

  // Unset: the dialog counts as cancelled.
  result = test::runCommand(base + "env -u LUMARO_PICK_SUBTITLE_FILE " + LUMARO_CLI_PATH +
                            " vexPickSubtitle r2");
  ASSERT_EQ(result.exitCode, 0) << result.err;
  // A cancelled pick gives empty fields and no error.
  EXPECT_EQ(result.out, "ok\n{\"dataUri\":\"\",\"name\":\"\"}\n");
}

}  // namespace
}  // namespace lumaro::subtitles
