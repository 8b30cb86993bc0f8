'use strict';
// Start-up of the page, run once when the scripts have been read: the settings from the native
// side are applied, the first catalogue page loads, and the download list and update check start.

const STARTUP_TIMEOUT_MS = 10000;
const FIRST_UPDATE_CHECK_MS = 2500;
const UPDATE_CHECK_EVERY_MS = 21600000;

function finishLoading() {
  document.getElementById('loading-overlay').style.display = 'none';
  document.getElementById('app').style.display = 'grid';
}

function loadingShown() {
  return document.getElementById('loading-overlay').style.display !== 'none';
}

function applyInit(c) {
  appVersion = c.version ? String(c.version) : '';
  currentTheme = c.theme ? String(c.theme) : 'kestra';
  currentLang = c.language ? String(c.language) : 'en';
  currentDrive = c.drive ? String(c.drive) : '';
  animeMode = !!c.anime_mode;
  iranMode = !!c.iran_mode;
  connectionsPerDownload = connectionsOf(c.connections_per_download);

  document.body.setAttribute('data-theme', currentTheme);
  setThemeBtnLabel();
  buildDriveMenu(c.drives);
  buildConnectionsMenu();
  setModeBtn('anime-mode-btn', animeMode);
  setModeBtn('iran-mode-btn', iranMode);

  applyLanguage(currentLang);
  finishLoading();

  loadMovies(1);
  // The downloads view and the update check are separate parts of the page.
  if (typeof refreshDownloads === 'function') refreshDownloads();
  if (typeof startDlPolling === 'function') startDlPolling();
  setTimeout(() => {
    if (typeof checkForUpdate !== 'function') return;
    checkForUpdate();
    setInterval(checkForUpdate, UPDATE_CHECK_EVERY_MS);
  }, FIRST_UPDATE_CHECK_MS);
}

(function startPage() {
  buildThemeMenu();
  buildLangMenu();
  buildGenreMenu();
  buildDriveMenu(DRIVES);
  buildConnectionsMenu();

  setTimeout(() => {
    if (!loadingShown()) return;
    finishLoading();
    showToast('Loading timed out');
  }, STARTUP_TIMEOUT_MS);

  bridgeInit().then(
    (c) => applyInit(c && typeof c === 'object' ? c : {}),
    (err) => {
      finishLoading();
      showToast('Init error:', errorText(err));
    },
  );
})();
