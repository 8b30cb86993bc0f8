'use strict';
// A film from the card to the disk: the detail window, a download watched in the drawer until
// it completes, the file under the drive's Lumaro folder and in the history file, pinned, then
// deleted with its file.

journey('film-download', async () => {
  const home = await __lumaroTest('env', 'HOME');
  const name = 'Quiet Harbour 2023 2160p Dubbed [Lumaro]';
  const relative = 'Lumaro/Drama/Movies/' + name + '.mkv';

  await waitForGrid('the demo cards', (c) => c.length === 10);
  checkEqual('the detail window opens on the film', await openCard('101'), 'Quiet Harbour (2023)');
  checkEqual('the download rows, dubbed then subtitled',
             $$('#modal-downloads .download-btn').map((b) => b.textContent),
             ['1080p (Dubbed)', '2160p (Dubbed)', '480p (Dubbed)', '720p (Dubbed)', '1080p (Subtitle)',
              '720p (Subtitle)']);
  check('the synopsis is shown', textOfEl('#modal-description').includes('A lighthouse keeper finds a letter'),
        textOfEl('#modal-description'));
  check('the metadata lists the running time and the cast',
        textOfEl('#modal-meta').includes('Demo Actor') && $$('#modal-meta .meta-row').length >= 3,
        textOfEl('#modal-meta'));
  checkEqual('the score badge', textOfEl('#modal-badges .detail-score'), 'IMDB: 7.8');
  await waitFor('the cover in the detail window', () => {
    const img = $('#modal-cover img');
    return img && img.complete && img.naturalWidth > 0;
  });
  await screenshot('detail-window');

  await clickText('#modal-downloads .download-btn', '2160p (Dubbed)', true);
  await waitFor('the detail window to close', () => $('#movie-detail-modal').style.display === 'none');
  await openDownloadsDrawer();
  const row = await waitFor('the download row', () => downloadRowTitled(name));
  checkEqual('the row is downloading', row.getAttribute('data-status'), 'downloading');
  const moving = await waitFor('progress between 0 and 100', () => {
    const r = downloadRowTitled(name);
    const bar = r && r.querySelector('.progress-bar');
    const width = bar ? parseFloat(bar.style.width) : 0;
    return width > 0 && width < 100 ? { width, info: textOfEl(r.querySelector('.dl-info')) } : null;
  });
  check('the info line shows the size, speed and percentage', /\(\d+\.\d%\)$/.test(moving.info) && /MB/.test(moving.info),
        moving.info);
  check('the running row offers Cancel', !!elementWithText('#download-list .download-item .danger', 'Cancel', true));
  // The cover arrives while the download runs, by address: the window serves it from the covers
  // folder, and draws it.
  const cover = await waitFor('the cover drawn in the download row', () => {
    const img = downloadRowTitled(name) && downloadRowTitled(name).querySelector('img.dl-cover');
    return img && img.complete && img.naturalWidth > 0 ? img : null;
  });
  const coverAddress = cover.getAttribute('src');
  check('the cover is an address of the covers folder', /^app:\/\/lumaro\/covers\/[^/?#]+$/.test(coverAddress), coverAddress);
  await screenshot('downloads-drawer');

  // The same picture asked for by any other way than its plain name is refused by the window.
  const coverName = coverAddress.slice('app://lumaro/covers/'.length);
  const loads = (address) => new Promise((resolve) => {
    const img = new Image();
    img.onload = () => resolve(img.naturalWidth > 0);
    img.onerror = () => resolve(false);
    img.src = address;
  });
  const asked = ['app://lumaro/covers/' + coverName, 'app://lumaro/covers/..%2F.lumaro_covers%2F' + coverName,
    'app://lumaro/covers/%2e%2e/.lumaro_covers/' + coverName, 'app://lumaro/.lumaro_covers/' + coverName,
    'app://lumaro/covers/' + encodeURIComponent(home + '/.lumaro_covers/' + coverName), 'app://lumaro/covers/missing.jpg',
    'app://lumaro/covers/' + coverName + '?again'];
  checkEqual('only a plain name of the covers folder is served', await Promise.all(asked.map(loads)),
             [true, false, false, false, false, false, false]);

  await waitFor('the download to complete', () => {
    const r = downloadRowTitled(name);
    return r && r.getAttribute('data-status') === 'completed';
  }, 30000);
  const done = downloadRowTitled(name);
  checkEqual('the completed row offers Open and Delete',
             [...done.querySelectorAll('.dl-actions button')].map((b) => b.textContent), ['Open', 'Delete']);

  const files = await homeFiles('Lumaro');
  checkEqual('the file lands under the drive\'s Lumaro folder with its exact name',
             files.map((f) => f.path), [relative]);
  checkEqual('the whole large file arrived', files[0] && files[0].size, 6 * 1048576);
  let history = await homeJSON('.lumaro_downloads_history.json');
  const entry = (history || []).find((h) => h.filepath === home + '/' + relative);
  check('the history file lists the download', !!entry, JSON.stringify(history));
  checkEqual('the history entry names the title, unpinned', entry && [entry.title, entry.pinned], [name, false]);

  // Pinned: the row and the history file say so.
  await clickOn(done.querySelector('.pin-btn'), 'the pin button');
  await waitFor('the row to be pinned', () => {
    const r = downloadRowTitled(name);
    return r && r.getAttribute('data-pinned') === 'true' && r.querySelector('.pin-btn.pinned');
  });
  history = await waitFor('the pin in the history file', async () => {
    const list = await homeJSON('.lumaro_downloads_history.json');
    return list && list.some((h) => h.filepath === home + '/' + relative && h.pinned) ? list : null;
  });
  check('the history file records the pin time', history.some((h) => h.pinned && h.pinned_at));

  // In Persian the pinned row follows the language and keeps its cover.
  const chooseLanguage = async (label, dir) => {
    await clickSelector('#downloads-close');
    await waitFor('the downloads drawer closed', () => !$('#downloads-drawer').classList.contains('open'));
    await openSettings();
    await clickSelector('#lang-btn');
    await clickText('#lang-menu .menu-item', label);
    await waitFor('the page direction ' + dir, () => document.documentElement.getAttribute('dir') === dir);
    await closeSettings();
    await openDownloadsDrawer();
  };
  await chooseLanguage('Persian', 'rtl');
  await waitFor('the pinned row in Persian', () => {
    const r = downloadRowTitled(name);
    return r && [...r.querySelectorAll('.dl-actions button')].map((b) => b.textContent).join('|') === 'باز کردن|حذف';
  });
  await waitFor('the cover drawn in the Persian row', () => {
    const img = downloadRowTitled(name).querySelector('img.dl-cover');
    return img && img.complete && img.naturalWidth > 0 && img.getAttribute('src') === coverAddress;
  });
  await screenshot('downloads-drawer-persian');
  await chooseLanguage('English', 'ltr');
  await waitFor('the pinned row in English again', () => {
    const r = downloadRowTitled(name);
    return r && [...r.querySelectorAll('.dl-actions button')].map((b) => b.textContent).join('|') === 'Open|Delete';
  });

  // Deleted: the row, the file and the history entry go.
  await clickOn([...downloadRowTitled(name).querySelectorAll('.dl-actions button')].find((b) => b.textContent === 'Delete'),
                'the Delete button');
  await waitFor('the row to go', () => !downloadRowTitled(name));
  checkEqual('the file is gone', (await homeFiles('Lumaro')).map((f) => f.path), []);
  history = await homeJSON('.lumaro_downloads_history.json');
  check('the history file no longer lists it', !(history || []).some((h) => h.title === name), JSON.stringify(history));
});
