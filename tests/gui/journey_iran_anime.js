'use strict';
// Iran mode: the Iran catalogue's cards, a film whose short links the program resolved through
// the attachment API, downloaded. Anime mode: a series whose episodes come from the directory
// listings of the file host.

async function switchMode(buttonId) {
  await openSettings();
  await clickSelector('#' + buttonId);
  await waitFor(buttonId + ' on', () => textOfEl('#' + buttonId) === 'ON');
  await closeSettings();
}

journey('iran-anime', async () => {
  const home = await __lumaroTest('env', 'HOME');
  const name = 'بندر آرام Quiet Harbour 720p Dubbed [Lumaro]';
  // The ".mp4" comes from the resolved file address: a short link has no extension.
  const file = 'Lumaro/Iran+/Movies/' + name + '.mp4';

  await waitForGrid('the demo cards', (c) => c.length === 10);
  await switchMode('iran-mode-btn');
  const cards = await waitForGrid('the Iran cards', (c) => c[0].getAttribute('data-id') === 'iran__quiet-harbour');
  checkEqual('six Iran cards a page', cards.length, 6);
  checkEqual('Iran cards carry the Persian titles', textOfEl(cards[0].querySelector('.card-title')), 'بندر آرام');
  checkEqual('the Iran listing has four pages', textOfEl('#page-indicator'), 'Page 1 of 4');
  checkEqual('the settings file has Iran mode on',
             ((await homeJSON('.lumaro_config.json')) || {}).iran_mode, true);

  checkEqual('the detail window opens on the Iran film', await openCard('iran__quiet-harbour'),
             'بندر آرام (Quiet Harbour)');
  checkEqual('one dubbed row a quality', $$('#modal-downloads .download-btn').map((b) => b.textContent),
             ['1080p (Dubbed)', '480p (Dubbed)', '720p (Dubbed)']);
  await clickText('#modal-downloads .download-btn', '720p (Dubbed)', true);
  await waitFor('the detail window to close', () => $('#movie-detail-modal').style.display === 'none');
  await openDownloadsDrawer();
  await waitFor('the Iran film to complete', () => {
    const row = downloadRowTitled(name);
    return row && row.getAttribute('data-status') === 'completed';
  }, 30000);
  checkEqual('the file lands with its exact name', (await homeFiles('Lumaro')).map((f) => f.path), [file]);
  const history = await homeJSON('.lumaro_downloads_history.json');
  check('the history file lists it', (history || []).some((h) => h.filepath === home + '/' + file),
        JSON.stringify(history));
  await clickSelector('#downloads-close');
  await waitFor('the drawer to close', () => !$('#downloads-drawer').classList.contains('open'));

  // Anime mode takes over from Iran mode.
  await switchMode('anime-mode-btn');
  checkEqual('Iran mode is off', textOfEl('#iran-mode-btn'), 'OFF');
  const anime = await waitForGrid('the Anime cards', (c) => c[0].getAttribute('data-id').startsWith('anime__'));
  checkEqual('the Anime listing', anime.map((c) => c.getAttribute('data-id')),
             ['anime__clockwork-fox', 'anime__starling-academy', 'anime__pocket-dragons', 'anime__spirit-lantern']);
  checkEqual('the detail window opens on the Anime series', await openCard('anime__spirit-lantern'), 'Spirit Lantern');
  const blocks = $$('#modal-downloads .season-block');
  checkEqual('one season of eight files from two listings', blocks.map((b) => textOfEl(b.querySelector('.season-heading'))),
             ['S1 — Season 1  (8 episodes available)']);
  await clickOn(blocks[0].querySelector('.ep-btn'), 'the episode chooser');
  const menu = await waitFor('the episode menu', () => $$('.ep-menu').find(visible));
  checkEqual('the episodes read from the directory listings', [...menu.querySelectorAll('.ep-item')].map((i) => i.textContent),
             ['Ep 01 1080p', 'Ep 02 1080p', 'Ep 03 1080p', 'Ep 04 1080p', 'Ep 01 720p', 'Ep 02 720p', 'Ep 03 720p',
              'Ep 04 720p']);
  await screenshot('anime-episodes');
});
