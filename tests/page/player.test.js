'use strict';
// The online player: extraction only for Matroska links, the subtitle menu fed by extraction
// pushes (naming, auto-selection, growing tracks, stale pushes), loaded files, the audio menu,
// closing by Escape and full screen. The video streams a small real WebM clip.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { launchBrowser, closeAll, openPage, calls } = require('./harness');

const INIT = { version: '3.4', theme: 'kestra', language: 'en' };
const CLIP = fs.readFileSync(path.join(__dirname, 'fixtures', 'clip.webm'));
const routed = new WeakSet();

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await closeAll(browser); });

// Stand-ins for the player's native calls. vexExtractSubs answers at once unless `holdExtract`:
// then each answer waits for __fake.answerExtract().
function installPlayerFakes(holdExtract) {
  const fake = window.__fake;
  const record = (name, args) => fake.calls.push({ name, args, at: Date.now() });
  fake.extractAnswers = [];
  window.vexExtractSubs = (url, referer) => {
    record('vexExtractSubs', [url, referer]);
    if (!holdExtract) return Promise.resolve('ok');
    return new Promise((resolve) => fake.extractAnswers.push(() => resolve('ok')));
  };
  fake.answerExtract = () => fake.extractAnswers.shift()();
  window.vexStopExtractSubs = () => { record('vexStopExtractSubs', []); return Promise.resolve('ok'); };
  window.vexFullscreen = (on) => { record('vexFullscreen', [on]); return Promise.resolve('ok'); };
  // The picker answers from a queue: an answer object, 'fail' for a failing call, 'hold' to wait.
  fake.pickAnswers = [];
  window.vexPickSubtitle = (reqId) => {
    record('vexPickSubtitle', [reqId]);
    const next = fake.pickAnswers.shift();
    if (next === 'fail') return Promise.reject(new Error('no dialog'));
    if (next === 'hold') fake.heldPick = reqId;
    else setTimeout(() => window.__deliver(reqId, JSON.stringify(next)), 0);
    return Promise.resolve('ok');
  };
}

// Answers byte ranges too: the engine seeks only in a stream served with ranges.
function serveClip(route) {
  const range = /^bytes=(\d+)-(\d*)$/.exec(route.request().headers().range || '');
  if (!range) {
    return route.fulfill({ status: 200, contentType: 'video/webm', headers: { 'Accept-Ranges': 'bytes' }, body: CLIP });
  }
  const start = Number(range[1]);
  const end = range[2] ? Math.min(Number(range[2]), CLIP.length - 1) : CLIP.length - 1;
  return route.fulfill({ status: 206, contentType: 'video/webm', body: CLIP.subarray(start, end + 1),
    headers: { 'Accept-Ranges': 'bytes', 'Content-Range': `bytes ${start}-${end}/${CLIP.length}` } });
}

async function openWith(options = {}) {
  const session = await openPage(browser, { init: INIT });
  const { page } = session;
  await page.waitForFunction(() => document.getElementById('app').style.display === 'grid');
  if (!routed.has(page)) {
    routed.add(page);
    await page.route('https://media.test/**', (route) => serveClip(route));
  }
  await page.evaluate(installPlayerFakes, !!options.holdExtract);
  return session;
}

const vtt = (text) => 'data:text/vtt;charset=utf-8;base64,' + Buffer.from('WEBVTT\n\n00:00.000 --> 00:01.000\n' + text + '\n').toString('base64');
const push = (page, snapshot) => page.evaluate((s) => window.__subsUpdate(s), typeof snapshot === 'string' ? snapshot : JSON.stringify(snapshot));
const menuItems = (page) => page.$$eval('#pt-sub-menu .pt-dd-item', (items) => items.map((i) => [i.dataset.value, i.textContent]));
const selection = (page) => page.evaluate(() => ({ sel: playerSubSel, button: document.getElementById('pt-sub-btn').textContent }));
// The id of the entry whose track the video shows, or null.
const showing = (page) => page.evaluate(() => {
  const entry = playerSubs.find((e) => e.trackEl && e.trackEl.track && e.trackEl.track.mode === 'showing');
  return entry ? entry.id : null;
});

