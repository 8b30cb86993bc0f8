'use strict';
// Failures told to the user in their language: a failed download row shows why it failed, a
// call the native side refused is told in a toast with its reason (a refused setting is put
// back), the notices of a start that could not begin and of a save that failed are told, and a
// reason is always shown as text.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { launchBrowser, closeAll, openPage, calls, loadFixture } = require('./harness');

const catalog = loadFixture('catalog.json');
const INIT = { version: '3.4', theme: 'kestra', drive: '/home/u/Films', drives: ['/home/u', '/home/u/Films'] };
const HOSTILE = '<img src=x onerror="window.__pwned=1">"\'&amp;';

// The native side's reasons and the page's own leads, as each language words them.
const WORDS = {
  en: {
    http404: 'The server answered HTTP 404', stalled: 'The download stalled: no data came for a minute',
    invalid: 'The request is not valid', notFound: 'Not found', inUse: 'Another download is writing this file',
    noLink: 'The title has no link for this choice', diskFull: 'The disk is full',
    start: 'The download could not start', action: 'The download command was not carried out',
    settings: 'The setting was not changed', favorites: 'Favorites were not changed', save: 'Saving failed',
    retry: 'Retry', direction: 'ltr',
  },
  fa: {
    http404: 'سرور با خطای HTTP 404 پاسخ داد', stalled: 'دانلود متوقف ماند: یک دقیقه هیچ داده‌ای نرسید',
    invalid: 'درخواست نامعتبر است', notFound: 'پیدا نشد', inUse: 'دانلود دیگری همین فایل را می‌نویسد',
    noLink: 'این عنوان پیوندی برای این انتخاب ندارد', diskFull: 'دیسک پر است',
    start: 'دانلود شروع نشد', action: 'فرمان دانلود انجام نشد',
    settings: 'تنظیم تغییر نکرد', favorites: 'علاقه‌مندی‌ها تغییر نکرد', save: 'ذخیره‌سازی انجام نشد',
    retry: 'تلاش دوباره', direction: 'rtl',
  },
};

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await closeAll(browser); });

async function openIn(language, setup = {}, options) {
  const session = await openPage(browser, { init: { ...INIT, language }, browse: { '*': { movies: catalog.movies, page: 1, total_pages: 1 } },
    details: catalog.details, ...setup }, options);
  if (options && options.clock) {
    await session.page.clock.runFor(1);
  } else {
    await session.page.waitForFunction(() => document.getElementById('app').style.display === 'grid');
  }
  return session;
}

// The download list the fake answers comes from window.__downloads.
async function listFromPage(page, items) {
  await page.evaluate((list) => {
    window.__downloads = list;
    window.vexDownloads = () => Promise.resolve(JSON.stringify(window.__downloads));
  }, items);
}

// Every toast: its own words (the lead, with an isolated value), its reason line, and what marks
// it as a failure.
const toasts = (page) => page.$$eval('#toast-container .toast', (all) => all.map((toast) => {
  const reason = toast.querySelector('.toast-reason');
  const own = [...toast.childNodes].filter((n) => n !== reason).map((n) => n.textContent).join('');
  return { own, reason: reason ? reason.textContent : null, failure: toast.classList.contains('toast-failure'),
    role: toast.getAttribute('role'), value: [...toast.querySelectorAll(':scope > bdi')].map((b) => b.textContent) };
}));

const refusal = (code, reason) => ({ error: 'detail of ' + code, code, reason });

