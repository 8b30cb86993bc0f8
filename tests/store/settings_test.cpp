/*
 * Tests the settings store as the bridge sees it: initAnswer reports the loaded settings, the
 * version and the drives, and settingsAnswer validates a change, applies it and queues a save.
 * Loading is lenient and falls back field by field on bad values. Change requests are refused as a
 * whole with an invalid_argument code, and no file is written. fileFor spells out the exact text a
 * save must produce, so format checks compare whole files, and each case gets its own TestContext,
 * so it starts with no settings file unless it writes one.
 */
#include <gtest/gtest.h>

#include "bridge/answers.h"
#include "core/json/json.h"
#include "core/store/settings.h"
#include "support/test_context.h"

namespace lumaro::store {
namespace {

using test::readFile;
using test::TestContext;
using test::writeFile;

// The host lists the drives; here the home folder alone, as on a machine without volumes.
Json init(app::AppContext& app) {
  return *parseJSON(bridge::initAnswer(app, {app.home().string()}));
}

// The settings call as the window makes it, with the home folder and its "Disk" folder listed
// as drives; the save it queued is on disk when it answers here.
std::string answer(TestContext& t, const std::string& request) {
  // A requested drive must appear in this list: /tmp exists but is not listed and is refused,
  // while the listed Disk is accepted once created.
  const std::vector<std::string> drives = {t.home().path().string(), (t.home() / "Disk").string()};
  std::string answered = bridge::settingsAnswer(t.app(), request, drives);
  // Flushing here lets callers read the config file straight after the answer.
  t.app().writers().flush();
  return answered;
}

std::string fileFor(const std::string& drive, bool anime, bool iran,
                    const std::string& theme = "kestra", const std::string& language = "en",
                    int connections = 4) {
  // Key order, two-space indent and the lack of a trailing newline must match the writer exactly,
  // since tests compare whole files.
  std::string file = "{\n  \"theme\": \"" + theme + "\",\n  \"language\": \"" + language +
                     "\",\n  \"download_drive\": \"" + drive +
                     "\",\n  \"anime_mode\": " + (anime ? "true" : "false") +
                     ",\n  \"iran_mode\": " + (iran ? "true" : "false") +
                     ",\n  \"connections_per_download\": ";
  file += std::to_string(connections);
  file += "\n}";
  return file;
}

TEST(SettingsTest, NoFileGivesDefaultsVersionAndHomeAsDrive) {
  TestContext t;
  t.app().loadStores();
  Json answer = init(t.app());
  const std::string home = t.home().path().string();
  EXPECT_EQ(
      answer,
      Json::parse(R"({"anime_mode":false,"connections_per_download":4,"drive":")" + home +
                  R"(","drives":[")" + home +
                  R"("],"iran_mode":false,"language":"en","theme":"kestra","version":"3.4"})"))
      << answer.dump();
}

TEST(SettingsTest, LoadingFilesOfEveryShape) {
  // Loading keeps an unknown language, applies valid fields beside a wrongly typed one, and turns
  // an unreadable file or a non-object into all defaults.
  struct Case {
    const char* name;
    std::string file;
    std::string theme, language, drive;
    bool anime, iran;
  } cases[] = {
      {"empty theme falls back", R"({"theme":"","language":"fa"})", "kestra", "fa", "", false,
       false},
      {"byte-order mark skipped", "\xEF\xBB\xBF{\"theme\":\"ocean\"}", "ocean", "en", "", false,
       false},
      {"unknown language kept", R"({"language":"de"})", "kestra", "de", "", false, false},
      {"wrong type keeps default, others apply",
       R"({"anime_mode":"yes","theme":"rose","iran_mode":true})", "rose", "en", "", false, true},
      {"both modes from a hand-written file", R"({"anime_mode":true,"iran_mode":true})", "kestra",
       "en", "", true, true},
      {"drive kept", R"({"download_drive":"/mnt/films"})", "kestra", "en", "/mnt/films", false,
       false},
      {"not JSON", "{\"theme\":\"x\"", "kestra", "en", "", false, false},
      {"not an object", "[1,2]", "kestra", "en", "", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestContext t;
    writeFile(t.app().configPath(), c.file);
    t.app().loadStores();
    Json answer = init(t.app());
    EXPECT_EQ(answer["theme"], c.theme);
    EXPECT_EQ(answer["language"], c.language);
    // An empty expected drive means the home folder, which init reports when the file names none.
    EXPECT_EQ(answer["drive"], c.drive.empty() ? t.home().path().string() : c.drive);
    EXPECT_EQ(answer["anime_mode"], c.anime);
    EXPECT_EQ(answer["iran_mode"], c.iran);
  }
}

// Integer values are clamped into 1..16, so 0 and -3 load as 1 and 99 as 16. Strings, fractions
// and values beyond the int range give the default 4 instead of a clamp.
TEST(SettingsTest, ConnectionsPerDownloadLoadsWithinOneToSixteen) {
  struct Case {
    const char* file;
    int connections;
  } cases[] = {
      {R"({"theme":"rose"})", 4},  // a file from before the setting existed
      {R"({"connections_per_download":8})", 8},
      {R"({"connections_per_download":0})", 1},
      {R"({"connections_per_download":-3})", 1},
      {R"({"connections_per_download":99})", 16},
      {R"({"connections_per_download":"8"})", 4},
      {R"({"connections_per_download":2.5})", 4},
      {R"({"connections_per_download":18446744073709551615})", 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    TestContext t;
    writeFile(t.app().configPath(), c.file);
    t.app().loadStores();
    EXPECT_EQ(init(t.app())["connections_per_download"], c.connections);
  }
}

// Changes are clamped like loads, but a string, a fraction or a boolean refuses the request. Null
// gives 4, which here is both the default and the value already held.
TEST(SettingsTest, ConnectionsPerDownloadChangesAreClampedAndWritten) {
  struct Case {
    const char* request;
    std::optional<int> written;  // nothing: the request is refused
  } cases[] = {
      {R"({"connections_per_download":8})", 8},     {R"({"connections_per_download":40})", 16},
      {R"({"connections_per_download":0})", 1},     {R"({"connections_per_download":null})", 4},
      {R"({"connections_per_download":"8"})", {}},  {R"({"connections_per_download":1.5})", {}},
      {R"({"connections_per_download":true})", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    TestContext t;
    t.app().loadStores();
    const std::string home = t.home().path().string();
    std::string answered = answer(t, c.request);
    if (!c.written) {
      EXPECT_TRUE(parseJSON(answered)->contains("error")) << answered;
      // A refused change writes nothing, so the fresh context still has no config file.
      EXPECT_FALSE(std::filesystem::exists(t.app().configPath()));
      continue;
    }
    EXPECT_EQ(answered, R"({"status":"ok"})");
    EXPECT_EQ(readFile(t.app().configPath()),
              fileFor(home, false, false, "kestra", "en", *c.written));
    EXPECT_EQ(init(t.app())["connections_per_download"], *c.written);
  }
}

// At most one mode stays on: turning one on switches the other off, and when a request turns both
// on, iran_mode is the one kept. Turning off the mode that is not on, or sending null, leaves the
// other as it was.
TEST(SettingsTest, ModeChangesKeepAtMostOneModeOn) {
  struct Case {
    bool anime, iran;
    const char* request;
    bool wantAnime, wantIran;
  } cases[] = {
      {false, true, R"({"anime_mode":true})", true, false},
      {false, false, R"({"anime_mode":true,"iran_mode":true})", false, true},
      {true, false, R"({"iran_mode":true})", false, true},
      {true, false, R"({"anime_mode":false})", false, false},
      {false, true, R"({"anime_mode":false})", false, true},
      {false, true, R"({"iran_mode":null})", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    TestContext t;
    const std::string home = t.home().path().string();
    writeFile(t.app().configPath(), fileFor(home, c.anime, c.iran));
    t.app().loadStores();
    EXPECT_EQ(answer(t, c.request), R"({"status":"ok"})");
    EXPECT_EQ(readFile(t.app().configPath()), fileFor(home, c.wantAnime, c.wantIran));
  }
}

TEST(SettingsTest, RequestsOfTheWrongShapeOrValueAreRefusedWithACodeAndChangeNothing) {
  // Refused requests include wrong types, non-objects and broken JSON. Also refused are the file's
  // key download_drive used in a request, a language outside the accepted set or in other case, a
  // drive that is empty, relative, missing or unlisted, and an unknown key beside valid ones.
  for (std::string request :
       {R"({"anime_mode":"yes"})", R"({"theme":5,"language":"fa"})", R"(["theme"])", R"("text")",
        R"({"drive":)", R"({"download_drive":"/tmp"})", R"({"language":"de"})",
        R"({"language":"FA"})", R"({"drive":""})", R"({"drive":"Movies"})",
        R"({"drive":"/no/such/drive"})", R"({"drive":"/tmp"})",
        R"({"theme":"ocean","language":"fa","colour":"red"})"}) {
    SCOPED_TRACE(request);
    TestContext t;
    t.app().loadStores();
    Json answered = *parseJSON(answer(t, request));
    ASSERT_TRUE(answered.is_object());
    ASSERT_TRUE(answered.contains("error"));
    EXPECT_TRUE(answered["error"].is_string());
    EXPECT_EQ(answered["code"], "invalid_argument");
    EXPECT_EQ(answered["reason"], "The request is not valid");
    EXPECT_FALSE(std::filesystem::exists(t.app().configPath()));
    // An unknown key refuses the whole request, so neither the valid theme nor the language beside
    // it was applied.
    EXPECT_EQ(init(t.app())["language"], "en");
    EXPECT_EQ(init(t.app())["theme"], "kestra");
  }
}

TEST(SettingsTest, AcceptedChangesAreWrittenInTheExactFileFormat) {
  TestContext t;
  t.app().loadStores();
  const std::string home = t.home().path().string();
  const std::string disk = (t.home() / "Disk").string();
  std::filesystem::create_directories(disk);

  // Even an empty change writes the whole file with every default.
  EXPECT_EQ(answer(t, "{}"), R"({"status":"ok"})");
  EXPECT_EQ(readFile(t.app().configPath()), fileFor(home, false, false));

  EXPECT_EQ(
      answer(t, R"({"theme":"","language":"fa","drive":")" + disk + R"(","anime_mode":true})"),
      R"({"status":"ok"})");
  // A request may set the theme to empty, and it is written that way, while a later load falls
  // back to kestra.
  EXPECT_EQ(readFile(t.app().configPath()), fileFor(disk, true, false, "", "fa"));
  EXPECT_EQ(init(t.app())["drive"], disk);

  // The next start reads back what was written (the empty theme then falls back).
  t.app().loadStores();
  Json reloaded = init(t.app());
  EXPECT_EQ(reloaded["drive"], disk);
  EXPECT_EQ(reloaded["language"], "fa");
  EXPECT_EQ(reloaded["theme"], "kestra");
  EXPECT_EQ(reloaded["anime_mode"], true);
}

TEST(SettingsTest, ALinkedSettingsFileStaysALink) {
  TestContext t;
  const auto kept = t.home() / "dotfiles" / "lumaro.json";
  std::filesystem::create_directories(kept.parent_path());
  writeFile(kept, fileFor(t.home().path().string(), false, false));
  // The config path is a symbolic link to a file elsewhere.
  std::filesystem::create_symlink(kept, t.app().configPath());
  t.app().loadStores();

  EXPECT_EQ(answer(t, R"({"theme":"ocean"})"), R"({"status":"ok"})");
  // The save wrote through the link into the linked file instead of replacing the link with a
  // plain file.
  EXPECT_TRUE(std::filesystem::is_symlink(t.app().configPath()));
  EXPECT_EQ(readFile(kept), fileFor(t.home().path().string(), false, false, "ocean"));
}

}  // namespace
}  // namespace lumaro::store