test('extraction starts only for Matroska links; closing stops it and empties the player', async () => {
  const { page, errors } = await openWith();
  const cases = [
    ['https://media.test/film.mkv?x=1', true],
    ['https://media.test/FILM.MKV', true],
    ['https://media.test/film.mp4', false],
    ['https://media.test/film.mkv.mp4', false],
    ['https://media.test/film.mkvx', false],
  ];
  for (const [url, extracts] of cases) {
    await page.evaluate((u) => { window.__fake.calls = []; openPlayer('Night Signal — 720p (Subtitle)', u, 'https://f2m.test/2/'); }, url);
    assert.equal(await page.isVisible('#player-overlay'), true);
    // The stream starts once the overlay has been drawn.
    await page.waitForFunction((u) => document.getElementById('player-video').getAttribute('src') === u, url);
    assert.deepEqual((await calls(page, 'vexExtractSubs')).map((c) => c.args),
      extracts ? [[url, 'https://f2m.test/2/']] : [], url);
    await page.evaluate(() => closePlayer());
    assert.equal(await page.isVisible('#player-overlay'), false);
    assert.equal(await page.getAttribute('#player-video', 'src'), null);
    assert.equal((await calls(page, 'vexStopExtractSubs')).length, 1);
  }
  assert.equal(await page.textContent('#player-title'), 'Night Signal — 720p (Subtitle)');
  assert.equal(await page.textContent('#pt-sub-label'), 'Subtitle:');
  assert.equal(await page.textContent('#pt-load-sub-label'), 'Load subtitle...');

  // Only web addresses are streamed (and extracted); a script address is never a source.
  await page.evaluate(() => openPlayer('x', 'javascript:window.__pwned=1//.mkv', ''));
  assert.equal(await page.getAttribute('#player-video', 'src'), null);
  assert.deepEqual(await calls(page, 'vexExtractSubs'), []);
  await page.evaluate(() => closePlayer());
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  assert.deepEqual(errors, []);
});

test('extraction pushes: naming, auto-selection of the first track, growing cues keep the selection', async () => {
  const { page, errors } = await openWith();
  await page.evaluate(() => openPlayer('Film', 'https://media.test/film.mkv', ''));
  const tracks = [{ num: 3, name: 'English', lang: 'eng' }, { num: 4, name: 'eng sub', lang: 'eng' },
    { num: 5, lang: 'fre' }, { num: 6 }];
  // The track list comes first, without cues: nothing is listed yet.
  await push(page, { done: false, tracks, vtt: {} });
  assert.deepEqual(await menuItems(page), [['off', 'Off']]);
  // The first track's cues: listed as "English (eng)" and selected, since nothing was chosen.
  await push(page, { done: false, tracks, vtt: { 3: vtt('one') } });
  assert.deepEqual(await selection(page), { sel: 'mkv-3', button: 'English (eng)' });
  await page.waitForFunction(() => playerSubs[0].trackEl.track.mode === 'showing');
  // More cues for it, and the first cues of the second: the selection stays, and the new track
  // element of the selected entry is switched on again.
  await push(page, { done: false, tracks, vtt: { 3: vtt('one two'), 4: vtt('x') } });
  await push(page, { done: true, tracks, vtt: { 3: vtt('one two three'), 4: vtt('x'), 5: vtt('f'), 6: vtt('n') } });
  assert.deepEqual(await menuItems(page), [['off', 'Off'], ['mkv-3', 'English (eng)'], ['mkv-4', 'eng sub'],
    ['mkv-5', 'fre'], ['mkv-6', 'Track 4']]);
  assert.deepEqual(await selection(page), { sel: 'mkv-3', button: 'English (eng)' });
  await page.waitForFunction(() => playerSubs[0].trackEl.track.mode === 'showing');
  assert.equal(await page.evaluate(() => playerSubs[0].trackEl.src), vtt('one two three'));
  assert.equal(await page.$$eval('#player-video track', (t) => t.length), 4, 'replaced track elements are removed');

  // Picking in the menu: the list opens above its button (the tools sit at the bottom).
  await page.click('#pt-sub-btn');
  const placed = await page.evaluate(() => {
    const m = document.getElementById('pt-sub-menu').getBoundingClientRect();
    const b = document.getElementById('pt-sub-btn').getBoundingClientRect();
    return { gap: Math.round(b.top - m.bottom), width: m.width >= Math.max(150, b.width) };
  });
  assert.deepEqual(placed, { gap: 6, width: true });
  await page.click('#pt-sub-menu .pt-dd-item[data-value="mkv-5"]');
  assert.equal(await page.isVisible('#pt-sub-menu'), false);
  assert.equal(await showing(page), 'mkv-5');
  await page.click('#pt-sub-btn');
  await page.click('#pt-sub-menu .pt-dd-item[data-value="off"]');
  assert.equal(await showing(page), null);

  // Malformed pushes change nothing.
  for (const bad of ['{not json', 'null', '[]', JSON.stringify({ tracks: 'x', vtt: 5 })]) await push(page, bad);
  assert.equal((await menuItems(page)).length, 5);
  await page.evaluate(() => closePlayer());
  assert.deepEqual(errors, []);
});