test('a failed row shows its reason in the page language; a new reason redraws the row', async () => {
  const { page, errors } = await openIn('en');
  const row = (id, over) => ({ id, title: 'Quiet Harbour 2023 2160p Dubbed [Lumaro]', status: 'failed', progress: 40, infoStr: '',
    is_active: true, pinned: false, ...over });
  await listFromPage(page, [
    row('f1', { error: 'http_status', reason: WORDS.en.http404 }),
    row('f2'), // an older history row without a reason keeps its look
    row('d1', { status: 'downloading', infoStr: '1 MB / 6 MB', reason: 'stale reason of an earlier try' }),
  ]);
  await page.click('#downloads-toggle');
  await page.waitForSelector('#dl-f1 .dl-reason');
  const rows = () => page.$$eval('#download-list .download-item', (all) => all.map((r) => {
    const reason = r.querySelector('.dl-reason');
    const box = reason && reason.getBoundingClientRect();
    const drawer = document.getElementById('downloads-drawer').getBoundingClientRect();
    return [r.id, reason && reason.textContent, reason && reason.dir, reason && getComputedStyle(reason).direction,
      !!box && box.height > 8 && box.width > 40 && box.left >= drawer.left && box.right <= drawer.right + 1,
      [...r.querySelectorAll('.dl-actions > *')].map((e) => e.className || e.textContent)];
  }));
  assert.deepEqual(await rows(), [
    ['dl-f1', WORDS.en.http404, 'auto', 'ltr', true, ['dl-reason', 'Retry', 'ghost']],
    ['dl-f2', null, null, null, false, ['Retry', 'ghost']],
    ['dl-d1', null, null, null, false, ['progress-wrap', 'dl-info', 'danger']],
  ]);
  // Drawn in the failure colour, not the muted one of the info lines.
  assert.equal(await page.$eval('#dl-f1 .dl-reason', (reason) => {
    const probe = document.createElement('span');
    probe.style.color = 'var(--danger)';
    reason.parentNode.appendChild(probe);
    const same = getComputedStyle(probe).color === getComputedStyle(reason).color;
    probe.remove();
    return same;
  }), true);

  // Retried and failed again for another reason, in the same language: the row says the new one.
  await page.evaluate(() => { window.__downloads[0].reason = 'The download stalled: no data came for a minute'; return refreshDownloads(); });
  assert.equal(await page.textContent('#dl-f1 .dl-reason'), WORDS.en.stalled);

  // Persian chosen: the native side words the reason in Persian and the row reads right to left.
  await page.evaluate((reason) => { window.__downloads[0].reason = reason; }, WORDS.fa.http404);
  await page.evaluate(() => document.getElementById('downloads-drawer').classList.remove('open'));
  await page.click('#settings-btn');
  await page.click('#lang-btn');
  await page.click('#lang-menu .menu-item[data-value="fa"]');
  await page.click('#settings-close');
  await page.click('#downloads-toggle');
  await page.waitForFunction((words) => document.querySelector('#dl-f1 .dl-reason').textContent === words,
    WORDS.fa.http404);
  assert.deepEqual((await rows()).map((r) => r.slice(0, 5)), [
    ['dl-f1', WORDS.fa.http404, 'auto', 'rtl', true],
    ['dl-f2', null, null, null, false],
    ['dl-d1', null, null, null, false],
  ]);
  assert.equal(await page.textContent('#dl-f1 .dl-actions button'), WORDS.fa.retry);
  assert.deepEqual(errors, []);
});

// Each way the page asks the native side for something the user chose, refused: the call to
// refuse, how the user asks, and what the page must show afterwards beside the toast.
const CALLERS = [
  {
    what: 'a drive chosen in the settings', refuse: 'vexSettings', code: 'invalid_argument', reason: 'invalid', lead: 'settings',
    act: async (page) => {
      await page.click('#settings-btn');
      await page.click('#drive-btn');
      await page.click('#drive-menu .menu-item[data-value="/home/u"]');
    },
    after: async (page) => assert.equal(await page.textContent('#drive-btn'), '/home/u/Films ▾', 'the drive is put back'),
  },
  {
    what: 'a language chosen in the settings', refuse: 'vexSettings', code: 'invalid_argument', reason: 'invalid', lead: 'settings',
    act: async (page, language) => {
      await page.click('#settings-btn');
      await page.click('#lang-btn');
      await page.click(`#lang-menu .menu-item[data-value="${language === 'fa' ? 'en' : 'fa'}"]`);
    },
    after: async (page, language) => {
      assert.equal(await page.getAttribute('html', 'lang'), language, 'the language is put back');
      assert.equal(await page.getAttribute('html', 'dir'), WORDS[language].direction);
    },
  },
  {
    what: 'Retry of a failed row', refuse: 'vexDownloadAction:retry', code: 'file_in_use', reason: 'inUse', lead: 'action',
    act: async (page) => {
      await page.evaluate(() => renderDownloadList([{ id: 'f1', title: 'Night Signal', status: 'failed', is_active: true }]));
      await page.$eval('#dl-f1 .dl-actions button', (b) => b.click());
    },
  },
  {
    what: 'a pin of a finished row', refuse: 'vexDownloadAction:pin', code: 'not_found', reason: 'notFound', lead: 'action',
    act: async (page) => {
      await page.evaluate(() => renderDownloadList([{ id: 'c1', title: 'Night Signal', status: 'completed', is_active: false }]));
      await page.$eval('#dl-c1 .pin-btn', (b) => b.click());
    },
  },
  {
    what: 'a download chosen in the detail window', refuse: 'vexDownloadAction:start', code: 'invalid_argument', reason: 'invalid',
    lead: 'start',
    act: async (page) => {
      await page.evaluate(() => openDetail('1002'));
      await page.click('#modal-downloads .download-row:nth-child(1) .download-btn');
    },
  },
  {
    what: 'the favourite star', refuse: 'vexFavAction:add', code: 'invalid_argument', reason: 'invalid', lead: 'favorites',
    act: async (page) => {
      await page.evaluate(() => openDetail('1002'));
      await page.waitForFunction(() => !document.getElementById('modal-fav-btn').disabled);
      await page.click('#modal-fav-btn');
    },
    after: async (page) => {
      await page.waitForFunction(() => !document.getElementById('modal-fav-btn').disabled);
      assert.equal(await page.$eval('#modal-fav-btn', (b) => b.classList.contains('faved')), false, 'the star stays off');
    },
  },
  {
    what: 'Delete of a favourite', refuse: 'vexFavAction:remove', code: 'not_found', reason: 'notFound', lead: 'favorites',
    act: async (page) => {
      await page.evaluate(() => document.getElementById('favorites-list').appendChild(
        buildFavoriteCard({ id: 'gone', title: 'Night Signal', quality: '', is_series: false })));
      await page.$eval('#favorites-list .dl-actions button:nth-child(2)', (b) => b.click());
    },
  },
];

