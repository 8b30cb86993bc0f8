'use strict';
// Values a site, the disk or the core wrote, shown inside the right-to-left Persian page: each
// keeps its own reading order (isolated, its direction from its own letters), and a long Latin
// title loses its end to the ellipsis, not its start.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { launchBrowser, closeAll, openPage } = require('./harness');

const ORBIT = {
  id: 'series__orbit', title: 'Orbit Station Nine (2023)', image: 'https://img.test/orbit.jpg', url: 'https://f2m.test/orbit/',
  score: '7.3/10', score_value: 7.3, is_series: true, genres: ['Sci-Fi'],
};
const ORBIT_DETAIL = {
  id: 'series__orbit', title: 'Orbit Station Nine (2023)', image: 'https://img.test/orbit.jpg',
  description: 'خدمه یک ایستگاه رأی می‌دهند. The crew of a failing station votes on who goes home.', has_subtitle: true, has_dubbed: false,
  downloads: {}, is_series: true, score: '7.3/10', genre: 'Sci-Fi', genres: ['Sci-Fi'], page_url: 'https://f2m.test/orbit/',
  episode_links: [{ label: 'Orbit.Station.Nine.S01E01.720p', url: 'https://dl.test/o1.mkv', season: 1 },
    { label: 'Orbit.Station.Nine.S01E02.720p', url: 'https://dl.test/o2.mkv', season: 1 }],
  duration: '44 min', release_date: '2023-06-12', publish_date: '', country: 'Canada', actors: ['Ana Reyes'],
  age_rating: 'TV-14', status: '', next_episode: '', network: 'Nova+',
};
const FILM_DETAIL = {
  id: '7', title: 'Paper Lanterns', image: '', description: '', has_subtitle: true, has_dubbed: false,
  downloads: { subtitle: { '1080p BluRay': 'https://dl.test/pl-1080.mkv' } }, is_series: false, episode_links: [],
  score: '', genre: '', genres: [], page_url: 'https://f2m.test/7/', duration: '', release_date: '', publish_date: '',
  country: '', actors: [], age_rating: '', status: '', next_episode: '', network: '',
};
const INIT = { version: '3.4', theme: 'kestra', language: 'fa', drive: '/home/u/Films', drives: ['/home/u', '/home/u/Films'] };

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await closeAll(browser); });

// For every element the selector finds: its computed direction and isolation, and whether its
// text runs from its first character on the left to its last on the right.
function readings(page, selector) {
  return page.$$eval(selector, (nodes) => nodes.map((node) => {
    const walker = document.createTreeWalker(node, NodeFilter.SHOW_TEXT);
    const chars = [];
    for (let text = walker.nextNode(); text; text = walker.nextNode()) {
      for (let i = 0; i < text.data.length; i++) if (text.data[i].trim()) chars.push([text, i]);
    }
    const left = ([text, i]) => {
      const range = document.createRange();
      range.setStart(text, i);
      range.setEnd(text, i + 1);
      return range.getBoundingClientRect().left;
    };
    const style = getComputedStyle(node);
    return {
      text: node.textContent,
      direction: style.direction,
      isolation: style.unicodeBidi,
      leftToRight: chars.length > 1 && left(chars[0]) < left(chars[chars.length - 1]),
    };
  }));
}

async function openPersian() {
  const session = await openPage(browser, {
    init: INIT,
    browse: { '*': { movies: [ORBIT], page: 1, total_pages: 1 } },
    details: { series__orbit: ORBIT_DETAIL, 7: FILM_DETAIL },
  });
  await session.page.waitForFunction(() => document.querySelector('.movie-card .card-title') && document.documentElement.dir === 'rtl');
  return session;
}

function assertOwnOrder(found, what) {
  assert.ok(found.length > 0, what + ' is shown');
  for (const value of found) {
    assert.equal(value.direction, 'ltr', what + ' "' + value.text + '" takes its own direction');
    assert.match(value.isolation, /isolate|plaintext/, what + ' "' + value.text + '" is isolated');
    assert.ok(value.leftToRight, what + ' "' + value.text + '" reads from left to right');
  }
}