test('a track whose cues come after another\'s, or a choice made by the user, is never auto-selected', async () => {
  const { page } = await openWith();
  await page.evaluate(() => openPlayer('Film', 'https://media.test/film.mkv', ''));
  const tracks = [{ num: 1, name: 'Persian', lang: 'per' }, { num: 2, name: 'English', lang: 'eng' }];
  await push(page, { tracks, vtt: { 2: vtt('b') } });
  await push(page, { tracks, vtt: { 1: vtt('a'), 2: vtt('b') } });
  assert.deepEqual(await menuItems(page), [['off', 'Off'], ['mkv-2', 'English (eng)'], ['mkv-1', 'Persian (per)']]);
  assert.equal((await selection(page)).sel, 'off');

  // Reopened: the user loads a file first; the first extracted track then stays unselected.
  await page.evaluate(() => {
    openPlayer('Film', 'https://media.test/film.mkv', '');
    window.__fake.pickAnswers.push({ dataUri: 'data:text/vtt;base64,V0VCVlRU', name: 'mine.srt' });
  });
  await page.click('#pt-load-sub');
  await page.waitForFunction(() => playerSubSel === 'file-0');
  await push(page, { tracks, vtt: { 1: vtt('a') } });
  assert.equal((await selection(page)).sel, 'file-0');
  await page.evaluate(() => closePlayer());
});

test('stale pushes after closing or reopening are dropped', async () => {
  const { page } = await openWith({ holdExtract: true });
  const snapshot = { tracks: [{ num: 7, name: 'Old' }], vtt: { 7: vtt('old') } };
  await page.evaluate(() => openPlayer('A', 'https://media.test/a.mkv', ''));
  // Before the extraction call of this opening has answered, a push may still be the last one's.
  await push(page, snapshot);
  assert.deepEqual(await menuItems(page), [['off', 'Off']]);
  await page.evaluate(() => window.__fake.answerExtract());
  await push(page, snapshot);
  assert.deepEqual(await menuItems(page), [['off', 'Off'], ['mkv-7', 'Old']]);

  await page.evaluate(() => closePlayer());
  await push(page, snapshot);
  assert.deepEqual(await page.evaluate(() => playerSubs.length), 0);

  await page.evaluate(() => openPlayer('B', 'https://media.test/b.mkv', ''));
  await push(page, snapshot);
  assert.deepEqual(await menuItems(page), [['off', 'Off']], 'a push before the new extraction answered is dropped');
  await page.evaluate(() => window.__fake.answerExtract());
  await push(page, { tracks: [{ num: 2, name: 'New' }], vtt: { 2: vtt('new') } });
  assert.deepEqual(await menuItems(page), [['off', 'Off'], ['mkv-2', 'New']]);

  // A link without extraction takes no pushes at all.
  await page.evaluate(() => openPlayer('C', 'https://media.test/c.mp4', ''));
  await push(page, snapshot);
  assert.deepEqual(await menuItems(page), [['off', 'Off']]);
  await page.evaluate(() => closePlayer());
});

