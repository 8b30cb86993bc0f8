'use strict';
// The catalogue views: batched grid, hero, pagination, score colours, prefetch, search box and
// the English display of Persian site text.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { launchBrowser, closeAll, openPage, calls, loadFixture } = require('./harness');

const catalog = loadFixture('catalog.json');
const INIT = { version: '3.4', theme: 'kestra', language: 'en' };

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await closeAll(browser); });

function manyMovies(n) {
  return Array.from({ length: n }, (_, i) => ({ id: String(5000 + i), title: 'Title ' + i, image: '', url: '',
    score: 'IMDB: 7', score_value: 7, is_series: false, genres: ['درام'] }));
}

const cardCount = (page) => page.$$eval('#movie-grid .movie-card', (c) => c.length);

test('cards are added 8 at a time, 40 ms apart, then the prefetch starts', async () => {
  const { page } = await openPage(browser, { init: INIT, browse: { '*': { movies: manyMovies(20), page: 1, total_pages: 1 } } },
    { clock: true });
  await page.clock.runFor(1);
  assert.equal(await cardCount(page), 8);
  await page.clock.runFor(39);
  assert.equal(await cardCount(page), 16);
  await page.clock.runFor(40);
  assert.equal(await cardCount(page), 20);
  const card = await page.$eval('.movie-card', (c) => ({
    children: [...c.children].map((x) => x.className),
    width: c.getBoundingClientRect().width,
    minHeight: getComputedStyle(c).minHeight,
  }));
  assert.deepEqual(card, { children: ['card-no-img', 'tag-strip card-tags', 'card-info'], width: 170, minHeight: '360px' });
});

test('an empty list shows the no-results paragraph and no pagination; a null answer too', async () => {
  const { page } = await openPage(browser, { init: INIT, browse: { '*': { movies: [], page: 1, total_pages: 1 }, '|3': null } });
  await page.waitForSelector('#movie-grid p.no-results');
  assert.equal(await page.textContent('#movie-grid'), 'No results found.');
  assert.equal(await page.textContent('#page-indicator'), 'Page 1 of 1');
  assert.equal(await page.$$eval('#pagination button', (b) => b.length), 0);
  await page.evaluate(() => loadMovies(3));
  await page.waitForFunction(() => document.getElementById('page-indicator').textContent === 'Page 3 of 1');
  assert.equal(await page.textContent('#movie-grid'), 'No results found.');
});

test('the hero shows the best-scored card that has a picture, and opens it', async () => {
  const { page } = await openPage(browser, { init: INIT, browse: { '*': { movies: catalog.movies, page: 1, total_pages: 1 } },
    details: catalog.details });
  await page.waitForFunction(() => document.querySelectorAll('.movie-card').length === 10);
  // "Sable Coast" scores higher but has no picture; "Iron Valley" and "Paper Lanterns" tie at 8.5: the first wins.
  assert.equal(await page.textContent('#hero-title'), 'Paper Lanterns');
  assert.equal(await page.textContent('#hero-score'), '85%');
  assert.match(await page.$eval('#hero-bg', (e) => e.style.backgroundImage), /cover-3\.jpg/);
  await page.click('#hero');
  await page.waitForFunction(() => document.getElementById('modal-title').textContent === 'Paper Lanterns');
});

test('pagination rows', async () => {
  const { page } = await openPage(browser, { init: INIT, browse: { '*': { movies: [], page: 1, total_pages: 1 },
    '|20': { movies: [], page: 20, total_pages: 20 } } });
  await page.waitForSelector('#movie-grid p.no-results');
  const rows = await page.evaluate(() => [[7, 20], [1, 3], [1, 1], [3, 3], [2, 0]].map(([p, total]) => {
    renderPagination(p, total);
    return [document.getElementById('page-indicator').textContent,
      [...document.querySelectorAll('#pagination button')].map((b) => (b.classList.contains('current') ? '[' + b.textContent + ']' : b.textContent)).join(' ')];
  }));
  assert.deepEqual(rows, [
    ['Page 7 of 20', '« ‹ 3 4 5 6 [7] 8 9 10 11 › »'],
    ['Page 1 of 3', '[1] 2 3 › »'],
    ['Page 1 of 1', ''],
    ['Page 3 of 3', '« ‹ 1 2 [3]'],
    ['Page 2 of 0', ''],
  ]);
  await page.evaluate(() => renderPagination(7, 20));
  await page.click('#pagination button:text-is("»")');
  await page.waitForFunction(() => document.getElementById('page-indicator').textContent === 'Page 20 of 20');
  await page.click('#pagination button:text-is("‹")');
  assert.deepEqual((await calls(page, 'vexBrowse')).map((c) => c.args.slice(1)), [[1, ''], [20, ''], [19, '']]);
});