test('a long Latin card title loses its end to the ellipsis in Persian, not its start', async () => {
  const { page } = await openPersian();
  const clip = await page.$eval('.card-title', (title) => {
    const box = title.getBoundingClientRect();
    const range = document.createRange();
    const text = title.firstChild;
    range.setStart(text, 0);
    range.setEnd(text, 1);
    const first = range.getBoundingClientRect();
    range.setStart(text, text.length - 1);
    range.setEnd(text, text.length);
    const last = range.getBoundingClientRect();
    return { overflows: title.scrollWidth > title.clientWidth, firstInside: first.left >= box.left - 0.5 && first.right <= box.right + 0.5,
      lastCut: last.left >= box.right - 0.5, overflow: getComputedStyle(title).textOverflow };
  });
  assert.deepEqual(clip, { overflows: true, firstInside: true, lastCut: true, overflow: 'ellipsis' });
  // The hero shows the same title in its own order, lined up on the page's right.
  assertOwnOrder(await readings(page, '#hero-title'), 'the hero title');
  assert.equal(await page.$eval('#hero-title', (el) => getComputedStyle(el).textAlign), 'right');
});

test('cards, hero, detail, episodes, drawers, drives and toasts keep each value in its own order', async () => {
  const { page } = await openPersian();
  const ownOrder = [
    ['.card-title', 'a card title'], ['.card-score', 'a card score'], ['.card-tags .tag-chip', 'a genre chip'],
    ['#hero-score', 'the hero score'],
  ];
  for (const [selector, what] of ownOrder) assertOwnOrder(await readings(page, selector), what);
  await page.click('#settings-btn');
  await page.click('#drive-btn');
  assertOwnOrder(await readings(page, '#drive-btn bdi'), 'the chosen drive');
  assertOwnOrder(await readings(page, '#drive-menu .menu-item bdi'), 'a drive of the list');
  await page.click('#settings-close');

  await page.click('.movie-card');
  await page.waitForFunction(() => document.querySelector('.ep-btn-text'));
  await page.click('.ep-btn');
  for (const [selector, what] of [
    ['#modal-title', 'the detail title'], ['#modal-description bdi:last-child', 'an English synopsis'], ['.meta-value', 'a metadata value'],
    ['.actor-chip', 'an actor'], ['.detail-score', 'the detail score'], ['.ep-btn-text', 'the chosen episode'],
    ['.ep-item', 'an episode of the menu'], ['.season-heading bdi', 'the season code'],
  ]) assertOwnOrder(await readings(page, selector), what);
  const meta = await page.$$eval('.meta-value', (values) => values.map((v) => v.textContent));
  assert.ok(meta.includes('2023-06-12') && meta.includes('44 min'), JSON.stringify(meta));
  // The full stop of an English synopsis after a Persian one ends it on the right.
  const stop = await page.$eval('#modal-description bdi:last-child', (sentence) => {
    const text = sentence.firstChild;
    const at = (i) => {
      const range = document.createRange();
      range.setStart(text, i);
      range.setEnd(text, i + 1);
      return range.getBoundingClientRect();
    };
    return at(text.length - 1).left > at(text.length - 2).left;
  });
  assert.ok(stop, 'the full stop follows the last word');

  await page.evaluate(() => openDetail('7'));
  await page.waitForFunction(() => document.querySelector('.download-btn bdi'));
  assertOwnOrder(await readings(page, '.download-btn bdi'), 'a quality label');

  await page.evaluate(() => {
    renderDownloadList([{ id: 'd1', title: 'Orbit.Station.Nine.S01E02.720p.mkv', status: 'downloading', progress: 45,
      infoStr: '2.1 MB/s - 45 MB of 100 MB', pinned: false, is_active: true }]);
    const list = document.getElementById('favorites-list');
    list.textContent = '';
    list.appendChild(buildFavoriteCard({ id: '7', title: 'Paper Lanterns (2021)', quality: '1080p / 720p', is_series: false }));
    showToast(t('sub_loaded'), 'Orbit.Station.Nine.S01E02.srt');
    showToast('Load error:', 'connection refused (127.0.0.1:9)');
  });
  for (const [selector, what] of [
    ['#download-list .dl-title', 'a download title'], ['#download-list .dl-info', 'a download progress line'],
    ['#favorites-list .dl-title', 'a favourite title'], ['#favorites-list .dl-kind bdi', 'a favourite quality'],
    ['.toast bdi', 'a file name in a toast'],
  ]) assertOwnOrder(await readings(page, selector), what);
  const toasts = await readings(page, '.toast');
  assert.deepEqual(toasts.map((x) => x.direction), ['rtl', 'ltr'], 'a toast reads in the direction of its own words');
});