test('loading subtitle files: two loads of one file, cancel, error, failed call', async () => {
  const { page } = await openWith();
  await page.evaluate(() => openPlayer('Film', 'https://media.test/film.mp4', ''));
  const answer = { dataUri: 'data:text/vtt;charset=utf-8;base64,V0VCVlRU', name: 'film.fa.srt' };
  await page.evaluate((a) => window.__fake.pickAnswers.push('hold', a, { dataUri: '', name: '' },
    { dataUri: '', name: '', error: 'file too large' }, 'fail', { dataUri: 'https://evil.test/x.vtt', name: 'x.vtt' }), answer);
  await page.click('#pt-load-sub');
  assert.equal(await page.isDisabled('#pt-load-sub'), true, 'disabled while the dialog is open');
  await page.evaluate((a) => window.__deliver(window.__fake.heldPick, JSON.stringify(a)), answer);
  await page.waitForFunction(() => !document.getElementById('pt-load-sub').disabled);
  await page.click('#pt-load-sub');
  await page.waitForFunction(() => playerSubs.length === 2);
  assert.deepEqual(await menuItems(page), [['off', 'Off'], ['file-0', 'film.fa.srt'], ['file-1', 'film.fa.srt']]);
  assert.equal((await selection(page)).sel, 'file-1');
  await page.waitForFunction(() => playerSubs[1].trackEl.track.mode === 'showing');

  for (let i = 0; i < 4; i++) {
    await page.click('#pt-load-sub');
    await page.waitForFunction(() => !document.getElementById('pt-load-sub').disabled);
  }
  await page.waitForTimeout(50);
  assert.deepEqual(await page.$$eval('.toast', (ts) => ts.map((x) => x.textContent)), [
    'Subtitle loaded: film.fa.srt', 'Subtitle loaded: film.fa.srt', 'Could not load the subtitle file.',
    'Could not load the subtitle file.']);
  assert.equal(await page.evaluate(() => playerSubs.length), 2, 'cancel, error, failure and a non-WebVTT address add nothing');
  await page.evaluate(() => closePlayer());
});

test('a real clip: the audio menu only with more than one track, stream text tracks listed', async () => {
  const { page, errors } = await openWith();
  // The engine lists audio tracks only with experimental features on: the element gets a list.
  const openClip = (labels) => page.evaluate((l) => {
    const video = document.getElementById('player-video');
    const list = l.map((label, i) => ({ label, language: i === 1 ? 'fre' : '', enabled: i === 0 }));
    Object.defineProperty(video, 'audioTracks', { configurable: true, get: () => list });
    window.__audio = list;
    openPlayer('Clip', 'https://media.test/clip.webm', '');
  }, labels);

  await openClip(['Main']);
  await page.waitForFunction(() => document.getElementById('player-video').readyState >= 1);
  assert.equal(await page.isVisible('#pt-audio-dd'), false);
  assert.equal(await page.isVisible('#pt-audio-label'), false);
  await page.evaluate(() => closePlayer());

  await openClip(['Main', '', '']);
  await page.waitForFunction(() => document.getElementById('pt-audio-dd').style.display !== 'none');
  assert.equal(await page.textContent('#pt-audio-label'), 'Audio:');
  assert.equal(await page.textContent('#pt-audio-btn'), 'Main');
  await page.click('#pt-audio-btn');
  assert.deepEqual(await page.$$eval('#pt-audio-menu .pt-dd-item', (i) => i.map((x) => x.textContent)), ['Main', 'fre', 'Track 3']);
  await page.evaluate(() => new Promise((resolve) => {
    const video = document.getElementById('player-video');
    video.pause();
    video.addEventListener('seeked', resolve, { once: true });
    video.currentTime = 0.5;
  }));
  // Enabling the new track comes before disabling the old one: never no sound track at all.
  await page.evaluate(() => {
    window.__audioWrites = [];
    window.__audio.forEach((track, i) => {
      let on = track.enabled;
      Object.defineProperty(track, 'enabled', { get: () => on, set: (v) => { on = v; window.__audioWrites.push([i, v]); } });
    });
  });
  await page.click('#pt-audio-menu .pt-dd-item[data-value="1"]');
  assert.deepEqual(await page.evaluate(() => window.__audio.map((a) => a.enabled)), [false, true, false]);
  assert.deepEqual((await page.evaluate(() => window.__audioWrites))[0], [1, true]);
  // Paused, the switch does not seek (a seek there stalls WebKitGTK's pipeline).
  const time = await page.evaluate(() => document.getElementById('player-video').currentTime);
  assert.ok(Math.abs(time - 0.5) < 0.001, 'no seek while paused, got ' + time);

  // A text track the engine adds is listed by its label, else language, else number.
  await page.evaluate(() => {
    const video = document.getElementById('player-video');
    video.addTextTrack('subtitles', 'Director', 'en');
    video.addTextTrack('captions', '', 'de');
    video.addTextTrack('metadata', 'chapters', '');
  });
  await page.waitForFunction(() => playerSubs.length === 2);
  assert.deepEqual((await menuItems(page)).map((i) => i[1]), ['Off', 'Director', 'de']);
  await page.click('#pt-sub-btn');
  await page.click('#pt-sub-menu .pt-dd-item:text-is("Director")');
  assert.equal(await showing(page), (await menuItems(page))[1][0]);
  await page.evaluate(() => closePlayer());
  assert.deepEqual(errors, []);
});

