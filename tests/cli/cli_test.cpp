#include <gtest/gtest.h>

#include "core/json/json.h"
#include "support/run_command.h"
#include "support/temp_dir.h"

namespace lumaro::test {
namespace {

// Runs lumaro-cli with a temporary home folder.
class CliTest : public ::testing::Test {
 protected:
  CommandResult cli(const std::string& args, const std::string& input = {}) {
    return runCommand("HOME=" + shellQuote(home_.path().string()) + " " + LUMARO_CLI_PATH + " " + args,
                      input);
  }
  TempDir home_;
};

TEST_F(CliTest, InitPrintsSettingsVersionAndDrivesOnOneLine) {
  auto result = cli("vexInit");
  ASSERT_EQ(result.exitCode, 0) << result.err;
  ASSERT_EQ(result.out.back(), '\n');
  auto answer = parseJSON(result.out);
  ASSERT_TRUE(answer) << result.out;
  EXPECT_EQ((*answer)["version"], "3.4");
  EXPECT_EQ((*answer)["theme"], "kestra");
  EXPECT_EQ((*answer)["drives"][0], home_.path().string());
}

TEST_F(CliTest, SettingsChangeIsWrittenToTheHomeFolder) {
  auto result = cli(R"('{"anime_mode":true}')");
  ASSERT_EQ(result.exitCode, 2);  // no call name: the JSON is not a call

  result = cli(R"(vexSettings '{"anime_mode":true}')");
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out, "{\"status\":\"ok\"}\n");
  EXPECT_EQ(readFile(home_ / ".lumaro_config.json"),
            "{\n  \"theme\": \"kestra\",\n  \"language\": \"en\",\n  \"download_drive\": \"" +
                home_.path().string() +
                "\",\n  \"anime_mode\": true,\n  \"iran_mode\": false\n}");
}

TEST_F(CliTest, RejectedCallsExitTwoWithTheMessageOnStandardError) {
  for (const char* args : {"vexNoSuchCall", "vexSettings", "vexWinMaximize extra"}) {
    SCOPED_TRACE(args);
    auto result = cli(args);
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_FALSE(result.err.empty());
  }
}

TEST_F(CliTest, SessionRunsLinesInOrderInOneProcess) {
  auto result = cli("--session",
                    "[\"vexSettings\", \"{\\\"language\\\":\\\"fa\\\"}\"]\n"
                    "[\"vexWinMaximize\"]\n"
                    "[\"vexWinIsMaximized\"]\n"
                    "[\"vexInit\"]\n");
  ASSERT_EQ(result.exitCode, 0) << result.err;
  std::vector<std::string> lines;
  for (std::size_t start = 0, end; (end = result.out.find('\n', start)) != std::string::npos;
       start = end + 1) {
    lines.push_back(result.out.substr(start, end - start));
  }
  ASSERT_EQ(lines.size(), 4u) << result.out;
  EXPECT_EQ(lines[0], R"({"status":"ok"})");
  EXPECT_EQ(lines[1], "maximized");
  EXPECT_EQ(lines[2], "true");
  EXPECT_EQ((*parseJSON(lines[3]))["language"], "fa");
}

}  // namespace
}  // namespace lumaro::test
