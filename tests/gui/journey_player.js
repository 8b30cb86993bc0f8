'use strict';
// Watching a Matroska film online: the player opens, the subtitle tracks extracted from the
// stream appear in the menu with the first one selected, and an external SRT written in
// Windows-1256 is loaded through the file dialog (answered by the test's stand-in).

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

journey('player', async () => {
  const fixtures = await __lumaroTest('env', 'LUMARO_TEST_FIXTURES');
  await waitForGrid('the demo cards', (c) => c.length === 10);
  await openCard('101');
  const row = elementWithText('#modal-downloads .download-row', '1080p (Dubbed)');
  await clickOn(row.querySelector('.watch-btn'), 'Watch Online of 1080p (Dubbed)');
  await waitFor('the player', () => $('#player-overlay').style.display === 'flex');
  checkEqual('the player names the film and the file', textOfEl('#player-title'),
             'Quiet Harbour (2023) — 1080p (Dubbed)');
  check('the video streams the Matroska file', /\/files\/f2m\/Quiet\.Harbour\.2023\.1080p\.Dubbed\.mkv$/.test(
    $('#player-video').getAttribute('src')), $('#player-video').getAttribute('src'));

  // Both text tracks of the file arrive from the native extraction; the first is selected.
  await waitFor('the extracted subtitle tracks', () => playerSubs.filter((e) => e.id.startsWith('mkv-')).length === 2);
  const extracted = playerSubs.filter((e) => e.id.startsWith('mkv-'));
  const names = extracted.map((e) => e.name);
  check('the extracted tracks are named with their languages, in file order',
        /^English \((en|eng)\)$/.test(names[0]) && /^Persian \((fa|per)\)$/.test(names[1]), JSON.stringify(names));
  await waitFor('the first extracted track to be selected', () => textOfEl('#pt-sub-btn') === names[0]);
  await waitFor('the first track to show', () => extracted[0].trackEl.track &&
    extracted[0].trackEl.track.mode === 'showing');
  check('the English cues are in the track', vttText(extracted[0].dataUri).includes('Welcome to the Lumaro demo.'));
  check('the Persian cues are in the track', vttText(extracted[1].dataUri).includes('به نمایش لومارو خوش آمدید.'));

  await clickSelector('#pt-sub-btn');
  await waitFor('the subtitle menu', () => visible($('#pt-sub-menu')));
  const labels = subtitleMenuLabels();
  checkEqual('the menu starts with Off', labels[0], 'Off');
  check('the menu lists both extracted tracks', labels.includes(names[0]) && labels.includes(names[1]),
        JSON.stringify(labels));
  checkEqual('the selected entry is marked', textOfEl('#pt-sub-menu .pt-dd-item.active'), names[0]);
  await screenshot('player-subtitles');
  await clickSelector('#pt-sub-btn');
  await waitFor('the subtitle menu to close', () => !visible($('#pt-sub-menu')));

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
  await waitFor('the loaded track to show', () => loaded.trackEl.track && loaded.trackEl.track.mode === 'showing');
  check('the extracted track is switched off', extracted[0].trackEl.track.mode !== 'showing');
  await waitFor('the toast', () => elementWithText('#toast-container .toast', 'Subtitle loaded: persian-1256.srt'));
  // A picture with the Persian line on the video, when the engine plays it in time.
  const cueShown = await outcome(waitFor('a cue on the video', () => {
    const cues = loaded.trackEl.track.activeCues;
    return cues && cues.length > 0;
  }, 5000));
  if (cueShown.error) testLog('no cue showed on the video: ' + cueShown.error);
  await screenshot('player-loaded-subtitle');

  await clickSelector('#player-close');
  await waitFor('the player to close', () => $('#player-overlay').style.display === 'none');
  checkEqual('closing drops the subtitles', playerSubs.length, 0);
});