test('pushes that change no entry leave the menu\'s nodes in place, so a click under way is kept', async () => {
  const { page, errors } = await openWith();
  await page.evaluate(() => openPlayer('Film', 'https://media.test/film.mkv', ''));
  const tracks = [{ num: 3, name: 'English', lang: 'eng' }];
  await push(page, { done: false, tracks, vtt: { 3: vtt('one') } });
  await page.click('#pt-sub-btn');
  await page.evaluate(() => {
    window.__kept = { label: document.getElementById('pt-sub-btn').firstChild,
      items: [...document.querySelectorAll('#pt-sub-menu .pt-dd-item')] };
  });
  // More cues of the same track: the engine loses a click whose pressed node is replaced.
  await push(page, { done: false, tracks, vtt: { 3: vtt('one two') } });
  assert.deepEqual(await page.evaluate(() => [
    document.getElementById('pt-sub-btn').firstChild === window.__kept.label,
    [...document.querySelectorAll('#pt-sub-menu .pt-dd-item')].every((item, i) => item === window.__kept.items[i]),
  ]), [true, true]);
  // A new entry does redraw the list.
  await push(page, { done: false, tracks: [...tracks, { num: 4, name: 'Persian', lang: 'per' }],
    vtt: { 3: vtt('one two'), 4: vtt('x') } });
  assert.deepEqual((await menuItems(page)).map((item) => item[1]), ['Off', 'English (eng)', 'Persian (per)']);
  assert.deepEqual(errors, []);
});

test('the close button lies clear of the drag strip and closes the player', async () => {
  const { page } = await openWith();
  await page.evaluate(() => openPlayer('Film', 'https://media.test/clip.mp4', ''));
  // A real click at the button's centre: it fails when the drag strip takes the click.
  await page.click('#player-close', { timeout: 2000 });
  assert.equal(await page.isVisible('#player-overlay'), false);
  assert.equal((await calls(page, 'vexWinDrag')).length, 0);
});

test('Escape closes and stops extraction; full screen hides the caption buttons and drag strip', async () => {
  const { page } = await openWith();
  await page.evaluate(() => openPlayer('Film', 'https://media.test/clip.mkv', ''));
  await page.evaluate(() => document.getElementById('player-video').requestFullscreen());
  await page.waitForFunction(() => document.getElementById('win-controls').style.display === 'none');
  assert.equal(await page.evaluate(() => document.getElementById('drag-strip').style.display), 'none');
  assert.deepEqual((await calls(page, 'vexFullscreen')).map((c) => c.args), [[true]]);

  await page.keyboard.press('Escape');
  await page.waitForFunction(() => !document.fullscreenElement && document.getElementById('win-controls').style.display === 'flex');
  assert.equal(await page.isVisible('#player-overlay'), false);
  assert.equal(await page.evaluate(() => document.getElementById('drag-strip').style.display), 'block');
  assert.equal((await calls(page, 'vexStopExtractSubs')).length, 1);
  const fullscreen = (await calls(page, 'vexFullscreen')).map((c) => c.args[0]);
  assert.deepEqual([fullscreen[0], fullscreen[fullscreen.length - 1]], [true, false]);

  // Escape with the player closed does nothing.
  await page.keyboard.press('Escape');
  assert.equal((await calls(page, 'vexStopExtractSubs')).length, 1);
});

