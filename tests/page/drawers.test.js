'use strict';
// The downloads and favourites drawers: polling only while open, progress repainted in place,
// only the rows that changed drawn again, a long list drawn in batches, the commands of each row, the favourites list with its
// open and delete buttons, and the two toggles keeping the drawers apart.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { launchBrowser, closeAll, openPage, calls } = require('./harness');

const INIT = { version: '3.4', theme: 'kestra', language: 'en' };
const HOSTILE = '<img src=x onerror="window.__pwned=1">"\'&amp;';
const PNG = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR4nGNgYPj/HwADAgH/eL9GtQAAAABJRU5ErkJggg==';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await closeAll(browser); });

// The native lists come from window.__downloads and window.__favorites, set by each test.
function installListFakes() {
  const fake = window.__fake;
  fake.calls = []; // start-up's own first refresh is not the test's
  window.__downloads = [];
  window.vexDownloads = () => {
    fake.calls.push({ name: 'vexDownloads', args: [] });
    return Promise.resolve(JSON.stringify(window.__downloads));
  };
  const favorites = window.__favorites = [];
  window.vexFavAction = (action, id, payload) => {
    fake.calls.push({ name: 'vexFavAction', args: [action, id, payload] });
    if (action === 'list') return Promise.resolve(JSON.stringify(favorites));
    if (action === 'remove') {
      const at = favorites.findIndex((f) => f.id === id);
      if (at >= 0) favorites.splice(at, 1);
    }
    return Promise.resolve(JSON.stringify({ ok: true }));
  };
  window.__opened = [];
  window.openDetail = (id) => window.__opened.push(id);
}

async function openWith(options) {
  const session = await openPage(browser, { init: INIT }, options);
  const { page } = session;
  if (options && options.clock) {
    await page.clock.runFor(1);
    assert.equal(await page.evaluate(() => document.getElementById('app').style.display), 'grid');
  } else {
    await page.waitForFunction(() => document.getElementById('app').style.display === 'grid');
  }
  await page.evaluate(installListFakes);
  return session;
}

const item = (over) => ({ id: 'd1', title: 'Night Signal', status: 'downloading', progress: 12.34, infoStr: '1.2 MB / 10 MB',
  is_active: true, pinned: false, ...over });
const render = (page, items) => page.evaluate((list) => renderDownloadList(list), items);
const rowSummary = (page) => page.$$eval('#download-list .download-item', (rows) => rows.map((r) => ({
  id: r.id, status: r.dataset.status, pinned: r.dataset.pinned, cls: r.className,
  bar: r.querySelector('.progress-bar') ? r.querySelector('.progress-bar').style.width : null,
  info: r.querySelector('.dl-info') ? r.querySelector('.dl-info').textContent : null,
  buttons: [...r.querySelectorAll('.dl-actions button')].map((b) => b.textContent + (b.className ? '/' + b.className : '')),
  pin: r.querySelector('.pin-btn') ? r.querySelector('.pin-btn').title : null,
})));

test('the download list polls every 500 ms only while its drawer is open, with one timer', async () => {
  const { page } = await openWith({ clock: true });
  const count = async () => (await calls(page, 'vexDownloads')).length;
  await page.evaluate(() => startDlPolling()); // a second start adds no second timer
  await page.clock.runFor(2000);
  assert.equal(await count(), 0, 'closed: the ticks do nothing');
  await page.click('#downloads-toggle');
  assert.equal(await count(), 1, 'opening refreshes at once');
  await page.clock.runFor(1000);
  assert.equal(await count(), 3);
  await page.click('#downloads-close');
  await page.clock.runFor(2000);
  assert.equal(await count(), 3);
});

