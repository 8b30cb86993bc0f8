'use strict';
// Watching a Matroska film online: the player covers the detail window at once, the subtitle
// tracks extracted from the stream appear in the menu once each with the first one selected, its
// cue is drawn on the video (proved with pictures), the second sound track can be chosen, and an
// external SRT written in Windows-1256 is loaded through the file dialog (answered by the test's
// stand-in).

// The text of a WebVTT data address, base64 or percent-encoded.
function vttText(uri) {
  const comma = uri.indexOf(',');
  const head = uri.slice(0, comma);
  const body = uri.slice(comma + 1);
  if (/;base64$/i.test(head)) {
    const bytes = Uint8Array.from(atob(body), (c) => c.charCodeAt(0));
    return new TextDecoder('utf-8').decode(bytes);
  }
  return decodeURIComponent(body);
}

function subtitleMenuLabels() {
  return $$('#pt-sub-menu .pt-dd-item').map((item) => item.textContent);
}

// One click on a menu button must open its list: no second try.
async function openMenuWithOneClick(button, menu, what) {
  await clickSelector(button);
  const opened = await outcome(waitFor(what + ' to open', () => visible($(menu)), 3000));
  check(what + ' opens on the first click', !opened.error, opened.error);
  if (opened.error) throw new Error(what + ' did not open');
}

async function pickMenuItem(menu, label, what) {
  await clickOn(elementWithText(menu + ' .pt-dd-item', label, true), what + ' "' + label + '"');
  await waitFor(what + ' to close', () => !visible($(menu)));
}

// Pauses at `time` and waits until the engine has drawn that frame with its cues.
async function pauseAt(video, time) {
  video.pause();
  const seeked = new Promise((resolve) => video.addEventListener('seeked', resolve, { once: true }));
  video.currentTime = time;
  await seeked;
  await waitFor('the paused frame', () => video.paused && video.readyState >= 2 && !video.seeking);
  await nextFrame();
  await sleep(500);
}

// Window pictures of the video's bottom band (where cues are drawn, above the controls) and of
// its top band: {bottom, top} differing pixel counts between two pictures.
async function videoDifference(first, second) {
  const outDir = await __lumaroTest('env', 'LUMARO_TEST_OUT');
  const box = $('#player-video').getBoundingClientRect();
  const band = (top, height) => __lumaroTest('differingPixels', outDir + '/' + first + '.png',
    outDir + '/' + second + '.png', Math.round(box.left), Math.round(box.top + top),
    Math.round(box.width), Math.round(height), 40);
  return {
    bottom: (await band(box.height * 0.7, box.height * 0.22)).differing,
    top: (await band(box.height * 0.2, box.height * 0.4)).differing,
  };
}

// The live pixels of the video's bottom band, where cues are drawn.
async function cueBandPixels() {
  const box = $('#player-video').getBoundingClientRect();
  const top = Math.round(box.top + box.height * 0.7);
  return __lumaroTest('pixels', Math.round(box.left) + 1, top, Math.floor(box.width) - 2,
                      Math.min(Math.round(box.height * 0.28), 400));
}

// The glyphs of a cue: bright pixels of the picture with the cue that the picture without it
// does not have, cut into blobs at gaps of empty columns. Each blob: its columns and its rows.
function cueGlyphBlobs(showing, off) {
  const { width, height } = showing;
  const ink = (x, y) => {
    const i = 3 * (y * width + x);
    const s = showing.rgb, o = off.rgb;
    const bright = Math.min(s[i], s[i + 1], s[i + 2]) > 180;
    return bright && Math.abs(s[i] - o[i]) + Math.abs(s[i + 1] - o[i + 1]) + Math.abs(s[i + 2] - o[i + 2]) > 120;
  };
  const blobs = [];
  let current = null;
  let gap = 0;
  for (let x = 0; x < width; x++) {
    let top = height, bottom = -1;
    for (let y = 0; y < height; y++) {
      if (ink(x, y)) { top = Math.min(top, y); bottom = y; }
    }
    if (bottom < 0) {
      if (current && ++gap >= 2) { blobs.push(current); current = null; }
      continue;
    }
    gap = 0;
    if (!current) current = { left: x, right: x, top, bottom };
    current.right = x;
    current.top = Math.min(current.top, top);
    current.bottom = Math.max(current.bottom, bottom);
  }
  if (current) blobs.push(current);
  return blobs;
}

