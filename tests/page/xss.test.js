'use strict';
// Text from the sites and the settings file is shown as text: markup, quotes and javascript:
// addresses in titles, genres, descriptions, metadata, labels and pictures never become
// elements and never run.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { launchBrowser, closeAll, openPage, calls } = require('./harness');

const HOSTILE = [
  '<img src=x onerror="window.__pwned=(window.__pwned||[]).concat(1)">',
  '"><script>window.__pwned=(window.__pwned||[]).concat(2)</script>',
  "'></div><svg onload=\"window.__pwned=(window.__pwned||[]).concat(3)\">",
  '<b>bold</b> & &amp; "quoted" \'single\'',
  'javascript:window.__pwned=(window.__pwned||[]).concat(4)',
  '\u2028</span><iframe src="javascript:parent.__pwned=5"></iframe>',
];
const HOSTILE_IMAGES = [
  'javascript:window.__pwned=(window.__pwned||[]).concat(6)',
  'https://img.test/a.jpg" onerror="window.__pwned=(window.__pwned||[]).concat(7)',
  'https://img.test/b.jpg"); background-color: red; background-image: url("javascript:alert(8)',
  "https://img.test/c.jpg') no-repeat; } body { display:none; } .x { background: url('",
  'data:text/html,<script>parent.__pwned=9</script>',
  ' JAVASCRIPT:window.__pwned=10',
];

function hostileMovie(i) {
  return { id: 'x' + i + HOSTILE[i % HOSTILE.length], title: HOSTILE[i % HOSTILE.length],
    image: HOSTILE_IMAGES[i % HOSTILE_IMAGES.length], url: HOSTILE[0], score: HOSTILE[(i + 1) % HOSTILE.length],
    score_value: 10 - i, is_series: i % 2 === 0, genres: HOSTILE };
}

function hostileDetail(movie, series) {
  const links = Object.fromEntries(HOSTILE.map((h, k) => [h, 'javascript:window.__pwned=' + (20 + k)]));
  return { id: movie.id, title: HOSTILE[1], image: HOSTILE_IMAGES[1], description: HOSTILE[0],
    has_subtitle: true, has_dubbed: true, downloads: series ? {} : { dubbed: links, subtitle: links },
    is_series: series, episode_links: series ? HOSTILE.map((h, k) => ({ label: h, url: HOSTILE[4], season: k })) : [],
    score: HOSTILE[2], genre: HOSTILE[3], genres: HOSTILE.slice().reverse(), page_url: HOSTILE[4],
    duration: HOSTILE[0], release_date: HOSTILE[1], publish_date: HOSTILE[2], country: HOSTILE[3], actors: HOSTILE,
    age_rating: HOSTILE[5], status: HOSTILE[0], next_episode: HOSTILE[1], network: HOSTILE[2] };
}

// Genre chips show the normalised name (white space collapsed, trimmed).
const CHIPS = HOSTILE.map((h) => h.replace(/\s+/g, ' ').trim());
const movies = HOSTILE_IMAGES.map((_, i) => hostileMovie(i));
// The last card lacks score and genres, so the prefetch fills it from its hostile detail.
Object.assign(movies[movies.length - 1], { score: '', genres: [] });
const details = Object.fromEntries(movies.map((m, i) => [m.id, hostileDetail(m, i % 2 === 0)]));

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await closeAll(browser); });

// Elements a hostile text could have created anywhere in the page.
const foreignElements = (page) => page.evaluate(() =>
  [...document.querySelectorAll('script:not([src]), iframe, b, img, svg')].filter((el) => {
    if (el.tagName === 'SCRIPT') return el.textContent.includes('__pwned') && !el.textContent.includes('installFakeBridge');
    if (el.tagName === 'svg' || el.closest('svg')) return !el.closest('button, .btn-update-icon');
    if (el.tagName === 'IMG') return !/^https:\/\/img\.test\//.test(el.getAttribute('src') || '') || el.hasAttribute('onerror');
    return true;
  }).map((el) => el.outerHTML.slice(0, 80)));