test('score colours: percentages green, others yellow', async () => {
  const { page } = await openPage(browser, { init: INIT, browse: { '*': { movies: catalog.movies, page: 1, total_pages: 1 } },
    details: catalog.details });
  await page.waitForFunction(() => document.querySelectorAll('.movie-card').length === 10);
  const colour = (id) => page.$eval(`.movie-card[data-id="${id}"] .card-score`, (e) => getComputedStyle(e).color);
  assert.equal(await colour('series__show-3'), 'rgb(71, 209, 140)');
  assert.equal(await colour('1001'), 'rgb(245, 197, 24)');
});

test('prefetch: one detail at a time in card order, 120 ms after each answer, restarted per list', async () => {
  const movies = catalog.movies.slice(0, 6); // 1002, 1005 and 1006 lack a score or genres
  const { page } = await openPage(browser, { init: INIT, browse: { '*': { movies, page: 1, total_pages: 1 } },
    details: catalog.details, hold: ['vexDetail'] }, { clock: true });
  await page.clock.runFor(1);
  const requested = async () => (await calls(page, 'vexDetail')).map((c) => c.args[1]);
  assert.deepEqual(await requested(), ['1002']);
  await page.evaluate(() => window.__fake.release('vexDetail'));
  await page.clock.runFor(119);
  assert.deepEqual(await requested(), ['1002'], 'the next request waits 120 ms after the answer');
  await page.clock.runFor(1);
  assert.deepEqual(await requested(), ['1002', '1005']);
  // The answer filled the card: score line created and chips added.
  assert.equal(await page.textContent('.movie-card[data-id="1002"] .card-score'), 'IMDB: 6.8');
  assert.deepEqual(await page.$$eval('.movie-card[data-id="1002"] .tag-chip', (c) => c.map((x) => x.textContent)), ['Drama', 'Mystery']);

  // A search shows a new list while 1005 is on its way: that answer is kept but ends its chain.
  await page.evaluate(() => doSearch('harbor'));
  await page.clock.runFor(1);
  await page.evaluate(() => window.__fake.release('vexDetail'));
  await page.clock.runFor(500);
  assert.deepEqual(await requested(), ['1002', '1005']);
  assert.ok(await page.evaluate(() => '1005' in detailCache));
});

test('a new list restarts the prefetch from its own cards, using the cache', async () => {
  const first = catalog.movies.slice(0, 2);
  const second = [catalog.movies[1], catalog.movies[4]];
  const { page } = await openPage(browser, { init: INIT, browse: { '|1': { movies: first, page: 1, total_pages: 2 },
    '|2': { movies: second, page: 2, total_pages: 2 } }, details: catalog.details }, { clock: true });
  await page.clock.runFor(500);
  await page.evaluate(() => loadMovies(2));
  await page.clock.runFor(500);
  // 1002 came from the cache; only 1005 was asked for.
  assert.deepEqual((await calls(page, 'vexDetail')).map((c) => c.args[1]), ['1002', '1005']);
  assert.equal(await page.textContent('.movie-card[data-id="1002"] .card-score'), 'IMDB: 6.8');
});

test('applyCardDetail never replaces chips a card already shows', async () => {
  const { page } = await openPage(browser, { init: INIT, browse: { '*': { movies: catalog.movies.slice(0, 1), page: 1, total_pages: 1 } } });
  await page.waitForSelector('.movie-card');
  await page.evaluate(() => applyCardDetail('1001', { id: '1001', score: '91%', genres: ['اکشن', 'جنایی'] }));
  assert.deepEqual(await page.$$eval('.movie-card .tag-chip', (c) => c.map((x) => x.textContent)), ['Drama', 'Romance']);
  assert.equal(await page.textContent('.movie-card .card-score'), '91%');
  assert.equal(await page.$eval('.movie-card .card-score', (e) => getComputedStyle(e).color), 'rgb(71, 209, 140)');
});

