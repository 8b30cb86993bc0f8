'use strict';
// Failures told in the real window, in English and then in Persian: an episode whose file the
// host no longer has fails with the server's answer on its row; a drive the native side does not
// list is refused with a toast giving the reason, and the drive shown is put back; a quality the
// title does not offer cannot start, and a toast names it with the reason. Each reason is checked
// in the page and on the pixels the window drew, with and without it.

const SERIES = 'series__harbour-lights';

const WORDS = {
  en: {
    http404: 'The server answered HTTP 404', invalid: 'The request is not valid',
    noLink: 'The title has no link for this choice', settings: 'The setting was not changed',
    start: 'The download could not start', dubbed: 'Dubbed', direction: 'ltr',
  },
  fa: {
    http404: '\u0633\u0631\u0648\u0631 \u0628\u0627 \u062e\u0637\u0627\u06cc HTTP 404 \u067e\u0627\u0633\u062e \u062f\u0627\u062f',
    invalid: '\u062f\u0631\u062e\u0648\u0627\u0633\u062a \u0646\u0627\u0645\u0639\u062a\u0628\u0631 \u0627\u0633\u062a',
    noLink: '\u0627\u06cc\u0646 \u0639\u0646\u0648\u0627\u0646 \u067e\u06cc\u0648\u0646\u062f\u06cc \u0628\u0631\u0627\u06cc ' +
      '\u0627\u06cc\u0646 \u0627\u0646\u062a\u062e\u0627\u0628 \u0646\u062f\u0627\u0631\u062f',
    settings: '\u062a\u0646\u0638\u06cc\u0645 \u062a\u063a\u06cc\u06cc\u0631 \u0646\u06a9\u0631\u062f',
    start: '\u062f\u0627\u0646\u0644\u0648\u062f \u0634\u0631\u0648\u0639 \u0646\u0634\u062f',
    dubbed: '\u062f\u0648\u0628\u0644\u0647', direction: 'rtl',
  },
};

// Letters share of a box below which a line counts as not drawn.
const DRAWN_SHARE = 0.03;

function failedRow() {
  return downloadRows().find((row) => row.getAttribute('data-status') === 'failed') || null;
}

// The failure toast whose own words begin with `lead`, split into those words and its reason.
function failureToast(lead) {
  const toast = $$('#toast-container .toast-failure').find((node) => node.firstChild &&
    node.firstChild.textContent.startsWith(lead));
  if (!toast) return null;
  const reason = toast.querySelector('.toast-reason');
  const own = [...toast.childNodes].filter((n) => n !== reason).map((n) => n.textContent).join('');
  return { toast, own, reason };
}

async function checkDrawn(what, node, language, shot) {
  const box = node.getBoundingClientRect();
  check(what + ' is in view', visible(node) && box.left >= 0 && box.top >= 0 && box.right <= innerWidth &&
        box.bottom <= innerHeight, JSON.stringify(box));
  checkEqual(what + ' reads in the direction of its words', getComputedStyle(node).direction, WORDS[language].direction);
  if (language === 'fa') check(what + ' runs right to left on the screen', drawnDirection(node) === 'rtl', node.textContent);
  await screenshot(shot);
  const share = await drawnShare(node, shot + '-reason-hidden');
  check(what + ' is drawn by the window (' + share.toFixed(3) + ' of its box)', share > DRAWN_SHARE, share);
}

async function failedRowShowsReason(language) {
  await openDownloadsDrawer();
  const words = WORDS[language];
  const row = await waitFor('the failed row with its reason in ' + language, () => {
    const r = failedRow();
    const reason = r && r.querySelector('.dl-reason');
    return reason && reason.textContent === words.http404 ? r : null;
  });
  const reason = row.querySelector('.dl-reason');
  checkEqual('the reason line is text in its own direction', [reason.childElementCount, reason.dir], [0, 'auto']);
  checkEqual('the reason stands above Retry and Delete',
             [...row.querySelectorAll('.dl-actions > *')].map((n) => n.className || 'button'),
             ['dl-reason', 'button', 'ghost']);
  await checkDrawn('the reason on the failed row', reason, language, 'failed-row-' + language);
  await clickSelector('#downloads-close');
  await waitFor('the downloads drawer to close', () => !$('#downloads-drawer').classList.contains('open'));
}

