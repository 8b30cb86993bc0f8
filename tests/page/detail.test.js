'use strict';
// The title detail window: loading and cache, genres, metadata, badges, download rows, season
// blocks with the floating episode chooser, and the favourite star.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { launchBrowser, closeAll, openPage, calls, loadFixture } = require('./harness');

const catalog = loadFixture('catalog.json');
const INIT = { version: '3.4', theme: 'kestra', language: 'en' };

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await closeAll(browser); });

async function openWith(setup, options) {
  const session = await openPage(browser, { init: INIT, browse: { '*': { movies: catalog.movies, page: 1, total_pages: 1 } },
    details: catalog.details, ...setup }, options);
  await session.page.waitForFunction(() => document.getElementById('app').style.display === 'grid');
  // Hooks of the player and downloads views record what they were handed.
  await session.page.evaluate(() => {
    window.__handed = [];
    window.openPlayer = (...args) => window.__handed.push(['openPlayer', ...args]);
    window.refreshDownloadsSoon = () => window.__handed.push(['refreshDownloadsSoon']);
    window.renderFavoritesList = () => window.__handed.push(['renderFavoritesList']);
  });
  return session;
}

const texts = (page, selector) => page.$$eval(selector, (els) => els.map((e) => e.textContent));

test('a film with subtitle links only: badge, one row per quality, download and watch', async () => {
  const { page } = await openWith({ browse: { '*': { movies: [], page: 1, total_pages: 1 } } });
  await page.evaluate(() => openDetail('1002'));
  await page.waitForFunction(() => document.getElementById('modal-title').textContent === 'Night Signal');
  assert.deepEqual(await texts(page, '#modal-badges .detail-badge'), ['Persian Subtitle']);
  assert.equal(await page.textContent('#modal-badges .detail-score'), 'IMDB: 6.8');
  assert.equal(await page.$eval('#modal-badges .detail-score', (e) => getComputedStyle(e).color), 'rgb(255, 221, 85)');
  assert.deepEqual(await texts(page, '#modal-downloads .download-btn'), ['1080p (Subtitle)', '720p (Subtitle)']);
  assert.equal(await page.getAttribute('#modal-downloads .watch-btn', 'title'), 'Watch Online');
  assert.equal(await page.textContent('#modal-description'), 'A radio operator hears a voice.');
  assert.equal(await page.getAttribute('#modal-cover img', 'src'), 'https://img.test/cover-2.jpg');

  await page.click('#modal-downloads .download-row:nth-child(2) .watch-btn');
  await page.click('#modal-downloads .download-row:nth-child(1) .download-btn');
  assert.deepEqual((await calls(page, 'vexDownloadAction')).map((c) => c.args), [['start', '1002', '1080p (Subtitle)']]);
  assert.deepEqual(await page.evaluate(() => window.__handed), [
    ['openPlayer', 'Night Signal — 720p (Subtitle)', 'https://dl.test/ns-720.mkv', 'https://f2m.test/2/'],
    ['refreshDownloadsSoon'],
  ]);
  assert.equal(await page.isVisible('#movie-detail-modal'), false);
  assert.deepEqual(await texts(page, '.toast'), ['Download...']);
});

test('a film without links shows the no-downloads line and the neither badge', async () => {
  const { page } = await openWith({});
  await page.evaluate(() => openDetail('1005'));
  await page.waitForFunction(() => document.getElementById('modal-title').textContent === 'Glass Orchard');
  assert.deepEqual(await texts(page, '#modal-badges .detail-badge'), ['No Subtitle / Dubbed']);
  assert.deepEqual(await texts(page, '#modal-downloads p'), ['No download links found.']);
  assert.equal(await page.textContent('#modal-description'), 'No description available.');
  assert.deepEqual(await texts(page, '#modal-cover p'), ['No cover image']);
  assert.equal(await page.isVisible('#modal-meta'), false);
});

test('metadata rows in order, translated, with actor chips', async () => {
  const { page } = await openWith({});
  await page.evaluate(() => openDetail('1002'));
  await page.waitForFunction(() => document.getElementById('modal-title').textContent === 'Night Signal');
  assert.deepEqual(await texts(page, '#modal-meta .meta-row > .meta-label'),
    ['Duration :', 'Release :', 'Publish :', 'Country :', 'Age Rating :', 'Stars :']);
  assert.deepEqual(await texts(page, '#modal-meta .meta-value'), ['110 min', '1402/05/01', '2024-01-02', 'آمریکا', 'PG-13']);
  assert.deepEqual(await texts(page, '#modal-meta .actor-chip'), ['Ana Reyes', 'Tom Hale']);
});

