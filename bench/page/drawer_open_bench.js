'use strict';
// Opening the downloads drawer over a long history, in headless Chromium with the page tests'
// fake bridge answering vexDownloads with ENTRIES finished downloads (default 10,000, covers by
// address, every 50th pinned). Times, as medians of RUNS fresh pages: the click on the toggle
// to the first frame showing rows; to the frame after every row is drawn; and one poll of the
// open drawer when nothing changed; and, apart, parsing the answer's JSON text. Lines starting
// "ROW|" feed scripts/bench.
//
//   node bench/page/drawer_open_bench.js [ENTRIES [RUNS]]

const path = require('node:path');
const { launchBrowser, closeAll, openPage } = require(path.join(__dirname, '..', '..', 'tests', 'page', 'harness'));

const entries = Number(process.argv[2]) || 10000;
const runs = Number(process.argv[3]) || 5;

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

// Runs in the page: answers vexDownloads with the list, opens the drawer and times it.
async function timeOpening(count) {
  const items = [];
  for (let i = 0; i < count; i++) {
    items.push({ id: i.toString(16).padStart(8, '0'), title: 'The Long Show S01E' + i, url: '', path: '', status: 'completed',
      progress: 100, infoStr: '', downloaded_bytes: 0, total_size: 0, is_active: false,
      filepath: '/home/user/films/episode-' + i + '.mkv', cover: 'app://lumaro/covers/title-' + (i % 1000) + '.jpg',
      pinned: i % 50 === 0, date: '2026-01-01 00:00:00' });
  }
  const text = JSON.stringify(items);
  window.vexDownloads = () => Promise.resolve(text);
  const nextFrame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
  await nextFrame();
  const parseStart = performance.now();
  JSON.parse(text);
  const parse = performance.now() - parseStart;
  await nextFrame();
  const list = document.getElementById('download-list');
  const start = performance.now();
  document.getElementById('downloads-toggle').click();
  while (!list.querySelector('.download-item')) await nextFrame();
  const firstRows = performance.now() - start;
  while (list.children.length < count) await nextFrame();
  await nextFrame();
  const allRows = performance.now() - start;
  const pollStart = performance.now();
  await refreshDownloads();
  const poll = performance.now() - pollStart;
  return { firstRows, allRows, poll, parse, rows: list.children.length };
}

(async () => {
  const browser = await launchBrowser();
  const results = [];
  try {
    for (let run = 0; run < runs; run++) {
      const { page } = await openPage(browser, { init: { version: '3.4', theme: 'kestra', language: 'en' } });
      await page.waitForFunction(() => document.getElementById('app').style.display === 'grid');
      const result = await page.evaluate(timeOpening, entries);
      if (result.rows !== entries) throw new Error(`drew ${result.rows} rows of ${entries}`);
      results.push(result);
    }
  } finally {
    await closeAll(browser);
  }
  const first = median(results.map((r) => r.firstRows));
  const all = median(results.map((r) => r.allRows));
  const poll = median(results.map((r) => r.poll));
  const parse = median(results.map((r) => r.parse));
  console.log(`drawer with ${entries} rows, medians of ${runs} openings:`);
  console.log(`  click to first rows painted: ${first.toFixed(1)} ms`);
  console.log(`  click to every row drawn:    ${all.toFixed(1)} ms`);
  console.log(`  unchanged poll of the page:  ${poll.toFixed(1)} ms`);
  console.log(`  of the first paint, parsing the answer alone: ${parse.toFixed(1)} ms`);
  console.log(`ROW|drawer opened, ${entries} rows: first paint|${first.toFixed(1)} ms|100 ms (budget)|${(first / 100).toFixed(2)}|under 100 ms`);
  console.log(`ROW|drawer opened, ${entries} rows: all drawn|${all.toFixed(1)} ms|-|-|(in batches)`);
  console.log(`ROW|drawer opened: parsing the answer|${parse.toFixed(1)} ms|-|-|(part of first paint)`);
  console.log(`ROW|open drawer, unchanged poll (page)|${poll.toFixed(1)} ms|-|-|(page side)`);
})().catch((err) => {
  console.error(err);
  process.exit(1);
});
