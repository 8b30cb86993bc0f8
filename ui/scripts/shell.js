'use strict';
// The frame of the page: themes, settings window and its menus, genre menu, mode switches,
// modal windows, toasts and the icons the views share.

const THEME_VALUES = ['kestra', 'dark', 'light', 'purple', 'pink', 'black', 'claude', 'ocean', 'forest'];
const THEME_NAMES = {
  kestra: 'Kestra', dark: 'Dark', light: 'Light', purple: 'Purple', pink: 'Pink',
  black: 'Black', claude: 'Claude', ocean: 'Ocean', forest: 'Forest',
};
const THEME_SWATCH = {
  kestra: '#e10a17', dark: '#6d7cff', light: '#5663ff', purple: '#b57cec', pink: '#ff7eb3',
  black: '#9ca3af', claude: '#d65a00', ocean: '#38bdf8', forest: '#4ade80',
};

// Named inline icons; fixed markup of the page, never built from outside text.
const GLYPHS = {
  refresh: '<svg width="15" height="15" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2.2" stroke-linecap="round" stroke-linejoin="round"><path d="M21 12a9 9 0 1 1-2.64-6.36"/><path d="M21 3v6h-6"/></svg>',
  play: '<svg width="13" height="13" viewBox="0 0 24 24" fill="currentColor"><path d="M7 4.5v15a1 1 0 0 0 1.5.86l12.5-7.5a1 1 0 0 0 0-1.72L8.5 3.64A1 1 0 0 0 7 4.5z"/></svg>',
  close: '<svg width="12" height="12" viewBox="0 0 12 12" fill="none" stroke="currentColor" stroke-width="1.8" stroke-linecap="round"><path d="M1.5 1.5l9 9M10.5 1.5l-9 9"/></svg>',
  film: '<svg width="22" height="22" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="1.8" stroke-linejoin="round"><rect x="3" y="3" width="18" height="18" rx="2.5"/><path d="M7 3v18M17 3v18M3 8h4M3 12h4M3 16h4M17 8h4M17 12h4M17 16h4"/></svg>',
  pin: '<svg width="14" height="14" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2" stroke-linejoin="round"><path d="M9 3h6l-1 6 4 4H6l4-4-1-6z"/><path d="M12 13v8"/></svg>',
  pinFilled: '<svg width="14" height="14" viewBox="0 0 24 24" fill="currentColor" stroke="currentColor" stroke-width="2" stroke-linejoin="round"><path d="M9 3h6l-1 6 4 4H6l4-4-1-6z"/><path d="M12 13v8" fill="none"/></svg>',
  check: '<svg width="14" height="14" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2.6" stroke-linecap="round" stroke-linejoin="round"><path d="M4 12.5l5 5L20 6.5"/></svg>',
};

const SETTINGS_MENUS = ['theme-menu', 'lang-menu', 'drive-menu', 'connections-menu'];

function byId(id) {
  return document.getElementById(id);
}

// ---- Toasts ----

const TOAST_MS = 3000;
// A failure stays longer: its reason is a sentence to read.
const FAILURE_TOAST_MS = 6000;

function addToast(msg, value, ms) {
  const container = byId('toast-container');
  if (!container) return null;
  const toast = setOwnText(document.createElement('div'), String(msg));
  toast.className = 'toast';
  if (value !== undefined) toast.append(' ', isolatedValue(String(value)));
  container.appendChild(toast);
  setTimeout(() => toast.remove(), ms);
  return toast;
}

// A toast reads in the direction of its own words; `value` (a file name, a title), when given,
// follows them isolated so it keeps its own order.
function showToast(msg, value) {
  addToast(msg, value, TOAST_MS);
}

