'use strict';
// Helpers of the journeys over the demo catalogue, loaded after harness.js: real pointer clicks
// on what the page shows, waits on conditions with deadlines, files below the home folder, and
// screenshots. A wait that runs out throws, which fails the journey with a screenshot.

const JOURNEY_WAIT_MS = 20000;

function $(selector) {
  return document.querySelector(selector);
}

function $$(selector) {
  return [...document.querySelectorAll(selector)];
}

function textOfEl(selector) {
  const node = typeof selector === 'string' ? $(selector) : selector;
  return node ? node.textContent.trim() : null;
}

// Whether an element takes room on the screen.
function visible(node) {
  if (!node || !node.isConnected) return false;
  const box = node.getBoundingClientRect();
  return box.width > 0 && box.height > 0 && getComputedStyle(node).visibility !== 'hidden';
}

const journeyStart = Date.now();

// A log line with the seconds since the journey's script started, to see where time goes.
function stepLog(text) {
  testLog('[' + ((Date.now() - journeyStart) / 1000).toFixed(1) + ' s] ' + text);
}

// Polls `probe` until it answers something truthy, and answers that; throws after the deadline.
async function waitFor(what, probe, timeoutMs = JOURNEY_WAIT_MS) {
  const started = Date.now();
  const deadline = started + timeoutMs;
  for (;;) {
    const value = await probe();
    if (value) {
      if (Date.now() - started > 2000) stepLog('waited ' + ((Date.now() - started) / 1000).toFixed(1) + ' s for ' + what);
      return value;
    }
    if (Date.now() > deadline) throw new Error('timed out waiting for ' + what);
    await sleep(100);
  }
}

function nextFrame() {
  return new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
}

// The first element matching `selector` whose text holds `text` (or equals it with `exact`).
function elementWithText(selector, text, exact = false) {
  return $$(selector).find((node) => {
    const own = node.textContent.trim();
    return exact ? own === text : own.includes(text);
  }) || null;
}

// The centre of an element and whether the element is the one on top there.
function hitPoint(node) {
  const box = node.getBoundingClientRect();
  const x = box.left + box.width / 2;
  const y = box.top + box.height / 2;
  const top = document.elementFromPoint(x, y);
  return { x, y, top, hit: !!top && (top === node || node.contains(top)) };
}

// A real click through the X server at the centre of the element, as a user would click: an
// element out of sight is scrolled to first (its list or the page), and it must then be the one
// on top there, or the journey fails.
async function clickOn(node, what) {
  const name = what || (node && (node.id || node.className)) || 'element';
  if (!node || !node.isConnected) throw new Error('nothing to click for ' + name);
  let point = hitPoint(node);
  if (!point.hit) {
    node.scrollIntoView({ block: 'nearest', inline: 'nearest' });
    await nextFrame();
    point = hitPoint(node);
  }
  if (!point.hit) {
    throw new Error(name + ' is covered by ' + (point.top ? point.top.outerHTML.slice(0, 120) : 'nothing'));
  }
  stepLog('click ' + name);
  const g = await geometry();
  await pointer('move', g.x + point.x, g.y + point.y);
  await pointer('press', g.x + point.x, g.y + point.y);
  await pointer('release', g.x + point.x, g.y + point.y);
}

async function clickSelector(selector) {
  const node = await waitFor(selector, () => {
    const found = $(selector);
    return visible(found) ? found : null;
  });
  await clickOn(node, selector);
}

async function clickText(selector, text, exact = false) {
  const node = await waitFor(selector + ' "' + text + '"', () => {
    const found = elementWithText(selector, text, exact);
    return visible(found) ? found : null;
  });
  await clickOn(node, selector + ' "' + text + '"');
  return node;
}

// ---- Files below the home folder ----

async function homeText(relative) {
  return __lumaroTest('readHomeFile', relative);
}

async function homeJSON(relative) {
  const text = await homeText(relative);
  return text == null ? null : JSON.parse(text.replace(/^\uFEFF/, ''));
}

// [{path, size}] of every file below a folder of the home folder.
async function homeFiles(relative) {
  return __lumaroTest('listHomeFiles', relative);
}

// ---- Screenshots ----