test('the engine\'s copies of extracted tracks are listed once; a pick shows that track alone and survives the engine', async () => {
  const { page, errors } = await openWith();
  await page.evaluate(() => openPlayer('Film', 'https://media.test/film.mkv', ''));
  await page.waitForFunction(() => document.getElementById('player-video').readyState >= 1);
  // The engine lists the stream's text tracks before the extraction arrives: listed for now.
  await page.evaluate(() => {
    const video = document.getElementById('player-video');
    video.addTextTrack('subtitles', 'English', 'en');
    video.addTextTrack('subtitles', 'Persian', 'fa');
    video.addTextTrack('subtitles', 'Commentary', 'en');
  });
  await page.waitForFunction(() => playerSubs.length === 3);
  assert.deepEqual((await menuItems(page)).map((i) => i[1]), ['Off', 'English', 'Persian', 'Commentary']);
  // The user picks the engine's Persian; then the extraction delivers both tracks.
  await page.click('#pt-sub-btn');
  await page.click('#pt-sub-menu .pt-dd-item:text-is("Persian")');
  const tracks = [{ num: 3, name: 'English', lang: 'en' }, { num: 4, name: 'Persian', lang: 'fa' }];
  await push(page, { done: true, tracks, vtt: { 3: vtt('one'), 4: vtt('yek') } });
  // Each track once, the extracted entry in place of the engine's copy; the pick moved to it.
  assert.deepEqual(await menuItems(page), [['off', 'Off'], ['nat-2', 'Commentary'], ['mkv-3', 'English (en)'],
    ['mkv-4', 'Persian (fa)']]);
  assert.deepEqual(await selection(page), { sel: 'mkv-4', button: 'Persian (fa)' });
  // Exactly one text track shows: the selected one.
  const modes = () => page.evaluate(() => [...document.getElementById('player-video').textTracks].map((tr) => tr.label + ':' + tr.mode));
  await page.waitForFunction(() => [...document.getElementById('player-video').textTracks].filter((tr) => tr.mode === 'showing').length === 1);
  assert.deepEqual((await modes()).filter((m) => m.endsWith(':showing')), ['Persian (fa):showing']);

  // The engine's own track selection (WebKit's, when a track joins the video) disables it and
  // shows another: the player's selection is put back.
  await page.evaluate(() => {
    const video = document.getElementById('player-video');
    for (const tr of video.textTracks) tr.mode = 'disabled';
    video.textTracks[2].mode = 'showing';
  });
  await page.waitForFunction(() => playerSubs.find((e) => e.id === 'mkv-4').trackEl.track.mode === 'showing');
  assert.deepEqual((await modes()).filter((m) => m.endsWith(':showing')), ['Persian (fa):showing']);

  // A growing push keeps the track element (and its mode): no track leaves or joins the video.
  await page.evaluate(() => { window.__before = playerSubs.find((e) => e.id === 'mkv-4').trackEl; });
  await page.evaluate(() => { window.__trackEvents = 0; const l = document.getElementById('player-video').textTracks;
    l.addEventListener('addtrack', () => window.__trackEvents++); l.addEventListener('removetrack', () => window.__trackEvents++); });
  await push(page, { done: true, tracks, vtt: { 3: vtt('one'), 4: vtt('yek do') } });
  assert.equal(await page.evaluate(() => playerSubs.find((e) => e.id === 'mkv-4').trackEl === window.__before), true);
  assert.equal(await page.evaluate(() => playerSubs.find((e) => e.id === 'mkv-4').trackEl.src), vtt('yek do'));
  await page.waitForTimeout(50);
  assert.equal(await page.evaluate(() => window.__trackEvents), 0);

  // Picking the engine-only track shows it alone; Off disables all.
  await page.click('#pt-sub-btn');
  await page.click('#pt-sub-menu .pt-dd-item:text-is("Commentary")');
  assert.deepEqual((await modes()).filter((m) => m.endsWith(':showing')), ['Commentary:showing']);
  await page.click('#pt-sub-btn');
  await page.click('#pt-sub-menu .pt-dd-item[data-value="off"]');
  assert.deepEqual((await modes()).filter((m) => m.endsWith(':showing')), []);
  await page.evaluate(() => closePlayer());
  assert.deepEqual(errors, []);
});