// Something the user asked for did not happen: what did not happen in the page's words (with the
// title it concerned, isolated, when given) and, on a line of its own, the native side's reason,
// which is already in the page's language and is shown as text in its own direction.
function showFailure(lead, reason, value) {
  const toast = addToast(value === undefined ? lead : lead + ':', value, FAILURE_TOAST_MS);
  if (!toast) return;
  toast.classList.add('toast-failure');
  toast.setAttribute('role', 'alert');
  if (!reason) return;
  const why = setOwnText(document.createElement('div'), String(reason));
  why.className = 'toast-reason';
  toast.appendChild(why);
}

// Tells the user that a call they made was refused, with its reason; `leadKey` names what did
// not happen. Answers whether the call was refused.
function toldRefusal(answer, leadKey) {
  const refusal = refusalOf(answer);
  if (refusal) showFailure(t(leadKey), reasonOf(refusal));
  return refusal !== null;
}

// Saves a change of settings the page shows already. A refused change puts back what the page
// showed before (`undo`), so the page never shows a setting the native side did not take, and
// is then told in that language, the one the native side's reason is in.
function saveSettings(change, undo) {
  bridgeSettings(change).then(
    (answer) => {
      if (refusalOf(answer) === null) return;
      if (undo) undo();
      toldRefusal(answer, 'settings_refused');
    },
    () => {},
  );
}

// ---- Modal windows ----

function openMovieModal() {
  byId('movie-detail-modal').style.display = 'flex';
}

function closeMovieModal() {
  byId('movie-detail-modal').style.display = 'none';
}

function openSettingsModal() {
  byId('settings-modal').style.display = 'flex';
}

function closeSettingsModal() {
  byId('settings-modal').style.display = 'none';
  for (const id of SETTINGS_MENUS) hideMenu(id);
}

function isShown(el) {
  return !!el && el.style.display !== 'none' && el.style.display !== '';
}

function hideMenu(id) {
  const menu = byId(id);
  if (menu) menu.style.display = 'none';
}

// ---- Menus ----

function mkItem(text, onclick) {
  const item = document.createElement('div');
  item.className = 'menu-item';
  item.textContent = text;
  item.addEventListener('click', (e) => {
    e.stopPropagation();
    onclick(e);
  });
  return item;
}

function positionDropdown(button, menu) {
  const r = button.getBoundingClientRect();
  menu.style.position = 'fixed';
  menu.style.top = r.bottom + 6 + 'px';
  menu.style.left = r.left + 'px';
  menu.style.minWidth = r.width + 'px';
}

function toggleFixedMenu(event, menuId, buttonId) {
  if (event) event.stopPropagation();
  for (const id of SETTINGS_MENUS) if (id !== menuId) hideMenu(id);
  const menu = byId(menuId);
  if (isShown(menu)) {
    menu.style.display = 'none';
    return;
  }
  positionDropdown(byId(buttonId), menu);
  menu.style.display = 'block';
}

function swatchColor(key) {
  return hasOwn(THEME_SWATCH, key) ? THEME_SWATCH[key] : '#888';
}

function themeLabel(key) {
  return hasOwn(THEME_NAMES, key) ? THEME_NAMES[key] : key;
}

function themeSwatchHtml(key) {
  // The colour comes from the page's own table, or the fixed grey; never from outside text.
  return '<span class="theme-swatch" style="background:' + swatchColor(key) + '"></span>';
}

function themeSwatchEl(key) {
  const swatch = document.createElement('span');
  swatch.className = 'theme-swatch';
  swatch.style.background = swatchColor(key);
  return swatch;
}

function setThemeBtnLabel() {
  const button = byId('theme-btn');
  if (!button) return;
  button.textContent = '';
  button.appendChild(themeSwatchEl(currentTheme));
  // The key may come from the settings file: shown as text only.
  button.appendChild(document.createTextNode(themeLabel(currentTheme) + ' '));
  const caret = document.createElement('span');
  caret.className = 'caret';
  caret.textContent = '▾';
  button.appendChild(caret);
}

function applyTheme(key) {
  currentTheme = key;
  document.body.setAttribute('data-theme', key);
  setThemeBtnLabel();
}

