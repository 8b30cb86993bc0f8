'use strict';
// A film download cut short by closing the program: while it runs, the active downloads file
// lists it with its target; the journey then ends the program in the middle of the transfer.
// The second run (journey_download_interrupted_restart.js) finds it again.

journey('download-interrupted', async () => {
  const home = await __lumaroTest('env', 'HOME');
  const name = 'Quiet Harbour 2023 2160p Dubbed [Lumaro]';
  const path = home + '/Lumaro/Drama/Movies/' + name + '.mkv';

  await waitForGrid('the demo cards', (c) => c.length === 10);
  await openCard('101');
  await clickText('#modal-downloads .download-btn', '2160p (Dubbed)', true);
  await waitFor('the detail window to close', () => $('#movie-detail-modal').style.display === 'none');
  await openDownloadsDrawer();
  await waitFor('progress past 10 %', () => {
    const r = downloadRowTitled(name);
    const bar = r && r.querySelector('.progress-bar');
    const width = bar ? parseFloat(bar.style.width) : 0;
    return width > 10 && width < 70;
  });
  const active = await homeJSON('.lumaro_downloads_active.json');
  check('the active downloads file lists the running download',
        Array.isArray(active) && active.length === 1 && active[0].path === path && active[0].total_size === 6 * 1048576,
        JSON.stringify(active));
});