test('progress repaints in place; a change of state, pin, title or cover draws that row again', async () => {
  const { page } = await openWith();
  await render(page, [item(), item({ id: 'd2', title: 'Paper Lanterns', progress: 0, infoStr: '' })]);
  assert.deepEqual((await rowSummary(page)).map((r) => [r.bar, r.info]), [['12.3%', '1.2 MB / 10 MB (12.3%)'], ['0%', ' (0.0%)']]);
  await page.evaluate(() => { window.__row = document.getElementById('dl-d1'); window.__bar = window.__row.querySelector('.progress-bar'); });

  // Same ids and states: the same elements, new widths and texts.
  await render(page, [item({ progress: 56.78, infoStr: '5.6 MB / 10 MB' }),
    item({ id: 'd2', title: 'Paper Lanterns', progress: null, infoStr: null })]);
  assert.equal(await page.evaluate(() => document.getElementById('dl-d1') === window.__row &&
    window.__row.querySelector('.progress-bar') === window.__bar), true);
  assert.deepEqual((await rowSummary(page)).map((r) => [r.bar, r.info]), [['56.8%', '5.6 MB / 10 MB (56.8%)'], ['0%', ' (0.0%)']]);

  // A cover or a title that arrives draws that row again, and that row alone.
  await page.evaluate(() => { window.__other = document.getElementById('dl-d2'); });
  await render(page, [item({ progress: 60, title: 'Renamed', cover: PNG }),
    item({ id: 'd2', title: 'Paper Lanterns', progress: null, infoStr: null })]);
  assert.equal(await page.evaluate(() => document.getElementById('dl-d1') !== window.__row &&
    document.getElementById('dl-d2') === window.__other), true);
  assert.equal(await page.textContent('#dl-d1 .dl-title'), 'Renamed');
  assert.equal(await page.getAttribute('#dl-d1 img.dl-cover', 'src'), PNG);
  assert.deepEqual((await rowSummary(page)).map((r) => r.bar), ['60%', '0%']);
  await page.evaluate(() => { window.__row = document.getElementById('dl-d1'); });

  // The download finished: a history row with the same id, Open and Delete, a pin button.
  await render(page, [item({ status: 'completed', is_active: false, cover: PNG }), item({ id: 'd2', status: 'failed' })]);
  assert.equal(await page.evaluate(() => document.getElementById('dl-d1') === window.__row), false);
  assert.deepEqual(await rowSummary(page), [
    { id: 'dl-d1', status: 'completed', pinned: 'false', cls: 'download-item', bar: null, info: null,
      buttons: ['Open/ghost', 'Delete/ghost'], pin: 'Pin' },
    { id: 'dl-d2', status: 'failed', pinned: 'false', cls: 'download-item', bar: null, info: null,
      buttons: ['Retry', 'Delete/ghost'], pin: null },
  ]);
  assert.equal(await page.getAttribute('#dl-d1 img.dl-cover', 'src'), PNG);
  assert.equal(await page.$$eval('#dl-d2 .dl-cover-ph svg', (s) => s.length), 1);

  // Pinned: rebuilt with the pinned look and an Unpin button; a vanished id rebuilds without it.
  await page.evaluate(() => { window.__row = document.getElementById('dl-d1'); });
  await render(page, [item({ status: 'completed', is_active: false, pinned: true })]);
  assert.equal(await page.evaluate(() => document.getElementById('dl-d1') === window.__row), false);
  assert.deepEqual((await rowSummary(page)).map((r) => [r.id, r.cls, r.pinned, r.pin]),
    [['dl-d1', 'download-item pinned-item', 'true', 'Unpin']]);
  await render(page, []);
  assert.equal(await page.$$eval('#download-list > *', (c) => c.length), 0);

  // A malformed answer keeps the drawing.
  await render(page, [item()]);
  await page.evaluate(() => { window.__downloads = { not: 'a list' }; return refreshDownloads(); });
  assert.equal(await page.$$eval('#download-list .download-item', (c) => c.length), 1);
});

test('rows drawn before a change of language are drawn again in the new one', async () => {
  const { page } = await openWith();
  await page.evaluate(() => { window.__downloads = [{ id: 'd2', title: 'Paper Lanterns', status: 'failed', is_active: true }]; });
  await page.evaluate(() => refreshDownloads());
  assert.deepEqual((await rowSummary(page)).map((r) => r.buttons), [['Retry', 'Delete/ghost']]);
  await page.evaluate(() => applyLanguage('fa'));
  await page.waitForFunction(() => document.querySelector('#dl-d2 .dl-actions button').textContent !== 'Retry');
  assert.deepEqual((await rowSummary(page)).map((r) => r.buttons),
    [['\u062a\u0644\u0627\u0634 \u062f\u0648\u0628\u0627\u0631\u0647', '\u062d\u0630\u0641/ghost']]);
});

