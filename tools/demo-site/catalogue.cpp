/*
 * Builds the demo site's fixed list of made-up titles once, from two seed tables, and offers
 * helpers that turn a title into a URL slug or a dotted release-style name and a genre slug into a
 * display name. Each seed becomes a DemoTitle whose runtime, country and cast are computed from
 * its id, so every run yields identical data. Films take ids from 101 and series from 301, in
 * table order.
 */
#include "catalogue.h"

#include <cctype>
#include <map>

namespace lumaro::demo {

namespace {

// One hand-written entry: titles and synopses in two languages, year, rating and genre slugs.
// Everything else in a DemoTitle is derived in fromSeed.
struct Seed {
  const char* title;
  const char* persian;
  int year;
  double imdb;
  std::vector<std::string> genres;
  const char* synopsis;
  const char* persianSynopsis;
};

// Made-up titles: films first, then series. Every word here belongs to the demo.
const Seed kFilms[] = {
    {"Quiet Harbour",
     "بندر آرام",
     2023,
     7.8,
     {"drama", "mystery"},
     "A lighthouse keeper finds a letter that was never sent.",
     "نگهبان فانوس دریایی نامه‌ای پیدا می‌کند که هرگز "
     "فرستاده "
     "نشد."},
    {"Iron Meridian",
     "نصف‌النهار آهنین",
     2024,
     6.9,
     {"action", "sci-fi"},
     "A surveyor races a storm across a railway that crosses a continent.",
     "یک نقشه‌بردار در مسیر راه‌آهنی که قاره را می‌پیماید با طوفان "
     "مسابقه "
     "می‌دهد."},
    {"The Paper Orchard",
     "باغ کاغذی",
     2022,
     8.1,
     {"drama", "romance"},
     "Two cousins inherit an orchard and a debt nobody mentioned.",
     "دو پسرعمو باغی را به ارث می‌برند همراه با بدهی‌ای که کسی از آن حرفی "
     "نزده "
     "بود."},
    {"Night Shift at Kestrel Lane",
     "شیفت شب در کوچه کسترل",
     2021,
     6.4,
     {"comedy"},
     "A pharmacy, one night, eleven strange customers.",
     "یک داروخانه، یک شب، یازده مشتری عجیب."},
    {"Glass Canyon",
     "دره شیشه‌ای",
     2023,
     7.2,
     {"adventure", "thriller"},
     "Climbers trapped above a canyon of mirrored stone.",
     "کوهنوردانی که بالای دره‌ای از سنگ‌های آینه‌ای "
     "گرفتار "
     "شده‌اند."},
    {"Lanterns Under Water",
     "فانوس‌های زیر آب",
     2020,
     7.5,
     {"fantasy", "drama"},
     "A diver follows lights that should not exist.",
     "غواصی نورهایی را دنبال می‌کند که نباید وجود داشته "
     "باشند."},
    {"The Long Recess",
     "زنگ تفریح طولانی",
     2024,
     6.1,
     {"comedy", "drama"},
     "A school bell breaks and nobody wants to fix it.",
     "زنگ مدرسه خراب می‌شود و هیچ‌کس نمی‌خواهد تعمیرش "
     "کند."},
    {"Cold Signal",
     "سیگنال سرد",
     2022,
     7.0,
     {"sci-fi", "horror"},
     "A research station receives its own distress call.",
     "یک ایستگاه تحقیقاتی پیام کمک خودش را دریافت "
     "می‌کند."},
    {"Saffron Road",
     "جاده زعفران",
     2021,
     7.9,
     {"adventure", "drama"},
     "A truck driver and a runaway cross the desert at harvest time.",
     "یک راننده کامیون و یک فراری در فصل برداشت از کویر "
     "می‌گذرند."},
    {"Clockwork Fox",
     "روباه کوکی",
     2023,
     7.4,
     {"animation", "adventure"},
     "A wind-up fox looks for the hand that made it.",
     "روباهی کوکی به دنبال دستی است که آن را ساخته."},
    {"The Ninth Floor",
     "طبقه نهم",
     2020,
     6.6,
     {"horror", "mystery"},
     "The lift stops at a floor the building does not have.",
     "آسانسور در طبقه‌ای می‌ایستد که ساختمان ندارد."},
    {"Borrowed Summer",
     "تابستان قرضی",
     2024,
     7.1,
     {"romance", "comedy"},
     "House-sitting for a stranger becomes a life swap.",
     "نگهداری از خانه یک غریبه به جابه‌جایی زندگی "
     "می‌رسد."},
    {"Ash and Anchor",
     "خاکستر و لنگر",
     2022,
     6.8,
     {"action", "thriller"},
     "A retired captain takes one last cargo north.",
     "ناخدایی بازنشسته آخرین محموله را به شمال می‌برد."},
    {"Moon Over Tabriz Street",
     "ماه بر فراز خیابان تبریز",
     2021,
     8.3,
     {"drama"},
     "Neighbours on one street through one long winter.",
     "همسایه‌های یک خیابان در طول یک زمستان بلند."},
    {"Starling Academy",
     "آکادمی سار",
     2023,
     7.6,
     {"anime", "fantasy"},
     "Students of a floating school learn to speak with birds.",
     "شاگردان مدرسه‌ای معلق زبان پرندگان را یاد "
     "می‌گیرند."},
};

// Series use the same shape. Their ids run 301 to 309, so they never collide with the fifteen
// films at 101 to 115.
const Seed kSeries[] = {
    {"Harbour Lights",
     "چراغ‌های بندر",
     2022,
     8.0,
     {"drama", "mystery"},
     "A fishing town keeps a secret for three generations.",
     "شهری ماهیگیری رازی را سه نسل نگه می‌دارد."},
    {"Orbit Station Nine",
     "ایستگاه مداری نه",
     2023,
     7.3,
     {"sci-fi", "thriller"},
     "The crew of a failing station votes on who goes home.",
     "خدمه یک ایستگاه رو به خرابی رأی می‌دهند چه کسی به "
     "خانه "
     "برگردد."},
    {"The Tailor's Daughters",
     "دختران خیاط",
     2021,
     7.7,
     {"drama", "romance"},
     "Four sisters run their late father's shop.",
     "چهار خواهر مغازه پدر درگذشته‌شان را می‌گردانند."},
    {"Pocket Dragons",
     "اژدهاهای جیبی",
     2024,
     7.9,
     {"anime", "adventure"},
     "Tiny dragons hatch in a city library.",
     "اژدهاهای کوچک در کتابخانه شهر از تخم بیرون "
     "می‌آیند."},
    {"Desk Thirteen",
     "میز سیزده",
     2022,
     6.7,
     {"comedy"},
     "An office where every complaint comes true.",
     "اداره‌ای که هر شکایتی در آن به واقعیت می‌پیوندد."},
    {"Winter Relay",
     "امدادی زمستان",
     2023,
     7.1,
     {"adventure", "drama"},
     "Mail carriers cross the mountains before the pass closes.",
     "نامه‌رسان‌ها پیش از بسته شدن گردنه از کوه‌ها "
     "می‌گذرند."},
    {"Spirit Lantern",
     "فانوس روح",
     2021,
     8.4,
     {"anime", "fantasy"},
     "A boy carries a lantern that shows the dead the way home.",
     "پسری فانوسی دارد که راه خانه را به مردگان نشان "
     "می‌دهد."},
    {"Static",
     "پارازیت",
     2024,
     6.5,
     {"horror", "sci-fi"},
     "A radio host hears tomorrow's calls today.",
     "مجری رادیو تماس‌های فردا را امروز می‌شنود."},
    {"Kitchen Confidential Nine",
     "آشپزخانه شماره نه",
     2022,
     7.0,
     {"comedy", "drama"},
     "Nine cooks, one kitchen, one star to win.",
     "نه آشپز، یک آشپزخانه و یک ستاره برای بردن."},
};

// fromSeed indexes this by id modulo 5, so the five entries cycle as ids climb.
const char* kCountries[] = {"ایران", "ژاپن", "فرانسه", "انگلستان", "کانادا"};

// Keeps ASCII letters and digits in lower case and turns every other run of bytes into one hyphen,
// so "The Tailor's Daughters" gives the-tailor-s-daughters.
std::string slugOf(const std::string& title) {
  std::string slug;
  for (char c : title) {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      slug += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    } else if (!slug.empty() && slug.back() != '-') {
      slug += '-';
    }
  }
  // Removes the hyphen left by a title that ends in punctuation.
  while (!slug.empty() && slug.back() == '-')
    slug.pop_back();
  return slug;
}

DemoTitle fromSeed(const Seed& seed, int id, bool series) {
  DemoTitle t;
  t.id = id;
  t.title = seed.title;
  t.slug = slugOf(seed.title);
  t.persianTitle = seed.persian;
  t.year = seed.year;
  t.series = series;
  t.imdb = seed.imdb;
  t.genres = seed.genres;
  t.synopsis = seed.synopsis;
  t.persianSynopsis = seed.persianSynopsis;
  // Either anime or animation marks the title as anime, so Clockwork Fox counts too.
  for (const auto& g : t.genres)
    if (g == "anime" || g == "animation") t.anime = true;
  // Series run 42 to 56 minutes and films 88 to 127. For film 101: 101 * 7 = 707, 707 % 40 = 27,
  // and 88 + 27 = 115 minutes. For series 301: 301 % 15 = 1, giving 43 minutes.
  t.minutes = series ? 42 + id % 15 : 88 + (id * 7) % 40;
  // Film 101 gets entry 1, because 101 % 5 = 1.
  t.country = kCountries[id % 5];
  // Makes four cast names numbered 1 to 40. For id 101 the values 303, 310, 317 and 324, taken
  // modulo 40 and plus one, give actors 24, 31, 38 and 5.
  for (int i = 0; i < 4; ++i)
    t.cast.push_back("Demo Actor " + std::to_string((id * 3 + i * 7) % 40 + 1));
  return t;
}

}  // namespace