for (const language of ['en', 'fa']) {
  test(`a refused call is told with its lead and reason in ${language}`, async () => {
    const words = WORDS[language];
    for (const caller of CALLERS) {
      const answer = refusal(caller.code, words[caller.reason]);
      const { page, errors } = await openIn(language, { refuse: { [caller.refuse]: answer } });
      await caller.act(page, language);
      await page.waitForSelector('#toast-container .toast-failure');
      assert.deepEqual(await toasts(page), [{ own: words[caller.lead], reason: words[caller.reason], failure: true, role: 'alert',
        value: [] }], caller.what);
      assert.equal(await page.$eval('.toast-reason', (e) => e.dir + ' ' + getComputedStyle(e).direction), 'auto ' + words.direction,
        caller.what);
      const [name, action] = caller.refuse.split(':');
      assert.equal((await calls(page, name)).filter((c) => !action || c.args[0] === action).length, 1, caller.what + ': one call');
      if (caller.after) await caller.after(page, language);
      assert.deepEqual(errors, [], caller.what);
    }
  });
}

test('an accepted start says it started; a refused one does not', async () => {
  for (const refuse of [{}, { 'vexDownloadAction:start': refusal('invalid_argument', WORDS.en.invalid) }]) {
    const { page } = await openIn('en', { refuse });
    await page.evaluate(() => openDetail('1002'));
    await page.click('#modal-downloads .download-row:nth-child(1) .download-btn');
    await page.waitForSelector('#toast-container .toast');
    assert.deepEqual((await toasts(page)).map((x) => [x.own, x.reason]),
      refuse['vexDownloadAction:start'] ? [[WORDS.en.start, WORDS.en.invalid]] : [['Download...', null]]);
  }
});

for (const language of ['en', 'fa']) {
  test(`the notices of a start that could not begin and of a failed save are told in ${language}, then leave`, async () => {
    const words = WORDS[language];
    const { page, errors } = await openIn(language, {}, { clock: true });
    const title = 'Quiet Harbour 2023 2160p Dubbed [Lumaro]';
    await page.evaluate((notices) => notices.forEach((n) => window.__notice(JSON.stringify(n))), [
      { kind: 'start_failed', title, error: 'no 2160p link', code: 'link_not_found', reason: words.noLink },
      { kind: 'save_failed', error: 'write: No space left on device', code: 'disk_full', reason: words.diskFull },
      { kind: 'a_kind_to_come', reason: 'not shown' },
    ]);
    assert.deepEqual(await toasts(page), [
      { own: words.start + ': ' + title, reason: words.noLink, failure: true, role: 'alert', value: [title] },
      { own: words.save, reason: words.diskFull, failure: true, role: 'alert', value: [] },
    ]);
    // The Latin title keeps its own order in the Persian sentence; the lead reads in the page's direction.
    assert.deepEqual(await page.$$eval('#toast-container .toast', (all) => all.map((t) => getComputedStyle(t).direction)),
      [words.direction, words.direction]);
    assert.equal(await page.$eval('.toast > bdi', (b) => b.dir + ' ' + getComputedStyle(b).direction), 'auto ltr');
    // Long enough to read the reason, and then gone.
    await page.clock.runFor(5900);
    assert.equal((await toasts(page)).length, 2);
    await page.clock.runFor(100);
    assert.deepEqual(await toasts(page), []);
    assert.deepEqual(errors, []);
  });
}

test('a reason is shown as text in rows, refusals and notices and never runs', async () => {
  const { page, errors } = await openIn('en', { refuse: { vexDownloadAction: refusal('failed', HOSTILE) } });
  await page.evaluate((hostile) => {
    renderDownloadList([{ id: 'f1', title: hostile, status: 'failed', is_active: true, error: 'failed', reason: hostile }]);
    window.__notice(JSON.stringify({ kind: 'start_failed', title: hostile, code: 'failed', reason: hostile }));
    window.__notice(JSON.stringify({ kind: 'save_failed', code: 'failed', reason: hostile }));
  }, HOSTILE);
  await page.$eval('#dl-f1 .dl-actions button', (b) => b.click());
  await page.waitForFunction(() => document.querySelectorAll('.toast-failure').length === 3);
  assert.equal(await page.textContent('#dl-f1 .dl-reason'), HOSTILE);
  assert.deepEqual((await toasts(page)).map((x) => [x.reason, x.value]), [[HOSTILE, [HOSTILE]], [HOSTILE, []], [HOSTILE, []]]);
  assert.equal(await page.$$eval('#download-list img, #toast-container img', (e) => e.length), 0);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  assert.deepEqual(errors, []);
});
