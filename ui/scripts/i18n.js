'use strict';
// Interface languages: the string table, genre labels, and switching the page's language.

const LANG_VALUES = ['en', 'fa'];
const LANG_NAMES = { en: 'English', fa: 'Persian (فارسی)' };

// Genre values of the genre menu; each travels unchanged as the genre argument of browse and search.
const GENRE_VALUES = ['', '__movies__', '__series__', 'action', 'anime', 'animation', 'horror', 'drama',
  'fantasy', 'comedy', 'adventure', 'sci-fi', 'mystery', 'thriller', 'romance'];
const IRAN_GENRE_VALUES = ['', '__movies__', '__series__', 'anime', 'animation', 'horror', 'india',
  'history', 'takhayoli', 'war', 'family', 'musical'];

const UI_STRINGS = {
  en: {
    search_placeholder: 'Search movies...',
    search_btn: 'Search',
    clear_btn: 'Clear',
    downloads_btn: 'Downloads',
    settings_btn: 'Settings',
    footer: 'Lumaro · made for film lovers · v{v}',
    hero_desc: 'Click to view details',
    loading: 'Loading...',
    no_results: 'No results found.',
    site_unreachable: 'The catalogue site could not be reached. Check the connection and try again.',
    settings_title: 'Settings',
    theme_label: 'Theme:',
    lang_label: 'Language:',
    drive_label: 'Download Drive:',
    connections_label: 'Connections per download:',
    modal_loading: 'Loading...',
    persian_sub: 'Persian Subtitle',
    persian_dubbed: 'Persian Dubbed',
    no_sub_dubbed: 'No Subtitle / Dubbed',
    no_description: 'No description available.',
    no_downloads: 'No download links found.',
    select_episode: 'Select episode:',
    download_selected: 'Download',
    already_downloaded: 'Already downloaded',
    start_failed: 'The download could not start',
    dl_action_refused: 'The download command was not carried out',
    settings_refused: 'The setting was not changed',
    fav_refused: 'Favorites were not changed',
    save_failed: 'Saving failed',
    watch_online: 'Watch Online',
    showing_episodes: 'episodes available',
    dubbed_label: 'Dubbed',
    subtitle_label: 'Subtitle',
    downloads_drawer_title: 'Downloads',
    cancel_btn: 'Cancel',
    retry_btn: 'Retry',
    delete_btn: 'Delete',
    open_btn: 'Open',
    no_cover: 'No cover image',
    movie_badge: 'Movie',
    series_badge: 'Series',
    season_label: 'Season',
    anime_mode_label: 'Anims Only:',
    iran_mode_label: 'Iran +:',
    duration_label: 'Duration',
    release_label: 'Release',
    publish_label: 'Publish',
    country_label: 'Country',
    actors_label: 'Stars',
    genres_label: 'Genres',
    age_label: 'Age Rating',
    status_label: 'Status',
    next_ep_label: 'Next Episode',
    network_label: 'Network',
    pin_btn: 'Pin',
    unpin_btn: 'Unpin',
    update_needed: 'Update Needed',
    update_opening: 'Opening download page...',
    update_label: 'Software Update',
    update_hint: 'Check whether a newer version of Lumaro is available on the website.',
    update_btn: 'Check for Updates',
    update_checking: 'Checking…',
    update_available: 'Update available',
    update_available_msg: 'Version {v} is available. Opening the download page…',
    update_failed: 'Could not check for updates',
    update_failed_msg: 'Check your internet connection and try again.',
    up_to_date: "You're up to date",
    up_to_date_msg: 'Version {v} is the latest version.',
    favorites_btn: 'Favorites',
    favorites_drawer_title: 'Favorites',
    fav_add: 'Add to favorites',
    fav_remove: 'Remove from favorites',
    fav_added: 'Added to favorites',
    fav_removed: 'Removed from favorites',
    no_favorites: 'No favorites yet. Open a movie and click the star.',
    load_sub: 'Load subtitle...',
    sub_label: 'Subtitle',
    audio_label: 'Audio',
    sub_off: 'Off',
    sub_track: 'Track',
    audio_track: 'Track',
    sub_loaded: 'Subtitle loaded:',
    sub_load_failed: 'Could not load the subtitle file.',
    player_hint: 'If the video does not play (e.g. MKV codec not supported), download it instead.',
    genres: {
      '': 'All', __movies__: 'Movies', __series__: 'Series', action: 'Action', anime: 'Anime',
      animation: 'Animation', horror: 'Horror', drama: 'Drama', fantasy: 'Fantasy', comedy: 'Comedy',
      adventure: 'Adventure', 'sci-fi': 'Sci-Fi', mystery: 'Mystery', thriller: 'Thriller', romance: 'Romance',
    },
    iranGenres: {
      '': 'All', __movies__: 'Movies', __series__: 'Series', anime: 'Anime', animation: 'Animation',
      horror: 'Horror', india: 'India', history: 'History', takhayoli: 'Takhayoli', war: 'War',
      family: 'Family', musical: 'Musical',
    },
  },
  fa: {
    search_placeholder: 'جستجوی فیلم و سریال...',
    search_btn: 'جستجو',
    clear_btn: 'پاک کردن',
    downloads_btn: 'دانلودها',
    settings_btn: 'تنظیمات',
    footer: 'Lumaro · ساخته شده برای دوستداران فیلم · v{v}',
    hero_desc: 'برای دیدن جزئیات کلیک کنید',
    loading: 'در حال بارگذاری...',
    no_results: 'نتیجهای یافت نشد.',
    site_unreachable: 'سایت فیلم‌ها در دسترس نیست. اتصال اینترنت را بررسی کنید و دوباره تلاش کنید.',
    settings_title: 'تنظیمات',
    theme_label: 'پوسته:',
    lang_label: 'زبان:',
    drive_label: 'درایو دانلود:',
    modal_loading: 'در حال بارگذاری...',
    persian_sub: 'زیرنویس فارسی',
    persian_dubbed: 'دوبله فارسی',
    no_sub_dubbed: 'بدون زیرنویس / دوبله',
    no_description: 'توضیحی موجود نیست.',
    no_downloads: 'لینک دانلودی یافت نشد.',
    select_episode: 'انتخاب قسمت:',
    download_selected: 'دانلود',
    already_downloaded: 'قبلاً دانلود شده است',
    start_failed: 'دانلود شروع نشد',
    dl_action_refused: 'فرمان دانلود انجام نشد',
    settings_refused: 'تنظیم تغییر نکرد',
    fav_refused: 'علاقه\u200cمندی\u200cها تغییر نکرد',
    save_failed: 'ذخیره\u200cسازی انجام نشد',
    watch_online: 'تماشای آنلاین',
    showing_episodes: 'قسمت موجود',
    dubbed_label: 'دوبله',
    subtitle_label: 'زیرنویس',
    downloads_drawer_title: 'دانلودها',
    cancel_btn: 'لغو',
    retry_btn: 'تلاش دوباره',
    delete_btn: 'حذف',
    open_btn: 'باز کردن',
    no_cover: 'بدون تصویر کاور',
    movie_badge: 'فیلم',
    series_badge: 'سریال',
    season_label: 'فصل',
    anime_mode_label: 'فقط انیمه:',
    connections_label: 'تعداد اتصال برای هر دانلود:',
    iran_mode_label: 'ایران +:',
    duration_label: 'مدت زمان',
    release_label: 'تاریخ انتشار',
    publish_label: 'تاریخ انتشار در سایت',
    country_label: 'کشور',
    actors_label: 'ستارگان',
    genres_label: 'ژانرها',
    age_label: 'رده سنی',
    status_label: 'وضعیت',
    next_ep_label: 'قسمت بعدی',
    network_label: 'شبکه',
    pin_btn: 'سنجاق کردن',
    unpin_btn: 'برداشتن سنجاق',
    update_needed: 'نیاز به بروزرسانی',
    update_opening: 'در حال باز کردن صفحه دانلود...',
    update_label: 'بروزرسانی نرم\u200cافزار',
    update_hint: 'بررسی کنید که نسخه جدیدتری از Lumaro در وب\u200cسایت موجود است یا نه.',
    update_btn: 'بررسی بروزرسانی',
    update_checking: 'در حال بررسی…',
    update_available: 'بروزرسانی موجود است',
    update_available_msg: 'نسخه {v} موجود است. در حال باز کردن صفحه دانلود…',
    update_failed: 'بررسی بروزرسانی ممکن نشد',
    update_failed_msg: 'اتصال اینترنت خود را بررسی کنید و دوباره تلاش کنید.',
    up_to_date: 'برنامه بروز است',
    up_to_date_msg: 'نسخه {v} آخرین نسخه است.',
    favorites_btn: 'علاقه\u200cمندی\u200cها',
    favorites_drawer_title: 'علاقه\u200cمندی\u200cها',
    fav_add: 'افزودن به علاقه\u200cمندی\u200cها',
    fav_remove: 'حذف از علاقه\u200cمندی\u200cها',
    fav_added: 'به علاقه\u200cمندی\u200cها اضافه شد',
    fav_removed: 'از علاقه\u200cمندی\u200cها حذف شد',
    no_favorites: 'هنوز علاقهمندی ندارید. یک فیلم را باز کنید و روی ستاره کلیک کنید.',
    load_sub: 'بارگذاری زیرنویس...',
    sub_label: 'زیرنویس',
    audio_label: 'صدا',
    sub_off: 'خاموش',
    sub_track: 'ترک',
    audio_track: 'ترک',
    sub_loaded: 'زیرنویس بارگذاری شد:',
    sub_load_failed: 'بارگذاری فایل زیرنویس ممکن نشد.',
    player_hint: 'اگر ویدیو پخش نمی\u200cشود (مثلاً کدک MKV پشتیبانی نمی\u200cشود)، به\u200cجای آن دانلودش کنید.',
    genres: {
      '': 'همه', __movies__: 'فیلم', __series__: 'سریال', action: 'اکشن', anime: 'انیمه',
      animation: 'انیمیشن', horror: 'ترسناک', drama: 'درام', fantasy: 'فانتزی', comedy: 'کمدی',
      adventure: 'ماجراجویی', 'sci-fi': 'علمی تخیلی', mystery: 'معمایی', thriller: 'هیجانانگیز',
      romance: 'عاشقانه',
    },
    iranGenres: {
      '': 'همه', __movies__: 'فیلم', __series__: 'سریال', anime: 'انیمه', animation: 'انیمیشن',
      horror: 'ترسناک', india: 'هندی', history: 'تاریخی', takhayoli: 'تخیلی', war: 'جنگی',
      family: 'خانوادگی', musical: 'موزیکال',
    },
  },
};

