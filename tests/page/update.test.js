'use strict';
// The update pill and checks: the automatic check 2.5 s after start-up and every 6 hours, the
// pill shown, hidden or kept, the pill's click, and the three outcomes of the manual check.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { launchBrowser, closeAll, openPage, calls } = require('./harness');

const INIT = { version: '3.4', theme: 'kestra', language: 'en' };
const SIX_HOURS = 21600000;
const NEEDED = { updateNeeded: true, currentVersion: '3.4', latestVersion: '3.5.1', url: 'https://lumaro.test/app?id=lumaro' };
const CURRENT = { updateNeeded: false, currentVersion: '3.4', latestVersion: '3.4', url: 'https://lumaro.test/app?id=lumaro' };
const FAILED = { updateNeeded: false, currentVersion: '3.4', latestVersion: '', url: 'https://lumaro.test/app?id=lumaro',
  error: 'update check: "lumaro" not found in catalogue' };

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await closeAll(browser); });

// vexCheckUpdate answers from window.__fake.updateAnswers: an object, or 'fail' for a failing call.
function installUpdateFakes() {
  const fake = window.__fake;
  const record = (name, args) => fake.calls.push({ name, args });
  fake.updateAnswers = [];
  window.vexCheckUpdate = (reqId) => {
    record('vexCheckUpdate', [reqId]);
    const next = fake.updateAnswers.shift();
    if (next === 'fail') return Promise.reject(new Error('bridge down'));
    queueMicrotask(() => window.__deliver(reqId, JSON.stringify(next)));
    return Promise.resolve('ok');
  };
  window.vexOpenURL = (url) => { record('vexOpenURL', [url]); return Promise.resolve('ok'); };
}

async function openWith() {
  const session = await openPage(browser, { init: INIT }, { clock: true });
  await session.page.clock.runFor(1);
  await session.page.evaluate(installUpdateFakes);
  return session;
}

const answerNext = (page, ...answers) => page.evaluate((a) => window.__fake.updateAnswers.push(...a), answers);
const pill = (page) => page.evaluate(() => {
  const el = document.getElementById('btn-update');
  return { shown: el.classList.contains('show') && getComputedStyle(el).display !== 'none', title: el.title };
});

test('automatic checks: 2.5 s after start-up, then every 6 hours; the pill follows answers, not failures', async () => {
  const { page } = await openWith();
  const count = async () => (await calls(page, 'vexCheckUpdate')).length;
  assert.deepEqual(await pill(page), { shown: false, title: 'A new version is available' });
  await answerNext(page, NEEDED, 'fail', FAILED);
  await page.clock.runFor(2498);
  assert.equal(await count(), 0);
  await page.clock.runFor(1);
  assert.equal(await count(), 1);
  assert.deepEqual(await pill(page), { shown: true, title: 'Version 3.5.1 is available — you have 3.4. Click to download.' });
  assert.equal(await page.textContent('#btn-update-text'), 'Update Needed');

  await page.clock.fastForward(SIX_HOURS - 1000);
  assert.equal(await count(), 1);
  await page.clock.runFor(1000);
  assert.equal(await count(), 2);
  assert.equal((await pill(page)).shown, true, 'a failed request keeps the pill');
  await page.clock.fastForward(SIX_HOURS);
  assert.equal(await count(), 3);
  assert.equal((await pill(page)).shown, false, 'an answer without update (here an error) hides it');

  // The pill opens the address of the last answer that needed an update.
  await page.evaluate(() => document.getElementById('btn-update').click());
  assert.deepEqual((await calls(page, 'vexOpenURL')).map((c) => c.args), [['https://lumaro.test/app?id=lumaro']]);
  assert.deepEqual(await page.$$eval('.toast', (t) => t.map((x) => x.textContent)), ['Opening download page...']);
});

test('the manual check: update, failure, up to date, failed request; the pill is never hidden by it', async () => {
  const { page } = await openWith();
  await page.evaluate(() => openSettingsModal());
  const result = () => page.evaluate(() => {
    const line = document.getElementById('update-result-text');
    return { text: line.textContent, colour: getComputedStyle(line).color, shown: getComputedStyle(line).display !== 'none' };
  });
  const button = () => page.evaluate(() => [document.getElementById('check-update-label').textContent,
    document.getElementById('check-update-btn').disabled]);

  await answerNext(page, NEEDED);
  const pending = page.evaluate(() => {
    const done = runUpdateCheck();
    const state = [document.getElementById('check-update-label').textContent, document.getElementById('check-update-btn').disabled,
      document.getElementById('update-result-text').style.display];
    return done.then(() => state);
  });
  assert.deepEqual(await pending, ['Checking…', true, 'none']);
  assert.deepEqual(await result(), { text: 'Update available — Version 3.5.1 is available. Opening the download page…',
    colour: 'rgb(255, 59, 70)', shown: true });
  assert.deepEqual((await calls(page, 'vexOpenURL')).map((c) => c.args), [['https://lumaro.test/app?id=lumaro']]);
  assert.equal((await pill(page)).shown, true);
  assert.deepEqual(await button(), ['Check for Updates', false]);

  const cases = [
    [FAILED, 'Could not check for updates — Check your internet connection and try again.', 'rgb(255, 95, 109)'],
    [CURRENT, "You're up to date — Version 3.4 is the latest version.", 'rgb(71, 209, 140)'],
    ['fail', 'Could not check for updates — Check your internet connection and try again.', 'rgb(255, 95, 109)'],
  ];
  for (const [answer, text, colour] of cases) {
    await answerNext(page, answer);
    await page.evaluate(() => runUpdateCheck());
    assert.deepEqual(await result(), { text, colour, shown: true });
    assert.deepEqual(await button(), ['Check for Updates', false]);
  }
  assert.equal((await pill(page)).shown, true, 'the manual check never hides the pill');
  assert.equal((await calls(page, 'vexOpenURL')).length, 1);
  assert.deepEqual(await page.$$eval('.toast', (t) => t.map((x) => x.textContent)),
    ['Update available', 'Could not check for updates', "You're up to date", 'Could not check for updates']);
});
