'use strict';
// The frame of the page: start-up sequence, themes, languages, settings menus, mode switches, toasts.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { launchBrowser, closeAll, openPage, calls, loadFixture } = require('./harness');

const catalog = loadFixture('catalog.json');
const INIT = { version: '3.4', theme: 'ocean', language: 'en', drive: '/media/u/Films', drives: ['/home/u', '/media/u/Films'],
  anime_mode: false, iran_mode: true };

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await closeAll(browser); });

async function open(setup, options) {
  const session = await openPage(browser, { browse: { '*': { movies: catalog.movies.slice(0, 3), page: 1, total_pages: 1 } }, ...setup }, options);
  return session;
}

const text = (page, selector) => page.$eval(selector, (el) => el.textContent);
const shown = (page, id) => page.evaluate((i) => getComputedStyle(document.getElementById(i)).display !== 'none', id);

test('start-up applies the settings from vexInit and loads page 1', async () => {
  const { page, errors } = await open({ init: INIT });
  await page.waitForFunction(() => document.querySelectorAll('.movie-card').length === 3);
  assert.equal(await page.getAttribute('body', 'data-theme'), 'ocean');
  assert.match(await text(page, '#theme-btn'), /Ocean/);
  assert.equal(await page.$eval('#theme-btn .theme-swatch', (el) => getComputedStyle(el).backgroundColor), 'rgb(56, 189, 248)');
  assert.equal(await text(page, '#drive-btn'), '/media/u/Films ▾');
  assert.deepEqual(await page.$$eval('#drive-menu .menu-item', (items) => items.map((i) => i.textContent)), ['/home/u', '/media/u/Films']);
  assert.equal(await text(page, '#iran-mode-btn'), 'ON');
  assert.equal(await text(page, '#anime-mode-btn'), 'OFF');
  // Iran mode lists the Iran genre values.
  assert.equal(await page.$$eval('#genre-menu .menu-item', (items) => items.length), 12);
  assert.equal(await text(page, '.footer'), 'Lumaro · made for film lovers · v3.4');
  assert.equal(await shown(page, 'loading-overlay'), false);
  assert.equal(await page.$eval('#app', (el) => getComputedStyle(el).display), 'grid');
  assert.deepEqual((await calls(page, 'vexBrowse')).map((c) => c.args.slice(1)), [[1, '']]);
  assert.deepEqual(errors, []);
});

test('Persian runs right to left with the caption buttons kept at the top right', async () => {
  const { page } = await open({ init: { ...INIT, language: 'fa', iran_mode: false } });
  await page.waitForFunction(() => document.getElementById('app').style.display === 'grid');
  assert.equal(await page.getAttribute('html', 'dir'), 'rtl');
  assert.equal(await page.getAttribute('#search-input', 'placeholder'), 'جستجوی فیلم و سریال...');
  assert.equal(await text(page, '#settings-title-text'), 'تنظیمات');
  assert.equal(await text(page, '#anime-mode-label'), 'فقط انیمه:');
  assert.equal(await text(page, '#genre-btn'), 'همه ▾');
  const boxes = await page.evaluate(() => ['tb-min', 'tb-max', 'tb-close', 'drag-strip'].map((id) => {
    const r = document.getElementById(id).getBoundingClientRect();
    return { left: r.left, right: r.right, top: r.top };
  }));
  const [min, max, close, strip] = boxes;
  assert.ok(min.left < max.left && max.left < close.left, 'order minimise, maximise, close');
  assert.equal(close.right, 1380);
  assert.equal(min.top, 0);
  assert.equal(strip.left, 142);
  assert.equal(strip.right, 1380);
});