let LANG = 'en';

function stringsOf(lang) {
  return Object.prototype.hasOwnProperty.call(UI_STRINGS, lang) ? UI_STRINGS[lang] : UI_STRINGS.en;
}

// The text of `key` in the current language, {name} placeholders replaced from `vars`.
function t(key, vars) {
  const table = stringsOf(LANG);
  let text = Object.prototype.hasOwnProperty.call(table, key) && typeof table[key] === 'string' ? table[key] : key;
  if (vars) {
    for (const name of Object.keys(vars)) {
      text = text.split('{' + name + '}').join(String(vars[name]));
    }
  }
  return text;
}

// The label of a genre value of the genre menu, from the Iran labels in Iran mode.
function tg(value) {
  const labels = stringsOf(LANG)[iranMode ? 'iranGenres' : 'genres'];
  const key = value == null ? '' : String(value);
  return Object.prototype.hasOwnProperty.call(labels, key) ? labels[key] : key;
}

// Titles, synopses, numbers, dates, paths and file names written by a site, the disk or the core
// read in their own direction: the element takes it from its first strong letter (dir="auto",
// which also isolates it), so a Latin title or a date keeps its order inside the right-to-left
// page and a long Latin title loses its end, not its start, to the ellipsis.
function setOwnText(node, text) {
  node.textContent = text;
  node.dir = 'auto';
  return node;
}

