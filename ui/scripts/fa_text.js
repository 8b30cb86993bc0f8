'use strict';
// English display of the Persian text the catalogue sites deliver: digits, genre names, status
// words, weekday names and a few common words. Used only while the interface language is English.

const FA_DIGITS = {
  '۰': '0', '۱': '1', '۲': '2', '۳': '3', '۴': '4', '۵': '5', '۶': '6', '۷': '7', '۸': '8', '۹': '9',
  '٠': '0', '١': '1', '٢': '2', '٣': '3', '٤': '4', '٥': '5', '٦': '6', '٧': '7', '٨': '8', '٩': '9',
};

// Genre names by their normalised Persian (or site) spelling. The words joined by U+200C
// normalise to the spaced forms below, so both spellings find their English name.
const FA_GENRE_EN = {
  "درام": "Drama",
  "اکشن": "Action",
  "کمدی": "Comedy",
  "ترسناک": "Horror",
  "علمی تخیلی": "Sci-Fi",
  "علمی-تخیلی": "Sci-Fi",
  "science-fiction": "Sci-Fi",
  "فانتزی": "Fantasy",
  "ماجراجویی": "Adventure",
  "معمایی": "Mystery",
  "رازآلود": "Mystery",
  "راز آلود": "Mystery",
  "هیجان انگیز": "Thriller",
  "هیجانی": "Thriller",
  "تعلیق": "Suspense",
  "عاشقانه": "Romance",
  "رمانتیک": "Romance",
  "انیمیشن": "Animation",
  "انیمه": "Anime",
  "مستند": "Documentary",
  "بیوگرافی": "Biography",
  "تاریخی": "History",
  "خانوادگی": "Family",
  "جنایی": "Crime",
  "جنگی": "War",
  "موزیک": "Music",
  "موزیکال": "Musical",
  "ورزشی": "Sports",
  "وسترن": "Western",
  "سریال": "Series",
  "فیلم": "Movie",
  "کوتاه": "Short",
  "هندی": "Indian",
  "کره ای": "Korean",
  "ترکی": "Turkish",
  "ایرانی": "Iranian",
  "اکشن و ماجراجویی": "Action & Adventure",
  "جاسوسی": "Spy",
  "پزشکی": "Medical",
  "غذا": "Food",
  "فراطبیعی": "Supernatural",
  "ماورا طبیعی": "Supernatural",
  "ماوراطبیعی": "Supernatural",
  "ماوراء طبیعی": "Supernatural",
  "برنامه تلویزیونی": "TV Show",
  "مسابقه ها": "Game Show",
  "جنون": "Madness",
  "بقا": "Survival",
  "تناسخ": "Reincarnation",
  "جادویی": "Magic",
  "خون آشام": "Vampire",
  "اساطیر": "Mythology",
  "آشپزی": "Cooking",
  "آموزشی": "Educational",
  "مدرسه": "School",
  "مدرسه ای": "School",
  "شونن": "Shounen",
  "شوجو": "Shoujo",
  "سینن": "Seinen",
  "جوسی": "Josei",
  "ایسکای": "Isekai",
  "زندگی روزمره": "Slice of Life",
  "بخشی از زندگی": "Slice of Life",
  "ابرقهرمانی": "Superhero",
  "روانشناختی": "Psychological",
  "نظامی": "Military",
  "فضایی": "Space",
  "سفر در زمان": "Time Travel",
  "بازی": "Game",
  "بازی ویدیویی": "Video Game",
  "بازی استراتژیک": "Strategy Game",
  "بازی پررسیک": "High-Stakes Game",
  "هنرهای رزمی": "Martial Arts",
  "هنرهای نمایشی": "Performing Arts",
  "دخترانه": "Girls",
  "پسرانه": "Boys",
  "دختر جادویی": "Magical Girl",
  "دختران بامزه": "Cute Girls",
  "خشونت": "Violence",
  "بالغانه": "Mature",
  "التیام بخش": "Healing",
  "حیوانات خانگی": "Pets",
  "ربات ها": "Robots",
  "جرایم سازمان یافته": "Organized Crime",
  "کارتون": "Cartoon",
  "تخیلی": "Fiction",
  "آیدل": "Idol",
  "سامورایی": "Samurai",
  "شیطانی": "Demonic",
  "فرهنگ اوتاکو": "Otaku Culture",
  "قدرتی": "Super Power",
  "ماشین ها": "Cars",
  "محل کار": "Workplace",
  "زندگی کاری": "Work Life",
  "مراقبت از کودک": "Childcare",
  "هارم": "Harem",
  "هارم معکوس": "Reverse Harem",
  "پارودی": "Parody",
  "پلیسی": "Police",
  "کاراگاه": "Detective",
  "ورزش تیمی": "Team Sports",
  "ورزش های رزمی": "Combat Sports",
  "دوبله فارسی": "Persian Dub",
  "زیرنویس": "Subtitle",
  "اکران": "Screening",
  "بزودی": "Coming Soon",
};