test('an unknown language falls back to English left to right; an unknown theme shows its key', async () => {
  const { page } = await open({ init: { version: '1', theme: 'neon', language: 'de' } });
  await page.waitForFunction(() => document.getElementById('app').style.display === 'grid');
  assert.equal(await page.getAttribute('html', 'dir'), 'ltr');
  assert.equal(await text(page, '#search-btn'), 'Search');
  assert.match(await text(page, '#theme-btn'), /^neon /);
  assert.equal(await page.$eval('#theme-btn .theme-swatch', (el) => getComputedStyle(el).backgroundColor), 'rgb(136, 136, 136)');
  // The root's kestra colours apply.
  assert.equal(await page.evaluate(() => getComputedStyle(document.body).getPropertyValue('--primary').trim()), '#e10a17');
  // An answer without drives offers nothing to choose: the page makes up no drive of its own.
  assert.deepEqual(await page.$$eval('#drive-menu .menu-item', (items) => items.map((i) => i.textContent)), []);
  assert.equal(await text(page, '#drive-btn'), '▾');
});

test('a failing vexInit shows the page with a toast and starts nothing', async () => {
  const { page } = await open({ initError: 'settings unreadable' }, { clock: true });
  await page.clock.runFor(500);
  assert.equal(await shown(page, 'loading-overlay'), false);
  assert.equal(await shown(page, 'app'), true);
  assert.deepEqual(await page.$$eval('.toast', (t) => t.map((x) => x.textContent)), ['Init error: settings unreadable']);
  assert.deepEqual(await calls(page, 'vexBrowse'), []);
  await page.clock.runFor(12000);
  assert.deepEqual(await page.$$eval('.toast', (t) => t.map((x) => x.textContent)), [], 'no time-out toast after a failure');
});

test('the 10-second timer shows the page; a later answer still applies and loads', async () => {
  const { page } = await open({ holdInit: true }, { clock: true });
  await page.clock.runFor(9900);
  assert.equal(await shown(page, 'loading-overlay'), true);
  assert.equal(await text(page, '.footer'), 'Lumaro · made for film lovers', 'no version before start-up ends');
  assert.equal(await shown(page, 'app'), false);
  await page.clock.runFor(200);
  assert.equal(await shown(page, 'loading-overlay'), false);
  assert.deepEqual(await page.$$eval('.toast', (t) => t.map((x) => x.textContent)), ['Loading timed out']);
  assert.deepEqual(await calls(page, 'vexBrowse'), []);
  assert.equal(await text(page, '#drive-btn'), '▾', 'no drive shown before vexInit answers');
  assert.deepEqual(await page.$$eval('#drive-menu .menu-item', (items) => items.map((i) => i.textContent)), []);
  await page.evaluate((c) => window.__fake.releaseInit(c), { ...INIT, theme: 'black' });
  await page.clock.runFor(100);
  assert.equal(await page.getAttribute('body', 'data-theme'), 'black');
  assert.equal(await text(page, '#drive-btn'), '/media/u/Films ▾');
  assert.equal((await calls(page, 'vexBrowse')).length, 1);
});

test('theme and language menus apply at once and save through vexSettings', async () => {
  const { page } = await open({ init: INIT });
  await page.waitForFunction(() => document.querySelectorAll('.movie-card').length === 3);
  await page.click('#settings-btn');
  await page.click('#lang-btn');
  assert.equal(await shown(page, 'lang-menu'), true);
  // Opening the theme menu closes the language menu.
  await page.click('#theme-btn');
  assert.equal(await shown(page, 'lang-menu'), false);
  assert.equal(await shown(page, 'theme-menu'), true);
  assert.deepEqual(await page.$$eval('#theme-menu .menu-item', (i) => i.map((x) => x.textContent)),
    ['Kestra', 'Dark', 'Light', 'Purple', 'Pink', 'Black', 'Claude', 'Ocean', 'Forest']);
  await page.click('#theme-menu .menu-item[data-value="light"]');
  assert.equal(await page.getAttribute('body', 'data-theme'), 'light');
  assert.equal(await page.evaluate(() => getComputedStyle(document.body).getPropertyValue('--bg').trim()), '#eef2fb');
  assert.equal(await shown(page, 'theme-menu'), false);

  await page.click('#lang-btn');
  await page.click('#lang-menu .menu-item[data-value="fa"]');
  assert.equal(await page.getAttribute('html', 'dir'), 'rtl');
  assert.equal(await text(page, '#lang-btn'), 'Persian (فارسی) ▾');
  assert.equal(await text(page, '#search-btn'), 'جستجو');
  assert.equal(await text(page, '.footer'), 'Lumaro · ساخته شده برای دوستداران فیلم · v3.4');
  // Cards are drawn again in Persian, genre chips as the site wrote them.
  await page.waitForFunction(() => document.querySelector('.movie-card .card-type-badge').textContent === 'فیلم');
  assert.equal(await text(page, '.movie-card[data-id="1001"] .tag-chip'), 'درام');

  await page.click('#drive-btn');
  await page.click('#drive-menu .menu-item[data-value="/home/u"]');
  assert.equal(await text(page, '#drive-btn'), '/home/u ▾');
  // A click elsewhere closes every open menu.
  await page.click('#theme-btn');
  await page.click('#settings-title-text');
  assert.equal(await shown(page, 'theme-menu'), false);

  assert.deepEqual((await calls(page, 'vexSettings')).map((c) => c.args[0]),
    [{ theme: 'light' }, { language: 'fa' }, { drive: '/home/u' }]);
});