test('a long list draws its first rows at once and the rest in batches; a poll redraws only what changed', async () => {
  const { page } = await openWith();
  const history = (count, over) => Array.from({ length: count }, (_, i) => item({ id: 'h' + i, title: 'Episode ' + i,
    status: 'completed', is_active: false, cover: 'app://lumaro/covers/title-' + (i % 7) + '.jpg', ...over(i) }));
  const ids = () => page.$$eval('#download-list > *', (rows) => rows.map((r) => r.id));
  const list = history(1200, () => ({}));
  const firstRows = await page.evaluate((items) => { renderDownloadList(items); return document.getElementById('download-list').children.length; }, list);
  assert.ok(firstRows > 0 && firstRows < 1200, `drawn at once: ${firstRows}`);
  await page.waitForFunction(() => document.getElementById('download-list').children.length === 1200);
  assert.deepEqual(await ids(), list.map((i) => 'dl-' + i.id));
  assert.equal(await page.$$eval('#download-list img.dl-cover', (imgs) => imgs.every((img) => img.loading === 'lazy')), true);

  // One row pinned and moved to the top, one removed, one added: every other row is the same element.
  await page.evaluate(() => { window.__marked = [...document.getElementById('download-list').children]; });
  const next = [{ ...list[1000], pinned: true }, item({ id: 'new' }), ...list.filter((_, i) => i !== 1000 && i !== 10)];
  await render(page, next);
  await page.waitForFunction((n) => document.getElementById('download-list').children.length === n, next.length);
  assert.deepEqual(await ids(), next.map((i) => 'dl-' + i.id));
  assert.deepEqual(await page.evaluate(() => window.__marked.filter((row) => !row.isConnected).map((row) => row.id)),
    ['dl-h10', 'dl-h1000']);
  assert.equal(await page.evaluate(() => window.__marked.filter((row) => row.isConnected).length), 1198);
  assert.equal(await page.getAttribute('#dl-h1000', 'data-pinned'), 'true');

  // A newer list while the batches still run: the end result is the newer list.
  const shuffled = history(1200, (i) => ({ title: 'Again ' + i })).reverse();
  await page.evaluate(([a, b]) => { renderDownloadList(a); renderDownloadList(b); }, [list, shuffled]);
  await page.waitForFunction(() => document.querySelector('#download-list > :last-child').id === 'dl-h0' &&
    document.getElementById('download-list').children.length === 1200);
  assert.deepEqual(await ids(), shuffled.map((i) => 'dl-' + i.id));
  assert.equal(await page.textContent('#dl-h5 .dl-title'), 'Again 5');
});

test('each row sends its commands and refreshes after 700 ms (150 ms for pins)', async () => {
  const { page } = await openWith({ clock: true });
  const items = [item(), item({ id: 'd2', status: 'completed', is_active: false }),
    item({ id: 'd3', status: 'failed', is_active: true }), item({ id: 'd4', status: 'completed', is_active: false, pinned: true }),
    item({ id: 'd5', status: 'completed', is_active: true })];
  await page.evaluate((list) => { window.__downloads = list; }, items); // the refreshes find the same list
  await render(page, items);
  assert.equal(await page.$('#dl-d5 .pin-btn'), null, 'an active entry has no pin');
  const refreshes = async () => (await calls(page, 'vexDownloads')).length;
  // The drawer stays closed (so no poll runs): its buttons are clicked as elements.
  const press = (selector) => page.$eval(selector, (b) => b.click());

  await press('#dl-d1 .dl-actions .danger');
  await page.clock.runFor(699);
  assert.equal(await refreshes(), 0);
  await page.clock.runFor(1);
  assert.equal(await refreshes(), 1);
  await press('#dl-d2 .pin-btn');
  await page.clock.runFor(150);
  assert.equal(await refreshes(), 2);
  await press('#dl-d2 .dl-actions button:nth-child(1)');
  await page.clock.runFor(1000);
  assert.equal(await refreshes(), 2, 'Open refreshes nothing');
  for (const selector of ['#dl-d2 .dl-actions button:nth-child(2)', '#dl-d3 .dl-actions button:nth-child(1)',
    '#dl-d3 .dl-actions button:nth-child(2)', '#dl-d4 .pin-btn']) {
    await press(selector);
  }
  assert.deepEqual((await calls(page, 'vexDownloadAction')).map((c) => c.args), [
    ['cancel', 'd1', ''], ['pin', 'd2', ''], ['open', 'd2', ''], ['delete', 'd2', ''], ['retry', 'd3', ''],
    ['delete', 'd3', ''], ['unpin', 'd4', '']]);
});

test('titles, ids and covers from outside stay text or are refused', async () => {
  const { page, errors } = await openWith();
  await render(page, [item({ id: HOSTILE, title: HOSTILE, infoStr: HOSTILE, cover: 'javascript:window.__pwned=2' }),
    item({ id: 'x', status: 'completed', is_active: false, title: HOSTILE, cover: 'https://img.test/a.jpg' }),
    ...['app://lumaro/covers/../../etc/passwd', 'app://lumaro/covers/a/b.jpg', 'app://lumaro/other/a.jpg', 'app://evil/covers/a.jpg',
      'app://lumaro/covers/a.jpg?x', ' javascript:1//app://lumaro/covers/a.jpg'].map((cover, i) =>
      item({ id: 'c' + i, status: 'completed', is_active: false, title: HOSTILE, cover }))]);
  await page.evaluate((items) => { window.__favorites.push(...items); return renderFavoritesList(); },
    [{ id: 'f', title: HOSTILE, quality: HOSTILE, is_series: false, cover_uri: 'javascript:window.__pwned=3' }]);
  assert.deepEqual(await page.$$eval('.dl-title', (t) => t.map((x) => x.textContent)), Array(9).fill(HOSTILE));
  assert.equal(await page.textContent('#download-list .dl-info'), HOSTILE + ' (12.3%)');
  assert.equal(await page.evaluate((id) => !!document.getElementById('dl-' + id), HOSTILE), true);
  assert.equal(await page.$$eval('#download-list img, #favorites-list img, #download-list .dl-info *', (e) => e.length), 0);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  assert.deepEqual(errors, []);
});

