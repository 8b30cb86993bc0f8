/*
 * Verifies that score parsing ignores the process locale. Under a German locale, where strtod
 * treats a comma as the decimal mark, scoreNumber and the Iran and anime listing readers must
 * still read a point as the decimal mark.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>

#include "core/catalog/anime.h"
#include "core/catalog/iran.h"
#include "core/catalog/listing_numbers.h"
#include "sites_test_support.h"

namespace lumaro::catalog {
namespace {

using test::ReaderSites;
using test::siteFixture;

// The process locale switched to one that writes decimals with a comma, as the desktop program
// adopts the user's locale through GTK; restored afterwards.
class DecimalCommaLocale {
 public:
  // The previous locale name is copied into a string before switching, because the pointer
  // setlocale returns may be overwritten by the next call.
  DecimalCommaLocale() : previous_(std::setlocale(LC_ALL, nullptr)) {
    active_ = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
  }
  ~DecimalCommaLocale() { std::setlocale(LC_ALL, previous_.c_str()); }
  bool active() const { return active_; }

 private:
  std::string previous_;
  bool active_ = false;
};

TEST(CatalogLocaleTest, ScoresReadTheSameUnderADecimalCommaLocale) {
  DecimalCommaLocale locale;
  ASSERT_TRUE(locale.active()) << "the de_DE.UTF-8 locale is missing (scripts/setup makes it)";
  // strtod stopping at the point and giving 7 proves the comma locale is actually in force.
  ASSERT_EQ(std::strtod("7.4", nullptr), 7.0) << "the locale's decimal comma is not in force";

  struct Case {
    const char* text;
    double want;
  } cases[] = {{"7.4", 7.4}, {"8", 8}, {"9.25/10", 9.25}, {" +6.5", 6.5},
               {"", 0},      {"x", 0}, {"inf", 0},        {"1e999", 0}};
  for (const auto& c : cases)
    EXPECT_DOUBLE_EQ(scoreNumber(c.text), c.want) << c.text;

  ReaderSites iranSites;
  iranSites.site.page("/", siteFixture("iran", "list.html"));
  SourcePage iran = browseIran(iranSites.app().catalogServices(), 1, "");
  ASSERT_FALSE(iran.movies.empty());
  EXPECT_DOUBLE_EQ(iran.movies[0].ScoreValue, 7.4);

  ReaderSites animeSites;
  animeSites.site.page("/anime/", siteFixture("anime", "list.html"));
  SourcePage anime = browseAnime(animeSites.app().catalogServices(), 1);
  ASSERT_FALSE(anime.movies.empty());
  EXPECT_DOUBLE_EQ(anime.movies[0].ScoreValue, 8.1);
}

}  // namespace
}  // namespace lumaro::catalog
