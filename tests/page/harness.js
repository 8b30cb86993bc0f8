'use strict';
// Runs the assembled page in headless Chromium with a fake bridge: JavaScript stand-ins for the
// native calls, installed before the page's own scripts, answering from fixture data and
// recording every call. No request leaves the browser: the page and its pictures are served
// by request interception, anything else is refused and recorded.

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { chromium } = require('playwright-core');

const SOURCE_DIR = path.resolve(__dirname, '..', '..');
const PAGE_URL = 'https://lumaro.test/';
const IMAGE_HOST = 'https://img.test/';

// Every picture address of the fixtures gets a small gradient, its hue taken from the address.
function coverPicture(url) {
  let hue = 0;
  for (const ch of url) hue = (hue * 31 + ch.charCodeAt(0)) % 360;
  return `<svg xmlns="http://www.w3.org/2000/svg" width="170" height="240"><defs><linearGradient id="g" x2="0" y2="1">` +
    `<stop offset="0" stop-color="hsl(${hue},55%,45%)"/><stop offset="1" stop-color="hsl(${(hue + 40) % 360},60%,18%)"/>` +
    `</linearGradient></defs><rect width="170" height="240" fill="url(#g)"/></svg>`;
}

let pageHtml = null;

// The page exactly as the build embeds it: the build's copy when given, else assembled here.
function assembledPage() {
  if (pageHtml !== null) return pageHtml;
  let file = process.env.LUMARO_PAGE_HTML;
  if (!file) {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'lumaro-page-'));
    file = path.join(dir, 'index.html');
    execFileSync(process.env.LUMARO_CMAKE || 'cmake', [`-DUI_DIR=${path.join(SOURCE_DIR, 'ui')}`, `-DOUT_HTML=${file}`,
      `-DOUT_CPP=${path.join(dir, 'page.cpp')}`, '-P', path.join(SOURCE_DIR, 'cmake', 'assemble_page.cmake')]);
  }
  pageHtml = fs.readFileSync(file, 'utf8');
  return pageHtml;
}

function loadFixture(name) {
  return JSON.parse(fs.readFileSync(path.join(__dirname, 'fixtures', name), 'utf8'));
}

