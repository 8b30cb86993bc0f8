/*
 * Runs the lumaro-cli program as a child process through the CliTest fixture. The fixture points
 * HOME and XDG_CONFIG_HOME at a fresh temporary folder, so each test starts with no settings file
 * and anything it writes lands there. Tests check exit codes (0 for success, 2 for refused calls
 * or error-coded answers), standard output, standard error and written files. Session tests feed
 * newline-ended JSON arrays on standard input and split the answers with outputLines.
 */
#include <gtest/gtest.h>

#include "bridge/bridge.h"
#include "core/base/text.h"
#include "core/json/json.h"
#include "support/run_command.h"
#include "support/temp_dir.h"

namespace lumaro::test {
namespace {

// Keeps only text ended by '\n', so a trailing piece with no newline is dropped and empty input
// gives no lines. For example, "a\nb\n" gives {"a","b"} while "a\nb" gives {"a"}.
std::vector<std::string> outputLines(const std::string& out) {
  std::vector<std::string> lines;
  for (std::size_t start = 0, end; (end = out.find('\n', start)) != std::string::npos;
       start = end + 1) {
    lines.push_back(out.substr(start, end - start));
  }
  return lines;
}

// Runs lumaro-cli with a temporary home and configuration folder.
class CliTest : public ::testing::Test {
 protected:
  // The home path is shell-quoted so a space in the temporary path cannot split the command. The
  // args are passed unquoted so tests can write their own shell quoting, as the JSON settings
  // cases do. Input becomes the child's standard input.
  CommandResult cli(const std::string& args, const std::string& input = {}) {
    const std::string home = shellQuote(home_.path().string());
    return runCommand(
        "HOME=" + home + " XDG_CONFIG_HOME=" + home + "/.config " + LUMARO_CLI_PATH + " " + args,
        input);
  }
  // A new folder per test, so settings written by one test never reach another.
  TempDir home_;
};

TEST_F(CliTest, HelpListsEveryCallWithItsArgumentsAndExitsZero) {
  // Top-level help and the help of a single call must both print the full usage.
  for (const char* option : {"--help", "-h", "vexInit --help"}) {
    SCOPED_TRACE(option);
    auto result = cli(option);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(result.out.starts_with("usage: lumaro-cli CALL [ARG...]")) << result.out;
    // Expected lines come from the bridge's own call table, so any call added there must appear in
    // help with its parameters upper-cased: a call "vexX" with params {"a","b"} must show "\n
    // vexX A B".
    for (const bridge::CallSpec& spec : bridge::callTable()) {
      std::string line = "\n  ";
      line += spec.name;
      for (std::string_view param : spec.paramNames) {
        line += ' ';
        line += base::asciiUpper(param);
      }
      EXPECT_NE(result.out.find(line), std::string::npos) << line;
    }
    for (const char* text : {"--wait-downloads", "--session", "--version", "\n  1  a download",
                             "\n  2  a call or the command line was refused"}) {
      EXPECT_NE(result.out.find(text), std::string::npos) << text;
    }
  }
  // Asking for help runs nothing: no settings file appears.
  EXPECT_FALSE(std::filesystem::exists(home_ / ".lumaro_config.json"));
}

TEST_F(CliTest, VersionPrintsTheProgramVersion) {
  auto result = cli("--version");
  EXPECT_EQ(result.exitCode, 0);
  // The same version string that vexInit reports under "version".
  EXPECT_EQ(result.out, "lumaro-cli 3.4\n");
}

TEST_F(CliTest, InitPrintsSettingsVersionAndDrivesOnOneLine) {
  auto result = cli("vexInit");
  ASSERT_EQ(result.exitCode, 0) << result.err;
  // The whole output is one JSON document ending in a newline.
  ASSERT_EQ(result.out.back(), '\n');
  auto answer = parseJSON(result.out);
  ASSERT_TRUE(answer) << result.out;
  EXPECT_EQ((*answer)["version"], "3.4");
  EXPECT_EQ((*answer)["theme"], "kestra");
  // The first drive is the overridden HOME.
  EXPECT_EQ((*answer)["drives"][0], home_.path().string());
}

TEST_F(CliTest, SettingsChangeIsWrittenToTheHomeFolder) {
  // The first argument is always taken as the call name, so bare JSON is refused with exit 2.
  auto result = cli(R"('{"anime_mode":true}')");
  ASSERT_EQ(result.exitCode, 2);  // no call name: the JSON is not a call

  result = cli(R"(vexSettings '{"anime_mode":true,"connections_per_download":2}')");
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out, "{\"status\":\"ok\"}\n");
  // The file is pretty-printed with two-space indents and keys in a fixed order, with defaults
  // filled in for keys the call did not give.
  EXPECT_EQ(readFile(home_ / ".lumaro_config.json"),
            "{\n  \"theme\": \"kestra\",\n  \"language\": \"en\",\n  \"download_drive\": \"" +
                home_.path().string() +
                "\",\n  \"anime_mode\": true,\n  \"iran_mode\": false,\n"
                "  \"connections_per_download\": 2\n}");
  // A new process reads the written file back, so the change outlasts the run.
  result = cli("vexInit");
  EXPECT_NE(result.out.find("\"connections_per_download\":2"), std::string::npos) << result.out;
}

TEST_F(CliTest, RejectedCallsExitTwoWithTheMessageOnStandardError) {
  // An unknown call, a missing argument and an extra argument are each refused before running,
  // with nothing on standard output.
  for (const char* args : {"vexNoSuchCall", "vexSettings", "vexWinMaximize extra"}) {
    SCOPED_TRACE(args);
    auto result = cli(args);
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_FALSE(result.err.empty());
  }
}

// A call answered with an error code changed nothing and exits two, its answer printed.
TEST_F(CliTest, CallsAnsweredWithAnErrorCodeExitTwo) {
  struct Case {
    const char* args;
    const char* code;
  } cases[] = {
      {"vexDownloadAction frob x ''", "invalid_argument"},
      {"vexDownloadAction PIN 0000000a ''", "invalid_argument"},
      {"vexDownloadAction pin 0000000a ''", "not_found"},
      {"vexDownloadAction start film__x file:///etc/passwd", "invalid_argument"},
      {"vexSettings '{\"language\":\"de\"}'", "invalid_argument"},
      {"vexSettings '{\"drive\":\"\"}'", "invalid_argument"},
      {"vexSettings '{\"download_drive\":\"/tmp\"}'", "invalid_argument"},
      {"vexFavAction remove nobody ''", "not_found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    auto result = cli(c.args);
    EXPECT_EQ(result.exitCode, 2) << result.out;
    auto answer = parseJSON(result.out);
    ASSERT_TRUE(answer && answer->is_object()) << result.out;
    EXPECT_EQ(answer->value("code", ""), c.code);
  }
  // None of the error-coded vexSettings calls saved anything.
  EXPECT_FALSE(std::filesystem::exists(home_ / ".lumaro_config.json"));
}

TEST_F(CliTest, SiteAddressFileIsReadAndWhatItLacksIsLogged) {
  // The file is looked for under XDG_CONFIG_HOME/lumaro, which the fixture set inside the
  // temporary home.
  std::filesystem::create_directories(home_ / ".config/lumaro");
  writeFile(home_ / ".config/lumaro/sites.conf",
            "f2m_base = ftp://films.example.org\n"
            "iran_base = http://127.0.0.1:1\n");
  auto result = cli("vexInit");
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_NE(result.err.find("sites.conf line 1: f2m_base refused: not an http"), std::string::npos)
      << result.err;
  // The trailing space after anime_base pins these two names at the start of the list. The search
  // that follows checks that iran_base, which had an http address, is absent after that point.
  auto placeholders = result.err.find("placeholders in use: f2m_base anime_base ");
  ASSERT_NE(placeholders, std::string::npos) << result.err;
  EXPECT_EQ(result.err.find("iran_base", placeholders), std::string::npos) << result.err;
}

TEST_F(CliTest, SessionAnswersEveryRefusedLineWithAnErrorLine) {
  auto result = cli("--session",
                    "not json\n"
                    "[\"vexNoSuchCall\"]\n"
                    "[\"vexSettings\"]\n"
                    "[\"vexWinMaximize\", 1]\n"
                    "[\"vexWinIsMaximized\"]\n");
  // One refused line is enough to make the whole session exit 2.
  EXPECT_EQ(result.exitCode, 2);
  auto lines = outputLines(result.out);
  ASSERT_EQ(lines.size(), 5u) << result.out;
  for (std::size_t i = 0; i < 4; ++i) {
    auto error = parseJSON(lines[i]);
    ASSERT_TRUE(error && error->is_object()) << lines[i];
    // An error answer has exactly one key, "error".
    ASSERT_EQ(error->size(), 1u) << lines[i];
    EXPECT_FALSE((*error)["error"].get<std::string>().empty()) << lines[i];
  }
  // The line after the refused ones still runs.
  EXPECT_EQ(lines[4], "false");
}

TEST_F(CliTest, SessionRunsLinesInOrderInOneProcess) {
  // Each line is one call as a JSON array; the settings argument is itself a JSON string holding
  // escaped JSON.
  auto result = cli("--session",
                    "[\"vexSettings\", \"{\\\"language\\\":\\\"fa\\\"}\"]\n"
                    "[\"vexWinMaximize\"]\n"
                    "[\"vexWinIsMaximized\"]\n"
                    "[\"vexInit\"]\n");
  ASSERT_EQ(result.exitCode, 0) << result.err;
  auto lines = outputLines(result.out);
  ASSERT_EQ(lines.size(), 4u) << result.out;
  EXPECT_EQ(lines[0], R"({"status":"ok"})");
  // This answer is bare text, not a JSON string.
  EXPECT_EQ(lines[1], "maximized");
  EXPECT_EQ(lines[2], "true");
  // The language set by the first line is seen by the last.
  EXPECT_EQ((*parseJSON(lines[3]))["language"], "fa");
}

}  // namespace
}  // namespace lumaro::test