journey('player', async () => {
  const fixtures = await __lumaroTest('env', 'LUMARO_TEST_FIXTURES');
  await waitForGrid('the demo cards', (c) => c.length === 10);
  await openCard('101');
  const row = elementWithText('#modal-downloads .download-row', '1080p (Dubbed)');
  // The player covers the window within a frame of the click, even on the first Watch Online
  // of the session, while the engine sets up its media framework.
  const timing = { clicked: 0, painted: 0 };
  document.addEventListener('click', () => { timing.clicked = performance.now(); }, { capture: true, once: true });
  new MutationObserver((records, observer) => {
    if ($('#player-overlay').style.display !== 'flex') return;
    observer.disconnect();
    requestAnimationFrame(() => { timing.painted = performance.now(); });
  }).observe($('#player-overlay'), { attributes: true });
  await clickOn(row.querySelector('.watch-btn'), 'Watch Online of 1080p (Dubbed)');
  await waitFor('the player', () => $('#player-overlay').style.display === 'flex' && timing.painted);
  const delay = timing.painted - timing.clicked;
  stepLog('the player was drawn ' + delay.toFixed(0) + ' ms after the click');
  check('the player is drawn at once after the click', timing.clicked > 0 && delay < 700, delay.toFixed(0) + ' ms');
  checkEqual('the player names the film and the file', textOfEl('#player-title'),
             'Quiet Harbour (2023) — 1080p (Dubbed)');
  const video = $('#player-video');
  await waitFor('the stream', () => video.getAttribute('src'));
  check('the video streams the Matroska file', /\/files\/f2m\/Quiet\.Harbour\.2023\.1080p\.Dubbed\.mkv$/.test(
    video.getAttribute('src')), video.getAttribute('src'));

  // Both text tracks of the file arrive from the native extraction; the first is selected.
  await waitFor('the extracted subtitle tracks', () => playerSubs.filter((e) => e.id.startsWith('mkv-')).length === 2);
  const extracted = playerSubs.filter((e) => e.id.startsWith('mkv-'));
  const names = extracted.map((e) => e.name);
  check('the extracted tracks are named with their languages, in file order',
        /^English \((en|eng)\)$/.test(names[0]) && /^Persian \((fa|per)\)$/.test(names[1]), JSON.stringify(names));
  await waitFor('the first extracted track to be selected', () => textOfEl('#pt-sub-btn') === names[0]);
  check('the English cues are in the track', vttText(extracted[0].dataUri).includes('Welcome to the Lumaro demo.'));
  check('the Persian cues are in the track', vttText(extracted[1].dataUri).includes('به نمایش لومارو خوش آمدید.'));

  // The engine lists the file's text tracks as well (after the extracted ones joined the video):
  // its copies are not listed a second time, and the selection survives their arrival.
  const engineTracks = () => [...video.textTracks].filter((tr) => !extracted.some((e) => e.trackEl.track === tr));
  await waitFor('the engine\'s own text tracks', () => engineTracks().length === 2);
  stepLog('engine tracks: ' + engineTracks().map((tr) => tr.label + '/' + tr.language).join(', '));
  await sleep(500);
  checkEqual('the selected track stays showing, every other one disabled',
             [...video.textTracks].map((tr) => tr.mode), ['showing', 'disabled', 'disabled', 'disabled']);

  await openMenuWithOneClick('#pt-sub-btn', '#pt-sub-menu', 'the subtitle menu');
  checkEqual('the menu lists each track once', subtitleMenuLabels(), ['Off', names[0], names[1]]);
  checkEqual('the selected entry is marked', textOfEl('#pt-sub-menu .pt-dd-item.active'), names[0]);
  await clickSelector('#pt-sub-btn');
  await waitFor('the subtitle menu to close', () => !visible($('#pt-sub-menu')));

  // The cue is drawn: paused inside the first cue (0.3 s to 2.0 s), a picture with the English
  // track showing and one with subtitles off differ in the video's bottom band, and only there.
  await pauseAt(video, 1.08);
  const track = extracted[0].trackEl.track;
  await waitFor('the English cue to be active', () => track.mode === 'showing' && track.activeCues &&
    track.activeCues.length === 1 && track.activeCues[0].text === 'Welcome to the Lumaro demo.');
  await screenshot('player-subtitles');
  await openMenuWithOneClick('#pt-sub-btn', '#pt-sub-menu', 'the subtitle menu');
  await pickMenuItem('#pt-sub-menu', 'Off', 'the subtitle menu');
  await waitFor('every text track disabled', () => [...video.textTracks].every((tr) => tr.mode === 'disabled'));
  await nextFrame();
  await sleep(500);
  await screenshot('player-subtitles-off');
  const cueDiff = await videoDifference('player-subtitles', 'player-subtitles-off');
  stepLog('differing pixels, showing vs off: ' + JSON.stringify(cueDiff));
  check('the cue is drawn on the video', cueDiff.bottom > 500, JSON.stringify(cueDiff));
  check('the paused frame is the same in both pictures', cueDiff.top < 50, JSON.stringify(cueDiff));

  // Picking the Persian entry shows that track alone, drawn in the same place.
  await openMenuWithOneClick('#pt-sub-btn', '#pt-sub-menu', 'the subtitle menu');
  await pickMenuItem('#pt-sub-menu', names[1], 'the subtitle menu');
  await waitFor('the Persian track alone to show', () => [...video.textTracks].every((tr) =>
    tr.mode === (tr === extracted[1].trackEl.track ? 'showing' : 'disabled')));
  await waitFor('the Persian cue to be active', () => extracted[1].trackEl.track.activeCues &&
    extracted[1].trackEl.track.activeCues.length === 1);
  await nextFrame();
  await sleep(500);
  await screenshot('player-subtitles-persian');
  const persianDiff = await videoDifference('player-subtitles-persian', 'player-subtitles-off');
  check('the Persian cue is drawn on the video', persianDiff.bottom > 500, JSON.stringify(persianDiff));
  const swapDiff = await videoDifference('player-subtitles-persian', 'player-subtitles');
  check('the Persian picture is not the English one', swapDiff.bottom > 500, JSON.stringify(swapDiff));
  // The Persian sentence reads right to left: its closing full stop, a short blob, is drawn at
  // its left end, and its first word at the right end is a full-height one.
  const persianShowing = await cueBandPixels();
  await openMenuWithOneClick('#pt-sub-btn', '#pt-sub-menu', 'the subtitle menu');
  await pickMenuItem('#pt-sub-menu', 'Off', 'the subtitle menu');
  await waitFor('every text track disabled again', () => [...video.textTracks].every((tr) => tr.mode === 'disabled'));
  await nextFrame();
  await sleep(500);
  const blobs = cueGlyphBlobs(persianShowing, await cueBandPixels());
  const heightOf = (b) => b.bottom - b.top + 1;
  stepLog('Persian cue blobs (left to right): ' + JSON.stringify(blobs.map((b) => [b.left, b.right, heightOf(b)])));
  check('the Persian cue has its words and full stop', blobs.length >= 4, JSON.stringify(blobs));
  if (blobs.length >= 4) {
    const first = blobs[0], last = blobs[blobs.length - 1];
    check('the full stop closes the Persian cue on the left', heightOf(first) * 2 < heightOf(last),
          JSON.stringify({ left: first, right: last }));
  }

  // The dubbed file has two sound tracks: the audio menu lists them and switching enables the
  // other one alone.
  await waitFor('two audio tracks', () => video.audioTracks && video.audioTracks.length === 2);
  await waitFor('the audio menu', () => visible($('#pt-audio-btn')));
  const enabledAudio = () => [...video.audioTracks].map((a) => a.enabled);
  checkEqual('the first sound track plays', enabledAudio(), [true, false]);
  await openMenuWithOneClick('#pt-audio-btn', '#pt-audio-menu', 'the audio menu');
  const audioLabels = $$('#pt-audio-menu .pt-dd-item').map((item) => item.textContent);
  stepLog('audio menu: ' + JSON.stringify(audioLabels));
  checkEqual('the audio menu lists both sound tracks', audioLabels.length, 2);
  await pickMenuItem('#pt-audio-menu', audioLabels[1], 'the audio menu');
  await waitFor('the second sound track to be enabled', () => JSON.stringify(enabledAudio()) === '[false,true]', 5000);
  checkEqual('the audio button names the second track', textOfEl('#pt-audio-btn'), audioLabels[1]);
  await openMenuWithOneClick('#pt-audio-btn', '#pt-audio-menu', 'the audio menu');
  await pickMenuItem('#pt-audio-menu', audioLabels[0], 'the audio menu');
  await waitFor('the first sound track to be enabled again', () => JSON.stringify(enabledAudio()) === '[true,false]', 5000);

  // An SRT file in Windows-1256 through the file dialog.
  await __lumaroTest('answerFileDialog', fixtures + '/persian-1256.srt');
  await clickSelector('#pt-load-sub');
  const loaded = await waitFor('the loaded subtitle', () => playerSubs.find((e) => e.id.startsWith('file-')));
  checkEqual('the file dialog was asked once', (await __lumaroTest('fileDialogs')).length, 1);
  checkEqual('the loaded file is listed by its name', loaded.name, 'persian-1256.srt');
  await waitFor('the loaded file to be selected', () => textOfEl('#pt-sub-btn') === 'persian-1256.srt');
  const text = vttText(loaded.dataUri);
  check('the file became WebVTT', text.startsWith('WEBVTT'), text.slice(0, 40));
  check('its Windows-1256 text reads as Persian', text.includes('سلام، اين زيرنويس از پرونده است.'), text);
  check('its times became WebVTT times', text.includes('00:00:00.200 --> 00:00:05.000'), text);
  await waitFor('the loaded track alone to show', () => [...video.textTracks].every((tr) =>
    tr.mode === (tr === loaded.trackEl.track ? 'showing' : 'disabled')));
  await waitFor('the toast', () => elementWithText('#toast-container .toast', 'Subtitle loaded: persian-1256.srt'));
  // Its first line (0.2 s to 5.0 s) is drawn on the paused video.
  await waitFor('the loaded cue to be active', () => loaded.trackEl.track.activeCues &&
    loaded.trackEl.track.activeCues.length === 1);
  await nextFrame();
  await sleep(500);
  await screenshot('player-loaded-subtitle');
  const loadedDiff = await videoDifference('player-loaded-subtitle', 'player-subtitles-off');
  check('the loaded file\'s cue is drawn on the video', loadedDiff.bottom > 500, JSON.stringify(loadedDiff));

  await clickSelector('#player-close');
  await waitFor('the player to close', () => $('#player-overlay').style.display === 'none');
  checkEqual('closing drops the subtitles', playerSubs.length, 0);
});
