'use strict';
// First run on an empty home folder: the demo catalogue's grid, hero and pages; the page in
// Persian, right to left, and back in English; a theme chosen. The second run
// (journey_first_run_restart.js) finds the settings again.

journey('first-run', async () => {
  const cards = await waitForGrid('the first page of demo cards', (c) => c.length === 10);
  checkEqual('the first page shows ten cards, films then series',
             cards.map((c) => c.getAttribute('data-id')).slice(0, 6),
             ['101', '102', '103', '104', '105', 'series__harbour-lights']);
  checkEqual('a card shows the title as the site wrote it', textOfEl(cards[0].querySelector('.card-title')),
             'Quiet Harbour (2023)');
  checkEqual('a card shows its score', textOfEl(cards[0].querySelector('.card-score')), 'IMDB: 7.8');
  checkEqual('film and series badges', [textOfEl(cards[0].querySelector('.card-type-badge')),
                                        textOfEl(cards[5].querySelector('.card-type-badge'))], ['Movie', 'Series']);
  await waitFor('every cover to load', () => cards.every((c) => {
    const img = c.querySelector('img');
    return img && img.complete && img.naturalWidth > 0;
  }));
  check('every cover comes from the demo site',
        cards.every((c) => /^http:\/\/127\.0\.0\.1:\d+\/wp-content\/uploads\/[a-z0-9-]+\.png$/.test(c.querySelector('img').src)));

  // The hero features the best-rated title of the page.
  await waitFor('the hero', () => textOfEl('#hero-title') !== 'Featured Movie');
  checkEqual('the hero shows the best-rated title of the page', textOfEl('#hero-title'),
             'The Paper Orchard (2022)');
  check('the hero shows its cover', /url\("http:\/\/127\.0\.0\.1:\d+\//.test($('#hero-bg').style.backgroundImage),
        $('#hero-bg').style.backgroundImage);

  checkEqual('the page indicator', textOfEl('#page-indicator'), 'Page 1 of 3');
  checkEqual('the page buttons', $$('#pagination .page-btn').map((b) => b.textContent), ['1', '2', '3', '›', '»']);
  checkEqual('the current page is marked', textOfEl('#pagination .page-btn.current'), '1');
  await screenshot('catalogue-grid');

  await clickText('#pagination .page-btn', '2', true);
  const second = await waitForGrid('page 2', (c) => c[0].getAttribute('data-id') !== '101');
  checkEqual('page 2 is shown', textOfEl('#page-indicator'), 'Page 2 of 3');
  checkEqual('page 2 starts with the sixth film', second[0].getAttribute('data-id'), '106');
  checkEqual('page 2 is marked', textOfEl('#pagination .page-btn.current'), '2');

  // Persian: the whole page turns right to left.
  await openSettings();
  await clickSelector('#lang-btn');
  await clickText('#lang-menu .menu-item', 'Persian');
  await waitFor('right-to-left', () => document.documentElement.getAttribute('dir') === 'rtl');
  checkEqual('the page is Persian', document.documentElement.getAttribute('lang'), 'fa');
  checkEqual('the settings title is Persian', textOfEl('#settings-title-text'), t('settings_title'));
  check('the settings title is not English', textOfEl('#settings-title-text') !== 'Settings');
  checkEqual('the connections label is Persian', textOfEl('#connections-label-text'),
             'تعداد اتصال برای هر دانلود:');
  checkEqual('the connections start at their default', textOfEl('#connections-btn'), '4 ▾');
  await screenshot('persian-settings');
  await closeSettings();
  checkEqual('the search button reads in Persian', textOfEl('#search-btn'), 'جستجو');
  await waitFor('the cards in Persian', () => textOfEl('#movie-grid .movie-card .card-type-badge') === 'فیلم');
  const box = $('#search-input').getBoundingClientRect();
  const brand = $('.brand').getBoundingClientRect();
  check('the brand sits on the right in right-to-left', brand.left > box.left, JSON.stringify([brand, box]));
  await screenshot('persian-rtl');
  await waitFor('the language in the settings file',
                async () => ((await homeJSON('.lumaro_config.json')) || {}).language === 'fa');

  // And back to English, with a theme of its own.
  await openSettings();
  await clickSelector('#lang-btn');
  await clickText('#lang-menu .menu-item', 'English', true);
  await waitFor('left-to-right', () => document.documentElement.getAttribute('dir') === 'ltr');
  checkEqual('the settings title is English again', textOfEl('#settings-title-text'), 'Settings');
  await clickSelector('#theme-btn');
  await clickText('#theme-menu .menu-item', 'Ocean', true);
  await waitFor('the ocean theme', () => document.body.getAttribute('data-theme') === 'ocean');
  // Eight connections per download, chosen from the menu.
  await clickSelector('#connections-btn');
  await clickText('#connections-menu .menu-item', '8', true);
  checkEqual('the connections button names the choice', textOfEl('#connections-btn'), '8 ▾');
  check('the connections menu closed', !visible($('#connections-menu')));
  await screenshot('settings');
  await closeSettings();
  checkEqual('the search button reads in English', textOfEl('#search-btn'), 'Search');
  const saved = await waitFor('the settings file', async () => {
    const config = await homeJSON('.lumaro_config.json');
    return config && config.language === 'en' && config.theme === 'ocean' &&
      config.connections_per_download === 8 ? config : null;
  });
  checkEqual('the settings file holds the choices',
             [saved.language, saved.theme, saved.connections_per_download], ['en', 'ocean', 8]);
});