test('mode switches keep at most one on, reset the genre and reload page 1', async () => {
  const { page } = await open({ init: INIT });
  await page.waitForFunction(() => document.querySelectorAll('.movie-card').length === 3);
  await page.click('#genre-btn');
  await page.click('#genre-menu .menu-item[data-value="war"]');
  assert.equal(await text(page, '#genre-btn'), 'War ▾');
  await page.click('#settings-btn');
  await page.click('#anime-mode-btn');
  assert.equal(await text(page, '#anime-mode-btn'), 'ON');
  assert.equal(await text(page, '#iran-mode-btn'), 'OFF');
  assert.equal(await text(page, '#genre-btn'), 'All ▾');
  assert.equal(await page.$$eval('#genre-menu .menu-item', (i) => i.length), 15);
  await page.click('#iran-mode-btn');
  assert.equal(await text(page, '#anime-mode-btn'), 'OFF');
  assert.equal(await text(page, '#iran-mode-btn'), 'ON');
  assert.equal(await page.$$eval('#genre-menu .menu-item', (i) => i.length), 12);
  await page.click('#iran-mode-btn');
  assert.equal(await text(page, '#iran-mode-btn'), 'OFF');
  assert.deepEqual((await calls(page, 'vexSettings')).map((c) => c.args[0]),
    [{ anime_mode: true }, { iran_mode: true }, { iran_mode: false }]);
  assert.deepEqual((await calls(page, 'vexBrowse')).map((c) => c.args.slice(1)),
    [[1, ''], [1, 'war'], [1, ''], [1, ''], [1, '']]);
});

test('a mode or language change reaches vexSettings before the catalogue or download list is asked again', async () => {
  const { page } = await open({ init: INIT });
  await page.waitForFunction(() => document.querySelectorAll('.movie-card').length === 3);
  await page.evaluate(() => { window.__fake.calls = []; });
  await page.click('#settings-btn');
  await page.click('#anime-mode-btn');
  await page.click('#lang-btn');
  await page.click('#lang-menu .menu-item[data-value="fa"]');
  const order = (await calls(page)).map((c) => c.name).filter((n) => ['vexSettings', 'vexBrowse', 'vexDownloads'].includes(n));
  assert.deepEqual(order, ['vexSettings', 'vexBrowse', 'vexSettings', 'vexDownloads']);
});

