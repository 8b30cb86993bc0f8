'use strict';
// The second run of the first-run journey, over the same home folder: the settings are back.

// The ocean theme's background, as the stylesheet gives it.
const OCEAN_BACKGROUND = [0x0a, 0x1f, 0x2e];

journey('first-run-restart', async () => {
  // What the window drew first, before the page could paint: the chosen theme's background,
  // not the toolkit's blank nor the default theme.
  const first = await __lumaroTest('firstFrame');
  check('the first frame wears the chosen theme', first.rgb.every((v, i) => Math.abs(v - OCEAN_BACKGROUND[i]) <= 2),
        JSON.stringify(first.rgb));
  checkEqual('the page came with the theme in its markup', window.__lumaroFirstBodyTheme, 'ocean');
  await waitForGrid('the demo cards after a restart', (c) => c.length === 10);
  checkEqual('the theme survived the restart', document.body.getAttribute('data-theme'), 'ocean');
  checkEqual('the theme button names it', textOfEl('#theme-btn'), 'Ocean ▾');
  checkEqual('the language survived the restart', [document.documentElement.getAttribute('dir'),
                                                   textOfEl('#lang-btn')], ['ltr', 'English ▾']);
  checkEqual('the catalogue starts on page 1 again', textOfEl('#page-indicator'), 'Page 1 of 3');
  checkEqual('the connections per download survived the restart', textOfEl('#connections-btn'), '8 ▾');
});