function buildThemeMenu() {
  const menu = byId('theme-menu');
  if (!menu) return;
  menu.textContent = '';
  for (const key of THEME_VALUES) {
    const item = mkItem('', () => {
      hideMenu('theme-menu');
      const before = currentTheme;
      applyTheme(key);
      saveSettings({ theme: key }, () => applyTheme(before));
    });
    item.appendChild(themeSwatchEl(key));
    item.appendChild(document.createTextNode(themeLabel(key)));
    item.dataset.value = key;
    menu.appendChild(item);
  }
  setThemeBtnLabel();
}

function setLangBtnLabel() {
  const button = byId('lang-btn');
  if (button) button.textContent = (hasOwn(LANG_NAMES, currentLang) ? LANG_NAMES[currentLang] : currentLang) + ' ▾';
}

function buildLangMenu() {
  const menu = byId('lang-menu');
  if (!menu) return;
  menu.textContent = '';
  for (const value of LANG_VALUES) {
    const item = mkItem(LANG_NAMES[value], () => {
      const before = currentLang;
      const choose = (lang) => {
        currentLang = lang;
        setLangBtnLabel();
        applyLanguage(lang);
      };
      hideMenu('lang-menu');
      // Saved first: what the page asks again in the new language (the download list) comes
      // worded in it.
      saveSettings({ language: value }, () => choose(before));
      choose(value);
    });
    item.dataset.value = value;
    menu.appendChild(item);
  }
  setLangBtnLabel();
}

function setDriveBtnLabel() {
  const button = byId('drive-btn');
  if (!button) return;
  button.textContent = '';
  if (currentDrive) button.append(isolatedValue(currentDrive), ' ');
  button.append('▾');
}

function buildDriveMenu(drives) {
  // An answer without a drive list offers the chosen drive alone, or nothing to choose.
  if (Array.isArray(drives) && drives.length > 0) DRIVES = drives.map(String);
  else DRIVES = currentDrive ? [currentDrive] : [];
  const menu = byId('drive-menu');
  if (!menu) return;
  menu.textContent = '';
  for (const drive of DRIVES) {
    const item = mkItem('', () => {
      const before = currentDrive;
      const choose = (chosen) => {
        currentDrive = chosen;
        setDriveBtnLabel();
      };
      choose(drive);
      hideMenu('drive-menu');
      saveSettings({ drive: drive }, () => choose(before));
    });
    item.appendChild(isolatedValue(drive));
    item.dataset.value = drive;
    menu.appendChild(item);
  }
  setDriveBtnLabel();
}

// A count from the native side, or its default when it is not a whole number from 1 to 16.
function connectionsOf(value) {
  return Number.isInteger(value) && value >= CONNECTIONS_MIN && value <= CONNECTIONS_MAX
    ? value : CONNECTIONS_DEFAULT;
}

function setConnectionsBtnLabel() {
  const button = byId('connections-btn');
  if (button) button.textContent = connectionsPerDownload + ' ▾';
}

function buildConnectionsMenu() {
  const menu = byId('connections-menu');
  if (!menu) return;
  menu.textContent = '';
  for (let count = CONNECTIONS_MIN; count <= CONNECTIONS_MAX; count++) {
    const item = mkItem(String(count), () => {
      const before = connectionsPerDownload;
      const choose = (chosen) => {
        connectionsPerDownload = chosen;
        setConnectionsBtnLabel();
      };
      choose(count);
      hideMenu('connections-menu');
      saveSettings({ connections_per_download: count }, () => choose(before));
    });
    item.dataset.value = String(count);
    menu.appendChild(item);
  }
  setConnectionsBtnLabel();
}

function setGenreBtnLabel() {
  const button = byId('genre-btn');
  if (button) button.textContent = tg(currentGenre) + ' ▾';
}

