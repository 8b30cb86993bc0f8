'use strict';
// Favourites, after a restart: the film is still in the drawer, its cover now the offline
// picture; removing it empties the drawer, the file and the star.

journey('favourites-restart', async () => {
  await waitForGrid('the demo cards', (c) => c.length === 10);
  await clickSelector('#favorites-toggle');
  const card = await waitFor('the favourite after a restart', () => $('#favorites-list .fav-item'));
  checkEqual('the favourite survived the restart', textOfEl(card.querySelector('.dl-title')),
             'The Paper Orchard (2022)');
  const img = await waitFor('its cover', () => {
    const cover = card.querySelector('img.dl-cover');
    return cover && cover.complete && cover.naturalWidth > 0 ? cover : null;
  });
  check('the cover is the offline picture', img.src.startsWith('data:image/'), img.src.slice(0, 40));
  await screenshot('favourites-drawer');

  const remove = [...card.querySelectorAll('.dl-actions button')].find((b) => b.textContent === 'Delete');
  await clickOn(remove, 'the Delete button of the favourite');
  await waitFor('the drawer to empty', () => !$('#favorites-list .fav-item') && $('#favorites-list .drawer-empty'));
  checkEqual('the drawer says there are none', textOfEl('#favorites-list .drawer-empty'), t('no_favorites'));
  checkEqual('the favourites file is empty', await homeJSON('.lumaro_favorites.json'), []);

  await clickSelector('#favorites-close');
  await waitFor('the drawer to close', async () => {
    const before = $('#favorites-drawer').getBoundingClientRect().left;
    await sleep(120);
    return !$('#favorites-drawer').classList.contains('open') &&
      $('#favorites-drawer').getBoundingClientRect().left === before;
  });
  await openCard('103');
  const star = $('#modal-fav-btn');
  await waitFor('the star to be ready', () => visible(star) && !star.disabled);
  check('the star is off again', !star.classList.contains('faved'));
});