// The direction an element's text is drawn in on the screen: 'rtl' when its first character
// stands right of its last, 'ltr' when left of it, null when that cannot be told.
function drawnDirection(node) {
  const text = node.firstChild;
  if (!text || text.nodeType !== Node.TEXT_NODE || text.length < 2) return null;
  const left = (i) => {
    const range = document.createRange();
    range.setStart(text, i);
    range.setEnd(text, i + 1);
    return range.getBoundingClientRect().left;
  };
  const first = left(0);
  const last = left(text.length - 1);
  return first > last ? 'rtl' : first < last ? 'ltr' : null;
}

async function screenshot(name) {
  const outDir = await __lumaroTest('env', 'LUMARO_TEST_OUT');
  if (!outDir) return;
  await nextFrame();
  await sleep(250); // let images and transitions settle for the picture
  stepLog('screenshot ' + name);
  const answer = await outcome(__lumaroTest('snapshot', outDir + '/' + name + '.png'));
  stepLog('screenshot written');
  check('screenshot ' + name + '.png is written', answer.value === 'ok', JSON.stringify(answer));
}

// The pixels of a page rectangle as the window drew them.
async function regionPixels(box) {
  const x = Math.ceil(box.left) + 1;
  const y = Math.ceil(box.top);
  const width = Math.floor(box.right) - x - 1;
  const height = Math.floor(box.bottom) - y;
  await nextFrame();
  await sleep(200);
  return __lumaroTest('pixels', x, y, width, height);
}

// The share of pixels of an element's box that the window draws differently once the element
// is hidden: its letters, or near nothing when it is not drawn (clipped, covered, the colour of
// its background). With `hiddenShot`, a screenshot of that name is taken while it is hidden.
async function drawnShare(node, hiddenShot) {
  const box = node.getBoundingClientRect();
  const shown = await regionPixels(box);
  node.style.visibility = 'hidden';
  let hidden;
  try {
    hidden = await regionPixels(box);
    if (hiddenShot) await screenshot(hiddenShot);
  } finally {
    node.style.visibility = '';
  }
  let differing = 0;
  for (let i = 0; i < shown.rgb.length; i += 3) {
    if ([0, 1, 2].some((c) => Math.abs(shown.rgb[i + c] - hidden.rgb[i + c]) > 40)) differing++;
  }
  return differing / (shown.rgb.length / 3);
}

// ---- The page ----

async function waitForGrid(what, predicate) {
  return waitFor(what, () => {
    const cards = $$('#movie-grid .movie-card');
    return cards.length > 0 && (!predicate || predicate(cards)) ? cards : null;
  });
}

function cardById(id) {
  return $$('#movie-grid .movie-card').find((card) => card.getAttribute('data-id') === id) || null;
}

async function openCard(id) {
  const card = await waitFor('the card ' + id, () => cardById(id));
  await clickOn(card, 'the card ' + id);
  return waitFor('the detail of ' + id, () => {
    const title = textOfEl('#modal-title');
    return $('#movie-detail-modal').style.display === 'flex' && $('#modal-downloads').childElementCount > 0 &&
      title && title !== t('modal_loading') ? title : null;
  });
}

async function openSettings() {
  await clickSelector('#settings-btn');
  await waitFor('the settings window', () => visible($('#settings-modal .settings-shell')));
}

async function closeSettings() {
  await clickSelector('#settings-close');
  await waitFor('the settings window to close', () => $('#settings-modal').style.display === 'none');
}

async function openDownloadsDrawer() {
  if (!$('#downloads-drawer').classList.contains('open')) await clickSelector('#downloads-toggle');
  await waitFor('the downloads drawer', () => $('#downloads-drawer').classList.contains('open'));
  // Let the slide-in finish before anything in the drawer is clicked.
  await waitFor('the downloads drawer in place', async () => {
    const before = $('#downloads-drawer').getBoundingClientRect().left;
    await sleep(120);
    return $('#downloads-drawer').getBoundingClientRect().left === before;
  });
}

function downloadRows() {
  return $$('#download-list .download-item');
}

function downloadRowTitled(title) {
  return downloadRows().find((row) => textOfEl(row.querySelector('.dl-title')) === title) || null;
}

// One journey: the body, then the end of the run; a throw fails it with a screenshot.
function journey(name, body) {
  runTests(async () => {
    try {
      await body();
    } catch (err) {
      check(name + ' ran to its end', false, String(err) + (err && err.stack ? '\n' + err.stack : ''));
      await outcome(screenshot(name + '-failed'));
    }
  });
}
