'use strict';
// The update pill appears on its own shortly after start-up, and the settings window's check
// reports the newer version the demo site announces and opens its page.

journey('update', async () => {
  const site = await __lumaroTest('env', 'LUMARO_UPDATE_SITE_BASE');
  await waitFor('the update pill', () => $('#btn-update').classList.contains('show') && visible($('#btn-update')));
  checkEqual('the pill reads "Update Needed"', textOfEl('#btn-update-text'), 'Update Needed');
  checkEqual('the pill names both versions', $('#btn-update').title,
             'Version 3.5.0 is available — you have 3.4. Click to download.');

  await openSettings();
  await clickSelector('#check-update-btn');
  const result = await waitFor('the check\'s result', () => {
    const line = $('#update-result-text');
    return line.style.display !== 'none' && textOfEl(line);
  });
  checkEqual('the check reports the newer version', result,
             'Update available — Version 3.5.0 is available. Opening the download page…');
  checkEqual('the button is ready again', [textOfEl('#check-update-label'), $('#check-update-btn').disabled],
             ['Check for Updates', false]);
  check('the pill stays', $('#btn-update').classList.contains('show'));
  await screenshot('update-check');
  const opened = await waitFor('the update page to be opened', async () => {
    const list = await __lumaroTest('opened');
    return list.length > 0 ? list : null;
  });
  check('the update page on the demo site is opened', opened[0].startsWith(site + '/'), JSON.stringify(opened));

  await closeSettings();
  await clickSelector('#btn-update');
  await waitFor('the pill to open the page again', async () => (await __lumaroTest('opened')).length === 2);
  checkEqual('the pill opens the same page', (await __lumaroTest('opened'))[1], opened[0]);
});
