'use strict';
// State shared by the views of the page. Settings are applied from the native side at start-up;
// after that the page changes them itself and saves them without reading them back.

let currentTheme = 'kestra';
let currentLang = 'en';
// The download drives and the chosen one are the native side's: none until vexInit answers.
let DRIVES = [];
let currentDrive = '';
let appVersion = '';
let animeMode = false;
// Connections one download may use, 1 to 16, as the settings file keeps it.
const CONNECTIONS_MIN = 1;
const CONNECTIONS_MAX = 16;
const CONNECTIONS_DEFAULT = 4;
let connectionsPerDownload = CONNECTIONS_DEFAULT;
let iranMode = false;

// Catalogue state: the page on show, the genre of the genre menu, the cards on show, and the
// last detail received for each title id (kept for the life of the page).
let currentPage = 1;
let currentGenre = '';
let currentMovies = [];
const detailCache = {};

// A failure's text for a toast: the error's message, or the thing itself.
function errorText(err) {
  if (err && typeof err === 'object' && 'message' in err) return String(err.message);
  return String(err);
}

function hasOwn(obj, key) {
  return obj != null && Object.prototype.hasOwnProperty.call(obj, key);
}