// A drive that is not among the native side's drives, offered in the drive menu and chosen by a
// click: the native side refuses it.
async function refusedDrive(language, home) {
  const words = WORDS[language];
  const drives = DRIVES.slice();
  const before = currentDrive;
  const unlisted = home + '/Unlisted drive';
  await openSettings();
  buildDriveMenu([...drives, unlisted]);
  await clickSelector('#drive-btn');
  await clickOn(await waitFor('the unlisted drive in the menu', () => {
    const item = $$('#drive-menu .menu-item').find((node) => node.dataset.value === unlisted);
    return visible(item) ? item : null;
  }), 'the unlisted drive');
  const told = await waitFor('the refusal toast in ' + language, () => failureToast(words.settings));
  checkEqual('the toast says what did not happen and why', [told.own, told.reason && told.reason.textContent],
             [words.settings, words.invalid]);
  checkEqual('the drive shown is put back', [currentDrive, textOfEl('#drive-btn bdi')], [before, before]);
  await sleep(350); // the toast's slide-in ends
  await checkDrawn('the reason in the refusal toast', told.reason, language, 'refused-drive-' + language);
  buildDriveMenu(drives);
  await closeSettings();
}

// A quality the film does not have, offered as a download button: the start is taken, then the
// native side finds no link for it and says so in a notice.
async function startWithoutLink(language) {
  const words = WORDS[language];
  const caption = '4320p (' + words.dubbed + ')';
  await openCard('101');
  await clickSelector('#modal-close');
  detailCache['101'].downloads.dubbed['4320p'] = 'https://unused.invalid/';
  await openCard('101');
  await clickText('#modal-downloads .download-btn', caption, true);
  const told = await waitFor('the start-failed toast in ' + language, () => failureToast(words.start));
  checkEqual('the toast names the choice and says why', [told.own, told.reason && told.reason.textContent],
             [words.start + ': ' + caption, words.noLink]);
  const value = told.toast.querySelector(':scope > bdi');
  checkEqual('the choice is isolated text', value && [value.textContent, value.dir], [caption, 'auto']);
  await sleep(350);
  await checkDrawn('the reason in the start-failed toast', told.reason, language, 'start-failed-' + language);
  delete detailCache['101'].downloads.dubbed['4320p'];
}

journey('failure-reasons', async () => {
  const home = await __lumaroTest('env', 'HOME');
  await waitForGrid('the demo cards', (c) => c.length === 10);

  // The host has removed the first episode's file since the site listed it.
  await openCard(SERIES);
  const episode = detailCache[SERIES].episode_links[0];
  episode.url = episode.url.replace(/\.(mkv|mp4)$/, '.removed');
  check('the episode link now names a removed file', episode.url.endsWith('.removed'), episode.url);
  await clickOn($('#modal-downloads .season-block .download-btn'), 'Download of season 1');
  await waitFor('the detail window to close', () => $('#movie-detail-modal').style.display === 'none');
  await openDownloadsDrawer();
  await waitFor('the download to fail', () => failedRow(), 30000);
  const active = await homeJSON('.lumaro_downloads_active.json');
  check('the active downloads file keeps the failure', Array.isArray(active) &&
        active.some((entry) => entry.error === 'http_status' && entry.http_status === 404), JSON.stringify(active));

  await failedRowShowsReason('en');
  await refusedDrive('en', home);
  await startWithoutLink('en');

  await openSettings();
  await clickSelector('#lang-btn');
  await clickText('#lang-menu .menu-item', 'Persian');
  await waitFor('right-to-left', () => document.documentElement.getAttribute('dir') === 'rtl');
  await closeSettings();

  await failedRowShowsReason('fa');
  await refusedDrive('fa', home);
  await startWithoutLink('fa');
});
