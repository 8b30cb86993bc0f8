'use strict';
// A series: an episode chosen in its season's chooser is downloaded; then a film's large file
// is cancelled half-way, and its row and partial file go.

async function chooseEpisode(block, label) {
  await clickOn(block.querySelector('.ep-btn'), 'the episode chooser');
  const item = await waitFor('the episode ' + label, () => {
    const found = $$('.ep-menu').filter(visible).flatMap((menu) => [...menu.querySelectorAll('.ep-item')])
      .find((node) => node.textContent === label);
    return found || null;
  });
  await clickOn(item, 'the episode ' + label);
}

journey('series-cancel', async () => {
  const home = await __lumaroTest('env', 'HOME');
  const episodeName = 'Harbour Lights 2022 S02E02 720p Dubbed [Lumaro]';
  const episodeFile = 'Lumaro/Drama/Series/' + episodeName + '.mp4';

  await waitForGrid('the demo cards', (c) => c.length === 10);
  checkEqual('the detail window opens on the series', await openCard('series__harbour-lights'),
             'Harbour Lights (2022)');
  const blocks = $$('#modal-downloads .season-block');
  checkEqual('one block a season', blocks.map((b) => textOfEl(b.querySelector('.season-heading'))),
             ['S1 — Season 1  (6 episodes available)', 'S2 — Season 2  (6 episodes available)']);
  checkEqual('each chooser starts on the season\'s first episode',
             blocks.map((b) => textOfEl(b.querySelector('.ep-btn-text'))),
             ['S01E01.1080p.Dubbed', 'S02E01.1080p.Dubbed']);
  await chooseEpisode(blocks[1], 'S02E02.720p.Subtitle');
  await waitFor('the chosen episode on the chooser',
                () => textOfEl(blocks[1].querySelector('.ep-btn-text')) === 'S02E02.720p.Subtitle');
  await clickOn(blocks[1].querySelector('.download-btn'), 'Download of season 2');
  await waitFor('the detail window to close', () => $('#movie-detail-modal').style.display === 'none');

  await openDownloadsDrawer();
  await waitFor('the episode to complete', () => {
    const row = downloadRowTitled(episodeName);
    return row && row.getAttribute('data-status') === 'completed';
  }, 30000);
  checkEqual('the episode lands in the series folder with its exact name',
             (await homeFiles('Lumaro')).map((f) => f.path), [episodeFile]);
  const history = await homeJSON('.lumaro_downloads_history.json');
  check('the history file lists the episode', (history || []).some((h) => h.filepath === home + '/' + episodeFile), JSON.stringify(history));

  // A large film file, cancelled while it runs.
  const filmName = 'Iron Meridian 2024 2160p Dubbed [Lumaro]';
  await clickSelector('#downloads-close');
  await waitFor('the drawer to close', () => !$('#downloads-drawer').classList.contains('open'));
  await openCard('102');
  await clickText('#modal-downloads .download-btn', '2160p (Dubbed)', true);
  await waitFor('the detail window to close', () => $('#movie-detail-modal').style.display === 'none');
  await openDownloadsDrawer();
  await waitFor('the film to be under way', () => {
    const row = downloadRowTitled(filmName);
    const bar = row && row.querySelector('.progress-bar');
    return bar && parseFloat(bar.style.width) > 0;
  });
  const partial = await waitFor('the partial file on disk', async () => {
    const files = await homeFiles('Lumaro/Action');
    return files.length > 0 ? files : null;
  });
  check('the partial file is short of the whole', partial[0].size < 6 * 1048576, JSON.stringify(partial));
  const running = downloadRowTitled(filmName);
  await clickOn(elementWithText('#' + running.id + ' .danger', 'Cancel', true), 'Cancel');
  await waitFor('the cancelled row to go', () => !downloadRowTitled(filmName));
  await waitFor('the partial file to go', async () => (await homeFiles('Lumaro/Action')).length === 0);
  checkEqual('only the episode is left on disk', (await homeFiles('Lumaro')).map((f) => f.path), [episodeFile]);
  checkEqual('only the episode is left in the drawer', downloadRows().map((r) => textOfEl(r.querySelector('.dl-title'))),
             [episodeName]);
  const after = await homeJSON('.lumaro_downloads_history.json');
  check('the cancelled film is not in the history file', !(after || []).some((h) => h.title === filmName),
        JSON.stringify(after));
});