test('connections per download: shown from vexInit, chosen from 1 to 16, saved, in both languages', async () => {
  const { page, errors } = await open({ init: { ...INIT, connections_per_download: 6 } });
  await page.waitForFunction(() => document.getElementById('app').style.display === 'grid');
  assert.equal(await text(page, '#connections-label-text'), 'Connections per download:');
  assert.equal(await text(page, '#connections-btn'), '6 ▾');
  await page.click('#settings-btn');
  await page.click('#connections-btn');
  assert.equal(await shown(page, 'connections-menu'), true);
  assert.deepEqual(await page.$$eval('#connections-menu .menu-item', (items) => items.map((i) => i.textContent)),
    Array.from({ length: 16 }, (_, i) => String(i + 1)));
  await page.click('#connections-menu .menu-item[data-value="8"]');
  assert.equal(await text(page, '#connections-btn'), '8 ▾');
  assert.equal(await shown(page, 'connections-menu'), false);
  assert.deepEqual((await calls(page, 'vexSettings')).map((c) => c.args[0]), [{ connections_per_download: 8 }]);
  // Another settings menu closes this one.
  await page.click('#connections-btn');
  await page.click('#drive-btn');
  assert.equal(await shown(page, 'connections-menu'), false);
  assert.deepEqual(errors, []);

  // A value the page cannot use shows the default; Persian has its own label.
  for (const bad of [0, 17, 2.5, '8', null]) {
    const { page: other } = await open({ init: { ...INIT, language: 'fa', connections_per_download: bad } });
    await other.waitForFunction(() => document.getElementById('app').style.display === 'grid');
    assert.equal(await text(other, '#connections-btn'), '4 ▾', String(bad));
    assert.equal(await text(other, '#connections-label-text'), 'تعداد اتصال برای هر دانلود:');
  }
});

test('toasts stack and each leaves 3000 ms after it appeared', async () => {
  const { page } = await open({ init: INIT }, { clock: true });
  await page.clock.runFor(500);
  await page.evaluate(() => showToast('one'));
  await page.clock.runFor(1000);
  await page.evaluate(() => { showToast('two'); showToast('<b>three</b>'); });
  assert.deepEqual(await page.$$eval('.toast', (t) => t.map((x) => x.textContent)), ['one', 'two', '<b>three</b>']);
  assert.equal(await page.$$eval('.toast b', (b) => b.length), 0);
  await page.clock.runFor(2100);
  assert.deepEqual(await page.$$eval('.toast', (t) => t.map((x) => x.textContent)), ['two', '<b>three</b>']);
  await page.clock.runFor(1000);
  assert.deepEqual(await page.$$eval('.toast', (t) => t.map((x) => x.textContent)), []);
});

test('t and tg: placeholders, missing keys, Iran labels', async () => {
  const { page } = await open({ init: INIT });
  await page.waitForFunction(() => document.getElementById('app').style.display === 'grid');
  const result = await page.evaluate(() => {
    const out = {};
    out.version = t('up_to_date_msg', { v: '2.0' });
    out.missing = t('no_such_key');
    out.iran = tg('takhayoli');
    out.unknown = tg('zz');
    LANG = 'fa';
    out.faIran = tg('india');
    iranMode = false;
    out.faGenre = tg('thriller');
    const keys = (o) => Object.keys(o).filter((k) => typeof o[k] === 'string').sort();
    out.sameKeys = JSON.stringify(keys(UI_STRINGS.en)) === JSON.stringify(keys(UI_STRINGS.fa));
    out.placeholdersKept = keys(UI_STRINGS.en).every((k) => UI_STRINGS.en[k].includes('{v}') === UI_STRINGS.fa[k].includes('{v}'));
    return out;
  });
  assert.deepEqual(result, { version: 'Version 2.0 is the latest version.', missing: 'no_such_key', iran: 'Takhayoli',
    unknown: 'zz', faIran: 'هندی', faGenre: 'هیجانانگیز', sameKeys: true, placeholdersKept: true });
});