async function launchBrowser() {
  // Playwright gives every launch a fresh temporary profile of its own.
  return chromium.launch({
    executablePath: process.env.LUMARO_CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
}

// Runs in the page before its scripts. `setup` holds the answers:
//   init, initError, holdInit      vexInit's answer, failure, or an answer released by the test
//   browse {"genre|page" or "*"}   vexBrowse answers; search {query or "*"}; details {id}
//   hold [names]                   asynchronous calls whose answers wait for __fake.release(name)
//   detailErrors [ids]             vexDetail calls that fail; favorites [ids]; favFails
//   refuse {"call" or "call:action"} the answer of a refused call ({error, code, reason}) for
//                                  vexSettings, vexDownloadAction and vexFavAction; a test may
//                                  also set window.__fake.refuse on the way
function installFakeBridge(setup) {
  const fake = { calls: [], held: [], favorites: new Set(setup.favorites || []), refuse: { ...(setup.refuse || {}) } };
  window.__fake = fake;
  const record = (name, args) => fake.calls.push({ name, args, at: Date.now() });
  const reply = (value) => Promise.resolve(JSON.stringify(value));
  const pick = (table, key, fallback) => {
    if (table && Object.prototype.hasOwnProperty.call(table, key)) return table[key];
    if (table && Object.prototype.hasOwnProperty.call(table, '*')) return table['*'];
    return fallback;
  };
  const answerLater = (name, reqId, args, answer) => {
    record(name, [reqId, ...args]);
    if ((setup.hold || []).includes(name)) {
      fake.held.push({ name, reqId, args, answer });
    } else {
      queueMicrotask(() => window.__deliver(reqId, JSON.stringify(answer)));
    }
    return Promise.resolve('ok');
  };
  // Delivers the oldest held answer of `name` (optionally replaced by `answer`).
  fake.release = (name, answer) => {
    const index = fake.held.findIndex((h) => h.name === name);
    if (index < 0) return false;
    const [held] = fake.held.splice(index, 1);
    window.__deliver(held.reqId, JSON.stringify(answer === undefined ? held.answer : answer));
    return true;
  };
  fake.callsOf = (name) => fake.calls.filter((c) => c.name === name);
  const refusal = (name, action) => {
    for (const key of [name + ':' + action, name]) {
      if (Object.prototype.hasOwnProperty.call(fake.refuse, key)) return reply(fake.refuse[key]);
    }
    return null;
  };

  window.vexInit = () => {
    record('vexInit', []);
    if (setup.initError) return Promise.reject(new Error(setup.initError));
    if (setup.holdInit) return new Promise((resolve) => { fake.releaseInit = (c) => resolve(JSON.stringify(c)); });
    return reply(setup.init || {});
  };
  window.vexSettings = (json) => {
    record('vexSettings', [JSON.parse(json)]);
    return refusal('vexSettings', '') || reply({ status: 'ok' });
  };
  window.vexDownloads = () => {
    record('vexDownloads', []);
    return reply([]);
  };
  window.vexDownloadAction = (action, id, label) => {
    record('vexDownloadAction', [action, id, label]);
    return refusal('vexDownloadAction', action) || reply({ status: 'ok' });
  };
  window.vexFavAction = (action, id, payload) => {
    record('vexFavAction', [action, id, payload]);
    if (setup.favFails && action !== 'check') return Promise.reject(new Error('favourites unavailable'));
    const refused = refusal('vexFavAction', action);
    if (refused) return refused;
    if (action === 'check') return reply({ favorite: fake.favorites.has(id) });
    if (action === 'add') fake.favorites.add(id);
    if (action === 'remove') fake.favorites.delete(id);
    return reply({ ok: true });
  };
  window.vexBrowse = (reqId, page, genre) =>
    answerLater('vexBrowse', reqId, [page, genre],
      pick(setup.browse, genre + '|' + page, { movies: [], page, total_pages: 1 }));
  window.vexSearch = (reqId, q, genre) =>
    answerLater('vexSearch', reqId, [q, genre], pick(setup.search, q, { movies: [], page: 1, total_pages: 1 }));
  window.vexDetail = (reqId, movieId) => {
    if ((setup.detailErrors || []).includes(movieId)) {
      record('vexDetail', [reqId, movieId]);
      return Promise.reject(new Error('detail call failed'));
    }
    return answerLater('vexDetail', reqId, [movieId], pick(setup.details, movieId, {}));
  };
  window.vexCheckUpdate = undefined;
}

// One browser page per kind of clock, reused by every test: starting a renderer costs seconds on
// a busy machine, a navigation does not. Each opening loads the page afresh with its own fake
// bridge, which runs first in the document, ahead of the page's scripts.
const sessions = new Map();
let currentSetup = {};
let openings = 0;

function pageWithBridge(setup) {
  const script = '(' + installFakeBridge.toString() + ')(' + JSON.stringify(setup).replace(/</g, '\\u003c') + ');';
  return assembledPage().replace('<head>', '<head><script>' + script + '</script>');
}

async function sessionFor(browser, clock) {
  const key = clock ? 'clock' : 'real';
  if (sessions.has(key)) return sessions.get(key);
  const context = await browser.newContext({ viewport: { width: 1380, height: 920 } });
  await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: PAGE_URL });
  if (clock) await context.clock.install({ time: new Date('2026-03-01T12:00:00Z') });
  const session = { context, page: null, refused: [], errors: [] };
  await context.route('**/*', (route) => {
    const url = route.request().url();
    if (url.startsWith(PAGE_URL + '?run=')) {
      return route.fulfill({ status: 200, contentType: 'text/html; charset=utf-8', body: pageWithBridge(currentSetup) });
    }
    if (url.startsWith(IMAGE_HOST)) return route.fulfill({ status: 200, contentType: 'image/svg+xml', body: coverPicture(url) });
    session.refused.push(url);
    return route.abort();
  });
  session.page = await context.newPage();
  session.page.on('pageerror', (err) => session.errors.push(String(err)));
  session.page.on('dialog', (dialog) => {
    session.errors.push('dialog: ' + dialog.message());
    dialog.dismiss().catch(() => {});
  });
  sessions.set(key, session);
  return session;
}

// Opens the page with the fake bridge answering from `setup`. Options: clock (a fake clock,
// driven by page.clock), viewport. Returns the page and what it tried to fetch, threw or alerted.
async function openPage(browser, setup, options = {}) {
  const session = await sessionFor(browser, !!options.clock);
  currentSetup = setup || {};
  session.refused = [];
  session.errors = [];
  await session.page.setViewportSize(options.viewport || { width: 1380, height: 920 });
  openings += 1;
  // A fake clock stands still between the test's own steps: time moves only through page.clock.
  if (options.clock) await session.page.clock.pauseAt(new Date(Date.UTC(2026, 2, 1) + openings * 86400000));
  await session.page.goto(PAGE_URL + '?run=' + openings);
  return { page: session.page, get refused() { return session.refused; }, get errors() { return session.errors; } };
}

async function closeAll(browser) {
  sessions.clear();
  await browser.close();
}

// The calls the fake bridge recorded, optionally of one name.
async function calls(page, name) {
  return page.evaluate((n) => window.__fake.calls.filter((c) => !n || c.name === n), name || null);
}

function artifactDir() {
  const dir = process.env.LUMARO_PAGE_ARTIFACTS || path.join(os.tmpdir(), 'lumaro-page-artifacts');
  fs.mkdirSync(dir, { recursive: true });
  return dir;
}

module.exports = { launchBrowser, closeAll, openPage, calls, loadFixture, artifactDir, IMAGE_HOST };
