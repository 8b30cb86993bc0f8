/*
 * Checks the error catalogue from outside. Every code from value zero up to save_failed must
 * round-trip through its name, have both an English and a Persian reason, and differ from every
 * other code. System error numbers must map onto a small set of codes. The loop casts every
 * integer in that range to a code, so it assumes the enum runs densely from zero to save_failed; a
 * code added after save_failed would escape every check here.
 */
#include "core/base/error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <set>
#include <string>

namespace lumaro {
namespace {

TEST(ErrorTest, EveryCodeHasAStableNameAndAMessageInBothLanguages) {
  std::set<std::string> names, english, persian;
  for (int i = 0; i <= static_cast<int>(ErrorCode::save_failed); ++i) {
    const auto code = static_cast<ErrorCode>(i);
    const std::string name(errorCodeName(code));
    SCOPED_TRACE(name);
    // The name must map back to exactly this code and use only lower-case ASCII letters and
    // underscores.
    EXPECT_EQ(errorCodeFromName(name), code);
    EXPECT_EQ(name.find_first_not_of("abcdefghijklmnopqrstuvwxyz_"), std::string::npos);
    // Status 503 is passed so that a reason with a {status} placeholder gets a value; the Persian
    // text must never keep the placeholder raw.
    const Error error{"detail", code, 503};
    const std::string en = errorReason(error, "en");
    const std::string fa = errorReason(error, "fa");
    // Persian text is in the Arabic block (lead bytes D8 to DB), never English again.
    EXPECT_NE(fa.find_first_of("\xD8\xD9\xDA\xDB"), std::string::npos) << fa;
    EXPECT_EQ(fa.find("{status}"), std::string::npos);
    names.insert(name);
    english.insert(en);
    persian.insert(fa);
  }
  // No two codes say the same thing.
  const std::size_t codes = static_cast<std::size_t>(ErrorCode::save_failed) + 1;
  EXPECT_EQ(names.size(), codes);
  EXPECT_EQ(english.size(), codes);
  EXPECT_EQ(persian.size(), codes);
  // Name lookup is case-sensitive: "Disk_Full" is refused even though disk_full exists.
  EXPECT_FALSE(errorCodeFromName("Disk_Full"));
  EXPECT_FALSE(errorCodeFromName(""));
  // A language other than en or fa falls back to English, so "de" gives the English reason.
  EXPECT_EQ(errorReason(httpStatusError(404), "en"), "The server answered HTTP 404");
  EXPECT_EQ(errorReason(httpStatusError(404), "de"), "The server answered HTTP 404");
}

TEST(ErrorTest, SystemErrorsAreToldByTheirNumber) {
  struct Case {
    int number;
    ErrorCode code;
  } cases[] = {{ENOSPC, ErrorCode::disk_full},         {EDQUOT, ErrorCode::disk_full},
               {EACCES, ErrorCode::permission_denied}, {EROFS, ErrorCode::permission_denied},
               {ENOENT, ErrorCode::not_found},         {EIO, ErrorCode::write_failed}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.number);
    // Each case checks the mapped code and that the caller's context stays as the message prefix,
    // followed by ": ".
    const Error error = systemError(c.number, "cannot write /x");
    EXPECT_EQ(error.code, c.code);
    EXPECT_TRUE(error.message.starts_with("cannot write /x: ")) << error.message;
  }
}

}  // namespace
}  // namespace lumaro