test('search: debounced by 450 ms, cleared without searching, search button and clear button', async () => {
  const results = { movies: catalog.movies.slice(3, 5), page: 3, total_pages: 9 };
  const { page } = await openPage(browser, { init: INIT, browse: { '*': { movies: catalog.movies.slice(0, 2), page: 1, total_pages: 4 } },
    search: { '*': results } }, { clock: true });
  await page.clock.runFor(200);
  const box = page.locator('#search-input');
  await box.pressSequentially('iro');
  await page.clock.runFor(449);
  assert.deepEqual(await calls(page, 'vexSearch'), []);
  assert.equal(await page.isVisible('#clear-search'), true);
  await page.clock.runFor(1);
  assert.deepEqual((await calls(page, 'vexSearch')).map((c) => c.args.slice(1)), [['iro', '']]);
  await page.clock.runFor(200);
  // Search results have no pagination, whatever page numbers came back.
  assert.equal(await page.textContent('#page-indicator'), 'Page 1 of 1');
  assert.equal(await cardCount(page), 2);

  // Typed and emptied within 450 ms: no search, the current page reloads.
  await box.fill('x');
  await page.clock.runFor(100);
  await box.fill('');
  await page.clock.runFor(1000);
  assert.equal((await calls(page, 'vexSearch')).length, 1);
  assert.equal(await page.isVisible('#clear-search'), false);
  assert.deepEqual((await calls(page, 'vexBrowse')).map((c) => c.args.slice(1)), [[1, ''], [1, '']]);

  // The search button searches at once with the trimmed text, under the chosen genre.
  await page.evaluate(() => { currentGenre = 'horror'; });
  await box.fill('  night  ');
  await page.click('#search-btn');
  await page.clock.runFor(1);
  assert.deepEqual((await calls(page, 'vexSearch')).map((c) => c.args.slice(1)).slice(1), [['night', 'horror']]);
  await page.click('#clear-search');
  assert.equal(await box.inputValue(), '');
  assert.equal(await page.isVisible('#clear-search'), false);
  await page.clock.runFor(1000);
  // The pending timed search was cancelled by the clear button.
  assert.equal((await calls(page, 'vexSearch')).length, 2);
  assert.deepEqual((await calls(page, 'vexBrowse')).map((c) => c.args.slice(1)).at(-1), [1, 'horror']);
});

test('failed browse and search keep the grid and toast the error', async () => {
  const { page } = await openPage(browser, { init: INIT, browse: { '*': { movies: catalog.movies.slice(0, 2), page: 1, total_pages: 1 } } });
  await page.waitForFunction(() => document.querySelectorAll('.movie-card').length === 2);
  await page.evaluate(() => {
    window.vexBrowse = () => Promise.reject(new Error('offline'));
    window.vexSearch = () => Promise.reject(new Error('site down'));
    loadMovies(2);
    doSearch('x');
  });
  await page.waitForFunction(() => document.querySelectorAll('.toast').length === 2);
  assert.deepEqual(await page.$$eval('.toast', (t) => t.map((x) => x.textContent).sort()), ['Load error: offline', 'Search error: site down']);
  assert.equal(await cardCount(page), 2);
});

test('the context menu pastes into the search box and raises the timed search', async () => {
  const { page } = await openPage(browser, { init: INIT });
  await page.waitForFunction(() => document.getElementById('app').style.display === 'grid');
  await page.evaluate(() => navigator.clipboard.writeText('lantern'));
  await page.fill('#search-input', 'paper ');
  await page.evaluate(() => clearTimeout(searchTimer));
  await page.click('#search-input', { button: 'right' });
  assert.equal(await page.isVisible('#search-context-menu'), true);
  await page.evaluate(() => { const b = document.getElementById('search-input'); b.setSelectionRange(6, 6); });
  await page.click('#ctx-paste');
  assert.equal(await page.isVisible('#search-context-menu'), false);
  await page.waitForFunction(() => window.__fake.callsOf('vexSearch').length === 1);
  assert.equal(await page.inputValue('#search-input'), 'paper lantern');
  assert.deepEqual((await calls(page, 'vexSearch'))[0].args.slice(1), ['paper lantern', '']);
  // Copy puts only the selection on the clipboard.
  await page.evaluate(() => document.getElementById('search-input').setSelectionRange(0, 5));
  await page.click('#search-input', { button: 'right' });
  await page.evaluate(() => document.getElementById('search-input').setSelectionRange(0, 5));
  await page.click('#ctx-copy');
  await page.waitForFunction(async () => (await navigator.clipboard.readText()) === 'paper');
});

