'use strict';
// Favourites, first run: a film is added with the star of its detail window and shows in the
// drawer. The second run (journey_favourites_restart.js) finds it with its offline cover.

journey('favourites', async () => {
  await waitForGrid('the demo cards', (c) => c.length === 10);
  checkEqual('the detail window opens on the film', await openCard('103'), 'The Paper Orchard (2022)');
  const star = $('#modal-fav-btn');
  await waitFor('the star to be ready', () => visible(star) && !star.disabled);
  check('the film is not a favourite yet', !star.classList.contains('faved'));
  await clickOn(star, 'the star');
  await waitFor('the star to light up', () => star.classList.contains('faved') && !star.disabled);
  checkEqual('the star offers removal', star.title, 'Remove from favorites');
  const saved = await waitFor('the favourites file', async () => {
    const list = await homeJSON('.lumaro_favorites.json');
    return list && list.length === 1 ? list : null;
  });
  checkEqual('the favourites file holds the film', [saved[0].id, saved[0].title, saved[0].is_series],
             ['103', 'The Paper Orchard (2022)', false]);

  await clickSelector('#modal-close');
  await clickSelector('#favorites-toggle');
  const card = await waitFor('the favourite in the drawer', () => $('#favorites-list .fav-item'));
  checkEqual('the drawer shows the title', textOfEl(card.querySelector('.dl-title')), 'The Paper Orchard (2022)');
  check('the drawer shows the kind and qualities', textOfEl(card.querySelector('.dl-kind')).startsWith('Movie • '),
        textOfEl(card.querySelector('.dl-kind')));
  // The cover is fetched in the background and kept offline for the next run.
  const withCover = await waitFor('the offline cover in the favourites file', async () => {
    const list = await homeJSON('.lumaro_favorites.json');
    return list && list[0] && list[0].cover ? list[0] : null;
  });
  const covers = (await homeFiles('.lumaro_covers')).map((f) => f.path);
  check('the offline cover is a file of the covers folder', covers.some((p) => withCover.cover.endsWith(p)),
        JSON.stringify([withCover.cover, covers]));
});