test('a series: season blocks in order (season 0 under 1), episode chooser, watch and download', async () => {
  const { page } = await openWith({});
  await page.evaluate(() => openDetail('series__show-3'));
  await page.waitForFunction(() => document.getElementById('modal-title').textContent === 'Paper Lanterns');
  assert.deepEqual(await texts(page, '.season-heading'),
    ['S1 — Season 1  (3 episodes available)', 'S2 — Season 2  (2 episodes available)']);
  assert.deepEqual(await texts(page, '#modal-meta .meta-value'), ['ژاپن', 'Airing', 'Thursday at 20', 'NHK']);
  // The card's genres come first; the detail adds what they lack.
  assert.deepEqual(await texts(page, '#modal-tags .tag-chip'), ['Animation', 'Adventure']);

  const block = page.locator('.season-block').nth(0);
  await block.locator('.ep-btn').click();
  const menu = page.locator('.ep-menu:visible');
  assert.deepEqual(await menu.locator('.ep-item').allTextContents(), ['S01E01 720p', 'S00E01 Special', 'S01E02 720p']);
  await menu.locator('.ep-item', { hasText: 'S00E01' }).click();
  assert.equal(await block.locator('.ep-btn-text').textContent(), 'S00E01 Special');
  assert.equal(await page.locator('.ep-menu:visible').count(), 0);
  await block.locator('.watch-btn').click();
  await block.locator('.download-btn').click();
  assert.deepEqual((await calls(page, 'vexDownloadAction')).map((c) => c.args), [['start', 'series__show-3', 'https://dl.test/pl-s0e1.mkv']]);
  assert.deepEqual(await page.evaluate(() => window.__handed), [
    ['openPlayer', 'Paper Lanterns — S00E01 Special', 'https://dl.test/pl-s0e1.mkv', 'https://f2m.test/series/show-3/'],
    ['refreshDownloadsSoon'],
  ]);
});

test('groupBySeason and detailQualityLine', async () => {
  const { page } = await openWith({});
  const result = await page.evaluate(() => ({
    groups: groupBySeason([{ label: 'a', season: 2 }, { label: 'b' }, { label: 'c', season: 0 }, { label: 'd', season: 10 }, { label: 'e', season: 1 }])
      .map((g) => [g.season, g.episodes.map((e) => e.label).join('')]),
    series: detailQualityLine({ episode_links: [{}, {}, {}] }),
    film: detailQualityLine({ downloads: { dubbed: { '1080p': 'u', '720p': 'u' }, subtitle: { '1080p': 'u', 'HD': 'u' } } }),
    none: detailQualityLine({ downloads: {} }),
  }));
  assert.deepEqual(result, { groups: [[1, 'bce'], [2, 'a'], [10, 'd']], series: '3 episodes available', film: '1080p / 720p / HD', none: '' });
});

test('genres merge with the card ignoring U+200C against spaces', async () => {
  const movie = { ...catalog.movies[3] }; // card genres: اکشن, هیجان‌انگیز (joined by U+200C)
  const detail = { ...catalog.details['1005'], id: movie.id, title: movie.title, genres: ['اکشن', 'هیجان انگیز', 'جنایی'] };
  const { page } = await openWith({ browse: { '*': { movies: [movie], page: 1, total_pages: 1 } }, details: { [movie.id]: detail } });
  await page.evaluate((id) => openDetail(id), movie.id);
  await page.waitForFunction(() => document.querySelectorAll('#modal-tags .tag-chip').length > 0);
  assert.deepEqual(await texts(page, '#modal-tags .tag-chip'), ['Action', 'Thriller', 'Crime']);
});

test('a prefetched title opens at once without a request; a late answer does not reopen', async () => {
  const { page } = await openWith({ hold: ['vexDetail'] }, { clock: true });
  await page.clock.runFor(100); // both batches of cards are on show; the prefetch asked for 1002
  assert.equal(await page.evaluate(() => window.__fake.release('vexDetail')), true);
  await page.clock.runFor(200);
  const before = (await calls(page, 'vexDetail')).length;
  await page.evaluate(() => openDetail('1002'));
  assert.equal(await page.textContent('#modal-title'), 'Night Signal');
  assert.equal((await calls(page, 'vexDetail')).length, before);

  // A title not yet known: loading state, then closed before its answer arrives.
  await page.evaluate(() => openDetail('series__show-3'));
  assert.equal(await page.textContent('#modal-title'), 'Loading...');
  assert.equal(await page.isVisible('#modal-fav-btn'), false);
  assert.equal(await page.isVisible('#modal-cover .spinner'), true);
  await page.evaluate(() => closeMovieModal());
  await page.evaluate(() => { while (window.__fake.release('vexDetail')); });
  await page.clock.runFor(10);
  assert.equal(await page.isVisible('#movie-detail-modal'), false);
  assert.ok(await page.evaluate(() => 'series__show-3' in detailCache));
});