test('translation of Persian site text while the language is English', async () => {
  const { page } = await openPage(browser, { init: INIT });
  await page.waitForFunction(() => document.getElementById('app').style.display === 'grid');
  const Z = '\u200c';
  const cases = [
    ['trText', 'در حال پخش - پنج' + Z + 'شنبه ها', 'Airing - Thursday ها'],
    ['trText', '۴۵ دقیقه', '45 min'],
    ['trText', '٣ فصل ۱۲ قسمت', '3 Season 12 Ep'],
    ['trText', 'به اتمام رسیده', 'Finished'],
    ['trText', 'هنوز پخش نشده', 'Not Yet Aired'],
    ['trText', 'شنبه و جمعه ساعت ۲۱', 'Saturday و Friday at 21'],
    ['trText', 'سه شنبه', 'Tuesday'],
    ['trText', 'دوشنبه', 'Monday'],
    ['trText', 'هرشنبه', 'هرشنبه'],
    ['trText', 'x' + 'شنبه', 'xSaturday'],
    ['trText', '  a\u200f\u200eb  ', 'a b'],
    ['trGenre', 'هیجان' + Z + 'انگیز', 'Thriller'],
    ['trGenre', ' علمی  تخیلی ', 'Sci-Fi'],
    ['trGenre', 'ماوراء طبیعی', 'Supernatural'],
    ['trGenre', 'science-fiction', 'Sci-Fi'],
    ['trGenre', 'ژانر' + Z + 'ناشناخته', 'ژانر ناشناخته'],
    ['trDate', '۱۴۰۲/۰۵/۰۱', '1402/05/01'],
    ['normFa', 'a' + Z + Z + 'b', 'a b'],
  ];
  const got = await page.evaluate((list) => list.map(([fn, input]) => window[fn](input)), cases);
  assert.deepEqual(got, cases.map((c) => c[2]));
  const persian = await page.evaluate((list) => { LANG = 'fa'; return list.map(([fn, input]) => window[fn](input)); }, cases.slice(0, 3));
  assert.deepEqual(persian, cases.slice(0, 3).map((c) => c[1]), 'unchanged in Persian');
  assert.equal(await page.evaluate(() => Object.keys(FA_GENRE_EN).length), 106);
});

test('switching the language re-renders the cards and re-applies cached details', async () => {
  const movies = catalog.movies.slice(0, 2);
  const { page } = await openPage(browser, { init: INIT, browse: { '*': { movies, page: 1, total_pages: 1 } }, details: catalog.details });
  await page.waitForFunction(() => document.querySelector('.movie-card[data-id="1002"] .card-score'));
  assert.deepEqual(await page.$$eval('.movie-card[data-id="1002"] .tag-chip', (c) => c.map((x) => x.textContent)), ['Drama', 'Mystery']);
  await page.evaluate(() => applyLanguage('fa'));
  await page.waitForFunction(() => document.querySelector('.movie-card[data-id="1002"] .tag-chip')?.textContent === 'درام');
  assert.equal(await page.textContent('.movie-card[data-id="1002"] .card-type-badge'), 'فیلم');
  assert.equal(await page.textContent('.movie-card[data-id="1002"] .card-score'), 'IMDB: 6.8');
  // The details came from the cache: still only the one request.
  assert.equal((await calls(page, 'vexDetail')).length, 1);
});

test('dragging a tag strip scrolls it and does not open the title; a plain click does', async () => {
  const movies = [{ ...catalog.movies[0], genres: ['درام', 'عاشقانه', 'اکشن', 'کمدی', 'ترسناک', 'مستند', 'جنایی', 'جنگی'] }];
  const { page } = await openPage(browser, { init: INIT, browse: { '*': { movies, page: 1, total_pages: 1 } }, details: catalog.details });
  await page.waitForSelector('.movie-card .tag-chip');
  const box = await page.$eval('.movie-card .tag-strip', (s) => { const r = s.getBoundingClientRect(); return { x: r.left + r.width / 2, y: r.top + r.height / 2 }; });
  await page.mouse.move(box.x, box.y);
  await page.mouse.down();
  await page.mouse.move(box.x - 40, box.y, { steps: 4 });
  await page.mouse.up();
  assert.ok(await page.$eval('.movie-card .tag-strip', (s) => s.scrollLeft) > 0);
  assert.deepEqual(await calls(page, 'vexDetail'), []);
  assert.equal(await page.isVisible('#movie-detail-modal'), false);
  await page.mouse.wheel(0, 30);
  await page.mouse.click(box.x, box.y);
  await page.waitForFunction(() => window.__fake.callsOf('vexDetail').length === 1);
});

test('a listing whose site could not be reached says so, in English and Persian; an empty one says nothing was found', async () => {
  const unreachable = { movies: [], page: 1, total_pages: 1, error: 'unreachable' };
  const { page } = await openPage(browser, { init: INIT, browse: { '*': unreachable }, search: { '*': unreachable, found: { movies: [], page: 1, total_pages: 1 } } });
  await page.waitForSelector('#movie-grid p.no-results');
  assert.equal(await page.textContent('#movie-grid'), 'The catalogue site could not be reached. Check the connection and try again.');
  await page.evaluate(() => applyLanguage('fa'));
  assert.equal(await page.textContent('#movie-grid'), 'سایت فیلم‌ها در دسترس نیست. اتصال اینترنت را بررسی کنید و دوباره تلاش کنید.');
  await page.evaluate(() => doSearch('found'));
  await page.waitForFunction(() => document.getElementById('movie-grid').textContent === t('no_results'));
  await page.evaluate(() => doSearch('orbit'));
  await page.waitForFunction(() => document.getElementById('movie-grid').textContent === t('site_unreachable'));
});