test('a start refused because the file is already downloaded is told in the page language, as text', async () => {
  for (const [language, words] of [['en', 'Already downloaded'], ['fa', 'قبلاً دانلود شده است']]) {
    const { page, errors } = await openPage(browser, { init: { ...INIT, language } });
    await page.waitForFunction(() => document.getElementById('app').style.display === 'grid');
    await page.evaluate((title) => window.__notice(JSON.stringify({ kind: 'already_downloaded', title })), HOSTILE);
    await page.evaluate(() => window.__notice('not json'));
    assert.deepEqual(await page.$$eval('#toast-container .toast', (t) => t.map((x) => x.textContent)), [words + ': ' + HOSTILE]);
    // The title keeps its own reading order inside the sentence.
    assert.equal(await page.$$eval('#toast-container .toast bdi, #toast-container .toast [dir="auto"]', (e) => e.length), 1);
    assert.equal(await page.evaluate(() => window.__pwned), undefined);
    assert.deepEqual(errors, []);
  }
});

test('favourites: newest first with kind lines, open, delete, star turned off only for the same title', async () => {
  const { page } = await openWith();
  await page.evaluate((png) => window.__favorites.push(
    { id: 'series__show-3', title: 'Paper Lanterns', quality: '1080p', is_series: true, cover_uri: png },
    { id: '1002', title: 'Night Signal', quality: '', is_series: false, cover_uri: '' },
    { id: '1001', title: 'Harbor Lights', quality: '720p', is_series: false, cover_uri: '' }), PNG);

  // The toggles keep the drawers apart and fill the list on opening. (An open drawer covers the
  // top bar's right end, so the buttons are clicked as elements.)
  const press = (selector) => page.$eval(selector, (b) => b.click());
  await press('#downloads-toggle');
  await press('#favorites-toggle');
  const open = () => page.evaluate(() => ['favorites-drawer', 'downloads-drawer'].map((id) => document.getElementById(id).classList.contains('open')));
  assert.deepEqual(await open(), [true, false]);
  await page.waitForSelector('#favorites-list .download-item');
  const cards = () => page.$$eval('#favorites-list .download-item', (c) => c.map((x) => [x.querySelector('.dl-title').textContent,
    x.querySelector('.dl-kind').textContent, x.querySelector('img') ? 'img' : 'ph',
    [...x.querySelectorAll('button')].map((b) => b.textContent + '/' + b.className).join(' ')]));
  assert.deepEqual(await cards(), [
    ['Paper Lanterns', 'Series • 1080p', 'img', 'Open/ghost Delete/ghost'],
    ['Night Signal', 'Movie', 'ph', 'Open/ghost Delete/ghost'],
    ['Harbor Lights', 'Movie • 720p', 'ph', 'Open/ghost Delete/ghost'],
  ]);
  await press('#downloads-toggle');
  assert.deepEqual(await open(), [false, true]);
  await press('#downloads-toggle');
  await press('#favorites-toggle');

  // The detail window shows Night Signal with its star on.
  await page.evaluate(() => {
    document.getElementById('modal-title').textContent = 'Night Signal';
    openMovieModal();
    setFavBtnState(true);
  });
  const star = () => page.evaluate(() => document.getElementById('modal-fav-btn').classList.contains('faved'));
  await press('#favorites-list .download-item:nth-child(3) .dl-actions button:nth-child(2)');
  await page.waitForFunction(() => document.querySelectorAll('#favorites-list .download-item').length === 2);
  assert.equal(await star(), true, 'another title leaves the star alone');
  await press('#favorites-list .download-item:nth-child(2) .dl-actions button:nth-child(2)');
  await page.waitForFunction(() => document.querySelectorAll('#favorites-list .download-item').length === 1);
  assert.equal(await star(), false);
  assert.deepEqual((await calls(page, 'vexFavAction')).filter((c) => c.args[0] === 'remove').map((c) => c.args),
    [['remove', '1001', ''], ['remove', '1002', '']]);

  await page.evaluate(() => closeMovieModal());
  await press('#favorites-list .dl-actions button:nth-child(1)');
  assert.deepEqual(await page.evaluate(() => window.__opened), ['series__show-3']);
  assert.deepEqual(await open(), [false, false]);

  // The last one removed: the empty text.
  await page.evaluate(() => { window.__favorites.length = 0; return renderFavoritesList(); });
  assert.deepEqual(await page.$$eval('#favorites-list > *', (c) => c.map((x) => x.tagName + ':' + x.textContent)),
    ['P:No favorites yet. Open a movie and click the star.']);
});