test('an empty answer titles the window No results; a failed call toasts', async () => {
  const { page } = await openWith({ detailErrors: ['broken'] });
  await page.evaluate(() => openDetail('unknown-id'));
  await page.waitForFunction(() => document.getElementById('modal-title').textContent === 'No results found.');
  await page.evaluate(() => openDetail('broken'));
  await page.waitForFunction(() => document.querySelector('.toast')?.textContent === 'Detail error: detail call failed');
  assert.equal(await page.textContent('#modal-title'), 'Loading...');
});

test('favourite star: check, add with its payload, remove', async () => {
  const { page } = await openWith({});
  await page.evaluate(() => openDetail('series__show-3'));
  await page.waitForFunction(() => !document.getElementById('modal-fav-btn').disabled);
  assert.equal(await page.getAttribute('#modal-fav-btn', 'title'), 'Add to favorites');
  await page.click('#modal-fav-btn');
  await page.waitForFunction(() => document.getElementById('modal-fav-btn').classList.contains('faved'));
  assert.equal(await page.getAttribute('#modal-fav-btn', 'title'), 'Remove from favorites');
  await page.waitForFunction(() => !document.getElementById('modal-fav-btn').disabled);
  await page.click('#modal-fav-btn');
  await page.waitForFunction(() => !document.getElementById('modal-fav-btn').classList.contains('faved'));
  const fav = (await calls(page, 'vexFavAction')).map((c) => c.args);
  assert.deepEqual(fav.map((a) => a.slice(0, 2)), [['check', 'series__show-3'], ['add', 'series__show-3'], ['remove', 'series__show-3']]);
  assert.deepEqual(JSON.parse(fav[1][2]), { id: 'series__show-3', title: 'Paper Lanterns', quality: '5 episodes available',
    is_series: true, cover_uri: 'https://img.test/cover-3.jpg' });
  assert.deepEqual(await texts(page, '.toast'), ['Added to favorites', 'Removed from favorites']);
  assert.deepEqual(await page.evaluate(() => window.__handed), [['renderFavoritesList'], ['renderFavoritesList']]);
});

test('a failing favourite action leaves the star as it was, enabled', async () => {
  const { page } = await openWith({ favFails: true, favorites: ['1002'] });
  await page.evaluate(() => openDetail('1002'));
  await page.waitForFunction(() => document.getElementById('modal-fav-btn').classList.contains('faved') &&
    !document.getElementById('modal-fav-btn').disabled);
  await page.click('#modal-fav-btn');
  await page.waitForFunction(() => window.__fake.callsOf('vexFavAction').length === 2);
  await page.waitForFunction(() => !document.getElementById('modal-fav-btn').disabled);
  assert.equal(await page.$eval('#modal-fav-btn', (b) => b.classList.contains('faved')), true);
});

test('the episode menu opens upwards near the bottom of the window', async () => {
  const episodes = Array.from({ length: 30 }, (_, i) => ({ label: 'S01E' + String(i + 1).padStart(2, '0'), url: 'https://dl.test/e' + i, season: 1 }));
  const detail = { ...catalog.details['series__show-3'], episode_links: episodes };
  const { page } = await openWith({ details: { 'series__show-3': detail } }, { viewport: { width: 1000, height: 560 } });
  await page.evaluate(() => openDetail('series__show-3'));
  await page.waitForSelector('.season-block .ep-btn');
  await page.$eval('.custom-modal-body', (b) => { b.scrollTop = b.scrollHeight; });
  // The window's opening animation moves everything in it: measure once it has settled.
  await page.waitForFunction(() => document.getAnimations().every((a) => a.playState !== 'running'));
  await page.click('.season-block .ep-btn');
  await page.waitForSelector('.ep-menu', { state: 'visible' });
  const { button, menu } = await page.evaluate(() => {
    const b = document.querySelector('.season-block .ep-btn').getBoundingClientRect();
    const m = document.querySelector('.ep-menu');
    const r = m.getBoundingClientRect();
    return { button: { top: b.top, bottom: b.bottom, left: b.left, width: b.width },
      menu: { top: r.top, bottom: r.bottom, left: r.left, width: r.width, height: r.height, side: m.dataset.side } };
  });
  assert.ok(560 - button.bottom < button.top, 'more room above than below');
  assert.equal(menu.side, 'above');
  assert.ok(Math.abs(menu.bottom - (button.top - 6)) <= 1, JSON.stringify([menu, button]));
  assert.ok(menu.height <= 240);
  assert.ok(menu.width >= button.width - 1);
  assert.ok(Math.abs(menu.left - button.left) <= 1);
  // A click elsewhere closes it; refilling the window removes it from the document.
  await page.click('#modal-description');
  assert.equal(await page.isVisible('.ep-menu'), false);
  await page.evaluate(() => openDetail('series__show-3'));
  await page.waitForFunction(() => document.querySelectorAll('.ep-menu').length === 1);
});