function buildGenreMenu() {
  const menu = byId('genre-menu');
  if (!menu) return;
  menu.textContent = '';
  for (const value of iranMode ? IRAN_GENRE_VALUES : GENRE_VALUES) {
    const item = mkItem(tg(value), () => {
      currentGenre = value;
      setGenreBtnLabel();
      menu.style.display = 'none';
      currentPage = 1;
      loadMovies(1);
    });
    item.dataset.value = value;
    menu.appendChild(item);
  }
  setGenreBtnLabel();
}

function toggleGenreMenu() {
  const menu = byId('genre-menu');
  menu.style.display = isShown(menu) ? 'none' : 'block';
}

// ---- Mode switches ----

function setModeBtn(id, on) {
  const button = byId(id);
  if (!button) return;
  button.textContent = on ? 'ON' : 'OFF';
  button.classList.toggle('on', !!on);
  button.classList.toggle('ghost', !on);
}

// Shows the catalogue of the modes given, from its first page.
function showModes(anime, iran) {
  animeMode = anime;
  iranMode = iran;
  setModeBtn('anime-mode-btn', animeMode);
  setModeBtn('iran-mode-btn', iranMode);
  currentPage = 1;
  currentGenre = '';
  buildGenreMenu();
  loadMovies(1);
}

// Saved before the catalogue is asked again: the native side reads it in the modes saved.
function modeChanged(settings, anime, iran) {
  const before = [animeMode, iranMode];
  saveSettings(settings, () => showModes(...before));
  showModes(anime, iran);
}

function toggleAnimeMode() {
  const anime = !animeMode;
  modeChanged({ anime_mode: anime }, anime, anime ? false : iranMode);
}

function toggleIranMode() {
  const iran = !iranMode;
  modeChanged({ iran_mode: iran }, iran ? false : animeMode, iran);
}

// ---- Wiring of the frame ----

(function setUpShell() {
  const on = (id, type, handler) => {
    const el = byId(id);
    if (el) el.addEventListener(type, handler);
  };
  on('settings-btn', 'click', openSettingsModal);
  on('settings-close', 'click', closeSettingsModal);
  on('modal-close', 'click', closeMovieModal);
  // A click on the dark overlay itself closes its window; clicks inside the window do not.
  on('settings-modal', 'click', (e) => {
    if (e.target === e.currentTarget) closeSettingsModal();
  });
  on('movie-detail-modal', 'click', (e) => {
    if (e.target === e.currentTarget) closeMovieModal();
  });
  on('theme-btn', 'click', (e) => toggleFixedMenu(e, 'theme-menu', 'theme-btn'));
  on('lang-btn', 'click', (e) => toggleFixedMenu(e, 'lang-menu', 'lang-btn'));
  on('drive-btn', 'click', (e) => toggleFixedMenu(e, 'drive-menu', 'drive-btn'));
  on('connections-btn', 'click', (e) => toggleFixedMenu(e, 'connections-menu', 'connections-btn'));
  on('genre-btn', 'click', (e) => {
    e.stopPropagation();
    toggleGenreMenu();
  });
  on('anime-mode-btn', 'click', toggleAnimeMode);
  on('iran-mode-btn', 'click', toggleIranMode);
  // The drawers slide in and out; their top-bar toggles, which keep the two apart and fill the
  // list on opening, belong to the favourites view (favorites.js).
  for (const name of ['favorites', 'downloads']) {
    on(name + '-close', 'click', () => byId(name + '-drawer').classList.remove('open'));
  }

  document.addEventListener('click', (e) => {
    const inside = (id) => {
      const el = byId(id);
      return !!el && e.target instanceof Node && el.contains(e.target);
    };
    if (!inside('genre-dropdown')) hideMenu('genre-menu');
    for (const name of ['theme', 'lang', 'drive', 'connections']) {
      if (!inside(name + '-dropdown')) hideMenu(name + '-menu');
    }
    if (!inside('search-context-menu')) hideMenu('search-context-menu');
  });
  // The web view's own menu and drags stay out of the application.
  document.addEventListener('contextmenu', (e) => e.preventDefault());
  document.addEventListener('dragstart', (e) => e.preventDefault());
})();