test('every theme sets its accent as its swatch; black and light exceptions apply', async () => {
  const { page } = await open({ init: INIT });
  await page.waitForFunction(() => document.querySelectorAll('.movie-card').length === 3);
  const themes = await page.evaluate(() => THEME_VALUES.map((key) => {
    document.body.setAttribute('data-theme', key);
    const probe = document.createElement('div');
    probe.style.color = THEME_SWATCH[key];
    document.body.appendChild(probe);
    const swatch = getComputedStyle(probe).color;
    probe.style.color = 'var(--primary)';
    const primary = getComputedStyle(probe).color;
    probe.style.color = 'var(--border)';
    const border = getComputedStyle(probe).color;
    probe.remove();
    return { key, same: swatch === primary, border,
      badge: getComputedStyle(document.querySelector('.card-type-badge')).backgroundColor,
      chip: getComputedStyle(document.querySelector('.tag-chip')).color,
      scheme: getComputedStyle(document.body).colorScheme };
  }));
  assert.deepEqual(themes.filter((th) => !th.same).map((th) => th.key), []);
  const byKey = Object.fromEntries(themes.map((th) => [th.key, th]));
  assert.equal(byKey.purple.border, 'rgba(255, 255, 255, 0.09)', 'themes without a border use the root one');
  assert.equal(byKey.black.badge, 'rgb(107, 114, 128)');
  assert.equal(byKey.light.chip, 'rgb(31, 38, 55)');
  assert.equal(byKey.light.scheme, 'light');
  assert.equal(byKey.dark.scheme, 'dark');
});

test('caption buttons are flat 46 by 32 buttons with a plain hover fill, red for close', async () => {
  for (const theme of ['kestra', 'light']) {
    const { page } = await open({ init: { ...INIT, theme } });
    await page.waitForFunction(() => document.getElementById('app').style.display === 'grid');
    const light = theme === 'light';
    for (const [id, fill] of [['tb-min', light ? 'rgba(0, 0, 0, 0.06)' : 'rgba(255, 255, 255, 0.09)'],
      ['tb-max', light ? 'rgba(0, 0, 0, 0.06)' : 'rgba(255, 255, 255, 0.09)'], ['tb-close', 'rgb(232, 17, 35)']]) {
      await page.hover('#' + id);
      const look = await page.$eval('#' + id, (button) => {
        const style = getComputedStyle(button);
        const box = button.getBoundingClientRect();
        return { width: box.width, height: box.height, radius: style.borderRadius, shadow: style.boxShadow,
          transform: style.transform, filter: style.filter, fill: style.backgroundColor, hovered: button.matches(':hover') };
      });
      assert.deepEqual(look, { width: 46, height: 32, radius: '0px', shadow: 'none', transform: 'none', filter: 'none',
        fill, hovered: true }, theme + ' ' + id);
    }
  }
});

test('every menu is an opaque panel in all nine themes', async () => {
  const { page } = await open({ init: INIT });
  await page.waitForFunction(() => document.getElementById('app').style.display === 'grid');
  const menus = await page.evaluate(() => {
    // An episode chooser's menu, as the detail window makes it.
    makeEpisodeDropdown([{ label: 'E01', url: 'https://dl.test/1.mkv', season: 1 }]);
    const alpha = (colour) => {
      const parts = colour.match(/[\d.]+/g).map(Number);
      return parts.length > 3 ? parts[3] : 1;
    };
    const seen = {};
    for (const theme of THEME_VALUES) {
      applyTheme(theme);
      for (const selector of ['#theme-menu', '#lang-menu', '#drive-menu', '#genre-menu', '#search-context-menu', '.ep-menu']) {
        seen[theme + ' ' + selector] = alpha(getComputedStyle(document.querySelector(selector)).backgroundColor);
      }
    }
    return seen;
  });
  assert.equal(Object.keys(menus).length, 54);
  for (const [menu, alpha] of Object.entries(menus)) assert.equal(alpha, 1, menu + ' is opaque');
});

test('the theme button keeps a gap between the theme name and its caret', async () => {
  const { page } = await open({ init: INIT });
  await page.waitForFunction(() => document.getElementById('app').style.display === 'grid');
  await page.click('#settings-btn');
  const gap = await page.$eval('#theme-btn', (button) => {
    const name = [...button.childNodes].find((node) => node.nodeType === Node.TEXT_NODE);
    const range = document.createRange();
    range.selectNodeContents(name);
    const rects = [...range.getClientRects()];
    return button.querySelector('.caret').getBoundingClientRect().left - Math.max(...rects.map((r) => r.right));
  });
  assert.ok(gap >= 4, 'gap of ' + gap + ' px');
});
