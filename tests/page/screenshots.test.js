'use strict';
// Renders the main grid and the detail window in English/kestra and Persian/light with the fake
// bridge, kept as artefacts (LUMARO_PAGE_ARTIFACTS, else a folder in the temporary directory).

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { launchBrowser, closeAll, openPage, loadFixture, artifactDir } = require('./harness');

const catalog = loadFixture('catalog.json');

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await closeAll(browser); });

for (const [language, theme] of [['en', 'kestra'], ['fa', 'light']]) {
  test(`screenshots of the grid and the detail window in ${language}/${theme}`, async () => {
    const { page, errors } = await openPage(browser, {
      init: { version: '3.4', theme, language, drive: '/home/user', drives: ['/home/user'] },
      browse: { '*': { movies: catalog.movies, page: 1, total_pages: 12 } },
      details: catalog.details,
    });
    await page.waitForFunction(() => document.querySelectorAll('.movie-card').length === 10 &&
      [...document.querySelectorAll('.movie-card img')].every((img) => img.complete));
    await page.waitForFunction(() => document.querySelector('.movie-card[data-id="1002"] .card-score'));
    const dir = artifactDir();
    const grid = path.join(dir, `grid-${language}-${theme}.png`);
    await page.screenshot({ path: grid });
    await page.evaluate(() => openDetail('series__show-3'));
    await page.waitForFunction(() => document.querySelector('.season-block'));
    await page.click('.season-block .ep-btn');
    const detail = path.join(dir, `detail-${language}-${theme}.png`);
    await page.screenshot({ path: detail });
    assert.ok(fs.statSync(grid).size > 10000 && fs.statSync(detail).size > 10000);
    assert.deepEqual(errors, []);
  });
}