test('hostile catalogue text and addresses are shown as text and never run', async () => {
  const { page, errors, refused } = await openPage(browser, {
    init: { version: HOSTILE[0], theme: HOSTILE[1], language: 'en', drive: HOSTILE[2], drives: HOSTILE },
    browse: { '*': { movies, page: 1, total_pages: 3 } },
    search: { '*': { movies: movies.slice(0, 3), page: 1, total_pages: 1 } },
    details,
  });
  await page.waitForFunction((n) => document.querySelectorAll('.movie-card').length === n, movies.length);
  await page.waitForFunction(() => document.querySelectorAll('.movie-card:last-child .tag-chip').length > 0);
  assert.deepEqual(await page.$$eval('.movie-card:last-child .tag-chip', (t) => t.map((x) => x.textContent)), CHIPS.slice().reverse());
  assert.equal(await page.textContent('.movie-card:last-child .card-score'), HOSTILE[2]);

  // Cards: titles, scores and genres as text.
  assert.deepEqual(await page.$$eval('.movie-card .card-title', (t) => t.map((x) => x.textContent)),
    movies.map((m) => m.title));
  assert.deepEqual(await page.$$eval('.movie-card:first-child .tag-chip', (t) => t.map((x) => x.textContent)), CHIPS);
  // Only web addresses and embedded pictures become covers.
  assert.deepEqual(await page.$$eval('.movie-card img', (imgs) => imgs.map((i) => i.getAttribute('src'))),
    [HOSTILE_IMAGES[1], HOSTILE_IMAGES[2], HOSTILE_IMAGES[3]]);
  // The hero's picture stays one CSS value.
  const hero = await page.$eval('#hero-bg', (bg) => ({ props: bg.style.length, image: bg.style.backgroundImage, title: document.getElementById('hero-title').textContent }));
  assert.equal(hero.props, 1, JSON.stringify(hero));
  assert.equal(hero.title, HOSTILE[1]);
  // Settings from the file: theme key, drives and version are text too.
  assert.ok((await page.textContent('#theme-btn')).includes(HOSTILE[1]));
  assert.deepEqual(await page.$$eval('#drive-menu .menu-item', (t) => t.map((x) => x.textContent)), HOSTILE);
  assert.ok((await page.textContent('.footer')).endsWith('v' + HOSTILE[0]));

  // Detail windows of a film and of a series, with every field hostile.
  for (const movie of movies.slice(0, 2)) {
    await page.evaluate((id) => openDetail(id), movie.id);
    await page.waitForFunction((title) => document.getElementById('modal-title').textContent === title, HOSTILE[1]);
    assert.equal(await page.textContent('#modal-description'), HOSTILE[0]);
    assert.deepEqual(await page.$$eval('#modal-meta .actor-chip', (t) => t.map((x) => x.textContent)), HOSTILE);
    assert.equal(await page.textContent('#modal-badges .detail-score'), HOSTILE[2]);
    assert.deepEqual(await page.$$eval('#modal-cover img', (i) => i.map((x) => x.getAttribute('src'))), [HOSTILE_IMAGES[1]]);
    if (details[movie.id].is_series) {
      await page.click('.season-block .ep-btn');
      assert.ok((await page.$$eval('.ep-menu .ep-item', (t) => t.map((x) => x.textContent))).includes(HOSTILE[2]));
      await page.click('#modal-description');
    } else {
      assert.equal(await page.textContent('#modal-downloads .download-btn'), HOSTILE[0] + ' (Dubbed)');
    }
    assert.deepEqual(await foreignElements(page), []);
  }
  await page.evaluate(() => { closeMovieModal(); doSearch('x'); showToast('<img src=x onerror="window.__pwned=99">'); });
  await page.waitForFunction(() => document.querySelectorAll('.movie-card').length === 3);
  await page.evaluate(() => new Promise((r) => setTimeout(r, 300)));

  assert.deepEqual(await foreignElements(page), []);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  assert.deepEqual(errors, []);
  assert.deepEqual(refused.filter((u) => /^(javascript|data):/i.test(u)), []);
  // The page never asked the native side to do anything with the hostile addresses.
  assert.deepEqual(await calls(page, 'vexDownloadAction'), []);
});

test('escapeHtml', async () => {
  const { page } = await openPage(browser, { init: {} });
  const cases = [
    ['<a href="x">&amp;</a>', '&lt;a href=&quot;x&quot;&gt;&amp;amp;&lt;/a&gt;'],
    ["it's", "it's"],
    ['', ''],
  ];
  assert.deepEqual(await page.evaluate((list) => list.map(([s]) => escapeHtml(s)), cases), cases.map((c) => c[1]));
  assert.equal(await page.evaluate(() => escapeHtml(null)), '');
});
