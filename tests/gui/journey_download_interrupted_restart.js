'use strict';
// After the program was closed in the middle of a download: the drawer shows it again as a
// failed row saying why, with Retry and Delete, in English and in Persian, and Retry finishes
// the file from its partial part; the active downloads file is then empty.

journey('download-interrupted-restart', async () => {
  const name = 'Quiet Harbour 2023 2160p Dubbed [Lumaro]';
  const relative = 'Lumaro/Drama/Movies/' + name + '.mkv';

  await waitForGrid('the demo cards', (c) => c.length === 10);
  const partial = (await homeFiles('Lumaro')).find((f) => f.path === relative);
  check('the partial file is there, cut short', partial && partial.size > 0 && partial.size < 6 * 1048576,
        JSON.stringify(partial));
  await openDownloadsDrawer();
  const row = await waitFor('the interrupted row', () => downloadRowTitled(name));
  checkEqual('the row is failed', row.getAttribute('data-status'), 'failed');
  checkEqual('it offers Retry and Delete', [...row.querySelectorAll('.dl-actions button')].map((b) => b.textContent),
             ['Retry', 'Delete']);
  checkEqual('it says why it failed', textOfEl(row.querySelector('.dl-reason')),
             'The program closed before the download finished');
  await screenshot('download-interrupted-en');

  await clickSelector('#downloads-close');
  await openSettings();
  await clickSelector('#lang-btn');
  await clickText('#lang-menu .menu-item', 'Persian');
  await waitFor('right-to-left', () => document.documentElement.getAttribute('dir') === 'rtl');
  await closeSettings();
  await openDownloadsDrawer();
  const persianRow = await waitFor('the interrupted row in Persian', () => {
    const r = downloadRowTitled(name);
    const buttons = r ? [...r.querySelectorAll('.dl-actions button')].map((b) => b.textContent) : [];
    return buttons[0] === t('retry_btn') ? r : null;
  });
  checkEqual('Retry and Delete in Persian',
             [...persianRow.querySelectorAll('.dl-actions button')].map((b) => b.textContent),
             ['\u062a\u0644\u0627\u0634 \u062f\u0648\u0628\u0627\u0631\u0647', '\u062d\u0630\u0641']);
  checkEqual('why it failed, in Persian', textOfEl(persianRow.querySelector('.dl-reason')),
             '\u0628\u0631\u0646\u0627\u0645\u0647 \u067e\u06cc\u0634 \u0627\u0632 \u067e\u0627\u06cc\u0627\u0646 ' +
             '\u062f\u0627\u0646\u0644\u0648\u062f \u0628\u0633\u062a\u0647 \u0634\u062f');
  await screenshot('download-interrupted-fa');

  await clickOn(persianRow.querySelector('.dl-actions button'), 'the Retry button');
  await waitFor('the download to complete', () => {
    const r = downloadRowTitled(name);
    return r && r.getAttribute('data-status') === 'completed';
  }, 30000);
  const files = await homeFiles('Lumaro');
  checkEqual('one whole file', files.map((f) => [f.path, f.size]), [[relative, 6 * 1048576]]);
  checkEqual('the active downloads file is empty', await homeJSON('.lumaro_downloads_active.json'), []);
  const history = await homeJSON('.lumaro_downloads_history.json');
  check('the history file lists the download', (history || []).some((h) => h.title === name), JSON.stringify(history));
});