// Such a value inside a line of the page's own words, isolated from them.
function isolatedValue(text) {
  return setOwnText(document.createElement('bdi'), text);
}

function setTextById(id, text) {
  const el = document.getElementById(id);
  if (el) el.textContent = text;
}

function applyLanguage(lang) {
  LANG = lang;
  document.documentElement.setAttribute('dir', lang === 'fa' ? 'rtl' : 'ltr');
  document.documentElement.setAttribute('lang', lang === 'fa' ? 'fa' : 'en');

  const search = document.getElementById('search-input');
  if (search) search.placeholder = t('search_placeholder');
  const texts = {
    'search-btn': 'search_btn',
    'clear-search': 'clear_btn',
    'downloads-toggle': 'downloads_btn',
    'favorites-toggle': 'favorites_btn',
    'favorites-drawer-title': 'favorites_drawer_title',
    'settings-btn': 'settings_btn',
    'hero-desc': 'hero_desc',
    'loading-text': 'loading',
    'settings-title-text': 'settings_title',
    'theme-label-text': 'theme_label',
    'lang-label-text': 'lang_label',
    'drive-label-text': 'drive_label',
    'connections-label-text': 'connections_label',
    'anime-mode-label': 'anime_mode_label',
    'iran-mode-label': 'iran_mode_label',
    'downloads-drawer-title': 'downloads_drawer_title',
    'btn-update-text': 'update_needed',
    'update-label-text': 'update_label',
    'update-hint-text': 'update_hint',
    'check-update-label': 'update_btn',
  };
  for (const id of Object.keys(texts)) setTextById(id, t(texts[id]));
  const footer = document.querySelector('.footer');
  if (footer) footer.textContent = t('footer', { v: appVersion });

  buildGenreMenu();
  buildThemeMenu();
  buildLangMenu();

  // Cards change language at once: drawn again, with what their details said put back.
  if (currentMovies.length > 0) rerenderCards();
  const empty = document.querySelector('#movie-grid .no-results');
  if (empty && empty.dataset.key) empty.textContent = t(empty.dataset.key);
  if (typeof refreshDownloads === 'function') refreshDownloads();
}