// Longer phrases come before the shorter ones they contain.
const FA_STATUS_EN = [
  ['در حال پخش', 'Airing'],
  ['درحال پخش', 'Airing'],
  ['در حال انتشار', 'Airing'],
  ['به اتمام رسیده', 'Finished'],
  ['به پایان رسیده', 'Finished'],
  ['اتمام پخش', 'Finished'],
  ['پایان یافته', 'Finished'],
  ['تمام شده', 'Finished'],
  ['به اتمام رسید', 'Finished'],
  ['پخش شده', 'Aired'],
  ['کنسل شده', 'Cancelled'],
  ['لغو شده', 'Cancelled'],
  ['متوقف شده', 'On Hold'],
  ['به زودی', 'Coming Soon'],
  ['بزودی', 'Coming Soon'],
  ['در حال تولید', 'In Production'],
  ['هنوز پخش نشده', 'Not Yet Aired'],
  ['تمدید شده', 'Renewed'],
];

// Compound weekday names first; between their two words any run of white space or U+200C, or nothing.
const FA_DAY_RULES = [
  [/پنج[\s\u200c]*شنبه/g, 'Thursday'],
  [/چهار[\s\u200c]*شنبه/g, 'Wednesday'],
  [/سه[\s\u200c]*شنبه/g, 'Tuesday'],
  [/دو[\s\u200c]*شنبه/g, 'Monday'],
  [/یک[\s\u200c]*شنبه/g, 'Sunday'],
  [/(^|\s|[^\u0600-\u06FF])شنبه/g, '$1Saturday'],
  [/جمعه/g, 'Friday'],
];

const FA_WORD_EN = [
  ['دقیقه', 'min'],
  ['ساعت', 'at'],
  ['تا امروز', 'ongoing'],
  ['قسمت', 'Ep'],
  ['فصل', 'Season'],
  ['روز', 'day'],
  ['هفته', 'week'],
];

function latinDigits(s) {
  return String(s == null ? '' : s).replace(/[۰-۹٠-٩]/g, (d) => FA_DIGITS[d]);
}

// Direction marks and the zero-width non-joiner become spaces; white space collapses; trimmed.
function spaceMarks(s) {
  return String(s == null ? '' : s).replace(/[\u200c\u200e\u200f]/g, ' ').replace(/\s+/g, ' ');
}

function normFa(s) {
  return spaceMarks(s).trim();
}

const FA_GENRE_LOOKUP = (() => {
  const map = new Map();
  for (const key of Object.keys(FA_GENRE_EN)) map.set(normFa(key), FA_GENRE_EN[key]);
  return map;
})();

function trGenre(g) {
  if (LANG !== 'en') return g;
  const name = normFa(g);
  return FA_GENRE_LOOKUP.has(name) ? FA_GENRE_LOOKUP.get(name) : name;
}

function trText(s) {
  if (LANG !== 'en') return s;
  let text = spaceMarks(latinDigits(s));
  for (const [fa, en] of FA_STATUS_EN) text = text.split(fa).join(en);
  for (const [pattern, en] of FA_DAY_RULES) text = text.replace(pattern, en);
  for (const [fa, en] of FA_WORD_EN) text = text.split(fa).join(en);
  return normFa(text);
}

function trDate(s) {
  if (LANG !== 'en') return s;
  return latinDigits(s);
}
