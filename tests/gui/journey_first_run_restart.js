'use strict';
// The second run of the first-run journey, over the same home folder: the settings are back.

journey('first-run-restart', async () => {
  await waitForGrid('the demo cards after a restart', (c) => c.length === 10);
  checkEqual('the theme survived the restart', document.body.getAttribute('data-theme'), 'ocean');
  checkEqual('the theme button names it', textOfEl('#theme-btn'), 'Ocean ▾');
  checkEqual('the language survived the restart', [document.documentElement.getAttribute('dir'),
                                                   textOfEl('#lang-btn')], ['ltr', 'English ▾']);
  checkEqual('the catalogue starts on page 1 again', textOfEl('#page-indicator'), 'Page 1 of 3');
});
