/*
 * Tests the bridge between the page's script calls and the app. decodeArgs checks a JSON argument
 * array against declared parameter types. Bridge::call looks up a named call and runs its handler
 * only once the arguments pass. The script helpers build the JavaScript that hands answers back to
 * the page. FakeHost records what the bridge asks of the window and desktop, and the last test
 * runs the generated scripts in node to confirm texts arrive byte for byte.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <set>

#include "bridge/bridge.h"
#include "bridge/script_literal.h"
#include "core/json/json.h"
#include "support/fake_host.h"
#include "support/temp_dir.h"
#include "support/test_context.h"

namespace lumaro::bridge {
namespace {

using enum ParamType;

TEST(DecodeArgsTest, AcceptsExactlyTheDeclaredTypesAndCount) {
  const std::vector<ParamType> browse = {text, integer, text};
  auto ok = decodeArgs(R"(["r1", 2, "action"])", browse);
  ASSERT_TRUE(ok) << ok.error().message;
  EXPECT_EQ(ok->text(0), "r1");
  EXPECT_EQ(ok->integer(1), 2);
  EXPECT_EQ(ok->text(2), "action");
  // A whole-valued floating number is accepted as an integer, while 2.5 and 1e300 below are
  // refused.
  EXPECT_EQ(decodeArgs(R"(["r1", 3.0, ""])", browse)->integer(1), 3);

  // A message names the expected count or the one-based position of the bad argument, or says the
  // input is not an array or not JSON at all.
  struct Case {
    const char* args;
    std::vector<ParamType> params;
    const char* messagePart;
  } refused[] = {
      {R"(["r1", 2])", browse, "expected 3"},
      {R"(["r1", 2, "", "extra"])", browse, "expected 3"},
      {R"(["r1", "2", ""])", browse, "argument 2"},
      {R"(["r1", 2.5, ""])", browse, "argument 2"},
      {R"(["r1", 1e300, ""])", browse, "argument 2"},
      {R"([1, 2, ""])", browse, "argument 1"},
      {R"(["r1", 2, null])", browse, "argument 3"},
      {R"([1])", {boolean}, "argument 1"},
      {R"({"a": 1})", {}, "not a JSON array"},
      {R"("r1")", {text}, "not a JSON array"},
      {R"([)", {}, "not valid JSON"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.args);
    auto result = decodeArgs(c.args, c.params);
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().message.find(c.messagePart), std::string::npos)
        << result.error().message;
  }
}

TEST(BridgeTest, RejectedCallsNeverRunTheirHandler) {
  test::TestContext t;
  t.app().loadStores();
  test::FakeHost host;
  Bridge bridge(t.app(), host, host);
  // A missing argument, an object where text is expected, an extra argument, broken JSON and a
  // non-array are all refused.
  for (const char* args : {R"([])", R"([{"theme":"x"}])", R"(["{}", "{}"])", "[", R"({})"}) {
    SCOPED_TRACE(args);
    EXPECT_FALSE(bridge.call("vexSettings", args));
  }
  // The settings file is absent, which shows that none of the refused calls reached the handler.
  EXPECT_FALSE(std::filesystem::exists(t.app().configPath()));  // the handler would write it
  EXPECT_FALSE(bridge.call("vexNoSuchCall", "[]"));

  auto answer = bridge.call("vexSettings", R"(["{\"theme\":\"x\"}"])");
  ASSERT_TRUE(answer);
  EXPECT_EQ(std::get<std::string>(*answer), R"({"status":"ok"})");
  // The save goes through the app's writers; flush makes the file visible to the check.
  t.app().writers().flush();
  EXPECT_TRUE(std::filesystem::exists(t.app().configPath()));
}

TEST(BridgeTest, WindowCallsAnswerAndFullScreenWaitsForTheUiThread) {
  test::TestContext t;
  test::FakeHost host;
  Bridge bridge(t.app(), host, host);
  // vexWinMaximize toggles: the first call maximizes and the second restores.
  EXPECT_EQ(encodeAnswer(*bridge.call("vexWinMaximize", "[]")), R"("maximized")");
  EXPECT_EQ(encodeAnswer(*bridge.call("vexWinIsMaximized", "[]")), "true");
  EXPECT_EQ(encodeAnswer(*bridge.call("vexWinMaximize", "[]")), R"("restored")");
  // vexFullscreen answers "ok" at once, but the change is queued; the window changes only when the
  // host runs its UI-thread queue.
  EXPECT_EQ(encodeAnswer(*bridge.call("vexFullscreen", "[true]")), R"("ok")");
  EXPECT_FALSE(host.fullscreen);
  host.runQueued();
  EXPECT_TRUE(host.fullscreen);
}

TEST(BridgeTest, OnlyWebAddressesAreHandedToTheDesktop) {
  test::TestContext t;
  test::FakeHost host;
  Bridge bridge(t.app(), host, host);
  // Only http and https addresses that carry a host, in any letter case, are opened.
  struct Case {
    const char* address;
    bool opened;
  } cases[] = {
      {"https://lumaro.test/app?id=lumaro", true},
      {"HTTP://Lumaro.test/", true},
      {"file:///etc/passwd", false},
      {"smb://server/share", false},
      {"javascript:alert(1)", false},
      {"nosuchscheme://nothing", false},
      {"/home/ana/film.mkv", false},
      {"https://", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    host.opened.clear();
    auto answer = bridge.call("vexOpenURL", Json::array({c.address}).dump());
    ASSERT_TRUE(answer);
    EXPECT_EQ(encodeAnswer(*answer), R"("ok")");  // the page's answer never changes
    EXPECT_EQ(host.opened,
              c.opened ? std::vector<std::string>{c.address} : std::vector<std::string>{});
  }
}

TEST(BridgeTest, InitAnswersTheHostsDrives) {
  test::TestContext t;
  t.app().loadStores();
  test::FakeHost host;
  // The drive list comes from the host and is passed through unchanged as the "drives" field of
  // the init answer.
  host.driveList = {"/home/ana", "/media/ana/USB stick"};
  Bridge bridge(t.app(), host, host);
  auto answer = parseJSON(std::get<std::string>(*bridge.call("vexInit", "[]")));
  ASSERT_TRUE(answer);
  EXPECT_EQ((*answer)["drives"], Json(host.driveList));
}

TEST(BridgeTest, CallTableNamesAreUniqueAndBoundInTableOrder) {
  test::TestContext t;
  test::FakeHost host;
  Bridge bridge(t.app(), host, host);
  bridge.bindAll();
  std::vector<std::string> expected;
  // bindAll must bind the calls in callTable order, starting with vexInit.
  for (const CallSpec& spec : callTable()) {
    expected.emplace_back(spec.name);
    // Usage texts name every parameter.
    EXPECT_EQ(spec.paramNames.size(), spec.params.size()) << spec.name;
  }
  EXPECT_EQ(host.boundNames, expected);
  EXPECT_EQ(std::set<std::string>(expected.begin(), expected.end()).size(), expected.size());
  EXPECT_EQ(expected.front(), "vexInit");
  // A bound call answers JSON text and rejects bad arguments with a message.
  EXPECT_EQ(host.bindings.at("vexWinClose")("[]"), R"("ok")");
  EXPECT_FALSE(host.bindings.at("vexWinClose")("[1]"));
}

TEST(ScriptLiteralTest, ScriptsHaveTheExactShape) {
  EXPECT_EQ(deliveryScript("r1", R"({"a":"b"})"), R"(window.__deliver("r1","{\"a\":\"b\"}");)");
  EXPECT_EQ(pushScript("{}"), R"(window.__subsUpdate && window.__subsUpdate("{}");)");
  EXPECT_EQ(jsonStringLiteral("a\x01\x7f\xE2\x80\xA8"), R"("a\u0001\u007f\u2028")");
}

// Writes each byte as two lower-case hex digits, so node's output can be compared byte for byte
// without decoding any text.
std::string hex(std::string_view bytes) {
  std::string out;
  char pair[3];
  for (unsigned char c : bytes) {
    std::snprintf(pair, sizeof pair, "%02x", c);
    out += pair;
  }
  return out;
}

TEST(ScriptLiteralTest, DeliveredTextsArriveUnchangedInARealScriptEngine) {
  struct Case {
    std::string sent;
    std::string received;  // what the page must see (invalid UTF-8 repaired)
  } cases[] = {
      {R"({"title":"say \"hi\""})", R"({"title":"say \"hi\""})"},
      {"back\\slash \\\\ \\u0041", "back\\slash \\\\ \\u0041"},
      {"line\nbreak\r\ntab\t", "line\nbreak\r\ntab\t"},
      {"sep\xE2\x80\xA8para\xE2\x80\xA9", "sep\xE2\x80\xA8para\xE2\x80\xA9"},
      {"\xD9\x81\xDB\x8C\xD9\x84\xD9\x85 \xF0\x9F\x8E\xAC",
       "\xD9\x81\xDB\x8C\xD9\x84\xD9\x85 \xF0\x9F\x8E\xAC"},
      {"bad \xFF\xC3 end \xED\xA0\x80",
       "bad \xEF\xBF\xBD\xEF\xBF\xBD end \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {std::string("nul\0inside</script>", 19), std::string("nul\0inside</script>", 19)},
  };
  test::TempDir dir;
  // The script defines window.__deliver to print each id with the hex of the text's UTF-8 bytes,
  // so any change to a delivered text shows in the output.
  std::string script =
      "const window = {};\n"
      "window.__deliver = (id, text) => console.log(id + ' ' + Buffer.from(text, "
      "'utf8').toString('hex'));\n";
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    std::string id = "r";
    id += std::to_string(i + 1);
    script += deliveryScript(id, cases[i].sent) + "\n";
  }
  test::writeFile(dir / "deliver.js", script);
  std::string command = "node " + (dir / "deliver.js").string();
  // Runs the script with node from the PATH; a nonzero exit, such as a syntax error from a badly
  // escaped literal, fails the test and shows node's output.
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
    output.append(buffer, n);
  ASSERT_EQ(::pclose(pipe), 0) << output;

  std::string expected;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    expected += 'r';
    expected += std::to_string(i + 1);
    expected += ' ';
    expected += hex(cases[i].received);
    expected += '\n';
  }
  // Each invalid input byte arrives as U+FFFD, as the cases show; everything else, NUL and
  // "</script>" included, must arrive unchanged.
  EXPECT_EQ(output, expected);
}

}  // namespace
}  // namespace lumaro::bridge