const std::vector<DemoTitle>& demoTitles() {
  // A function-local static filled by a lambda that runs once, on the first call. The language
  // makes that first initialisation thread-safe, and every caller gets a reference to the same
  // vector.
  static const std::vector<DemoTitle> titles = [] {
    std::vector<DemoTitle> all;
    int id = 101;
    for (const auto& seed : kFilms)
      all.push_back(fromSeed(seed, id++, false));
    // Series restart numbering at 301 instead of continuing after the films.
    id = 301;
    for (const auto& seed : kSeries)
      all.push_back(fromSeed(seed, id++, true));
    return all;
  }();
  return titles;
}

std::string persianGenre(const std::string& slug) {
  static const std::map<std::string, std::string> names = {
      {"action", "اکشن"},    {"anime", "انیمه"},          {"animation", "انیمیشن"},
      {"horror", "ترسناک"},  {"drama", "درام"},           {"fantasy", "فانتزی"},
      {"comedy", "کمدی"},    {"adventure", "ماجراجویی"},  {"sci-fi", "علمی تخیلی"},
      {"mystery", "معمایی"}, {"thriller", "هیجان انگیز"}, {"romance", "عاشقانه"},
  };
  auto it = names.find(slug);
  // An unknown slug comes back unchanged, so a genre without a translation still shows its slug.
  return it == names.end() ? slug : it->second;
}

// Works like slugOf but keeps case, joins words with dots and appends the year: Ash and Anchor of
// 2022 becomes Ash.and.Anchor.2022. An empty title would give .2022.
std::string dottedName(const DemoTitle& title) {
  std::string name;
  for (char c : title.title) {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      name += c;
    } else if (!name.empty() && name.back() != '.') {
      name += '.';
    }
  }
  // Dots never repeat, so at most one trailing dot can be left and a single pop removes it.
  if (!name.empty() && name.back() == '.') name.pop_back();
  return name + "." + std::to_string(title.year);
}

}  // namespace lumaro::demo
