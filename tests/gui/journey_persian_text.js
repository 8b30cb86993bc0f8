'use strict';
// The Persian page in the real window: a long Latin card title keeps its start and loses its
// end (checked on the pixels the window drew against the same title drawn left to right),
// dates and lengths of the detail window and the drive path keep their reading order, and the
// close caption button fills red under the pointer.

// Bright pixels: the glyphs of light text on the dark card.
function inkMask(region) {
  const mask = [];
  for (let i = 0; i < region.rgb.length; i += 3) {
    mask.push(0.299 * region.rgb[i] + 0.587 * region.rgb[i + 1] + 0.114 * region.rgb[i + 2] > 140);
  }
  return mask;
}

// The share of inked pixels that differ between two drawings of one region.
function inkDifference(a, b) {
  const ma = inkMask(a);
  const mb = inkMask(b);
  let differ = 0;
  let ink = 0;
  for (let i = 0; i < ma.length; i++) {
    if (ma[i] !== mb[i]) differ++;
    if (ma[i] || mb[i]) ink++;
  }
  return ink === 0 ? 1 : differ / ink;
}

journey('persian-text', async () => {
  await waitForGrid('the first page of demo cards', (c) => c.length === 10);
  await openSettings();
  await clickSelector('#lang-btn');
  await clickText('#lang-menu .menu-item', 'Persian');
  await waitFor('right-to-left', () => document.documentElement.getAttribute('dir') === 'rtl');
  await clickSelector('#drive-btn');
  await waitFor('the drive menu', () => visible($('#drive-menu')));
  const drive = $('#drive-btn bdi');
  check('the drive path reads from left to right', !!drive && drawnDirection(drive) === 'ltr', drive && drive.textContent);
  await screenshot('persian-settings-drives');
  await clickSelector('#drive-btn');
  await closeSettings();

  await waitFor('the cards in Persian', () => textOfEl('#movie-grid .movie-card .card-type-badge') === 'فیلم');
  const title = await waitFor('the Orbit Station Nine card',
                              () => $$('#movie-grid .card-title').find((t) => t.textContent.startsWith('Orbit Station Nine')));
  title.scrollIntoView({ block: 'center' });
  // The pointer away from the cards, so none is lifted.
  const g = await geometry();
  await pointer('move', g.x + 700, g.y + 60);
  check('the title is longer than its card', title.scrollWidth > title.clientWidth, title.scrollWidth + ' ' + title.clientWidth);
  const box = title.getBoundingClientRect();
  const range = document.createRange();
  range.setStart(title.firstChild, 0);
  range.setEnd(title.firstChild, 1);
  const first = range.getBoundingClientRect();
  check('the title\'s first letter is at the start of its line', first.left >= box.left - 0.5 && first.right <= box.right,
        JSON.stringify([first.left, box.left, box.right]));

  const shown = await regionPixels(box);
  title.style.direction = 'ltr';
  title.style.unicodeBidi = 'isolate';
  const leftToRight = await regionPixels(box);
  title.style.direction = 'rtl';
  title.style.unicodeBidi = 'normal';
  const rightToLeft = await regionPixels(box);
  title.style.direction = '';
  title.style.unicodeBidi = '';
  const sameAsLtr = inkDifference(shown, leftToRight);
  const ltrVsRtl = inkDifference(rightToLeft, leftToRight);
  check('the title in the Persian page is drawn as the same title left to right', sameAsLtr < 0.05, sameAsLtr.toFixed(3));
  check('the comparison tells the two directions apart', ltrVsRtl > 0.3, ltrVsRtl.toFixed(3));
  await screenshot('persian-card-titles');

  await openCard(title.closest('.movie-card').getAttribute('data-id'));
  const values = $$('#modal-meta .meta-value').filter((v) => !/[\u0600-\u06FF]/.test(v.textContent) && v.textContent.length > 1);
  check('the detail window shows Latin or number values', values.length > 0, $('#modal-meta').textContent);
  for (const value of values) check('"' + value.textContent + '" reads from left to right', drawnDirection(value) === 'ltr');
  const english = $('#modal-description bdi:last-child');
  check('the English synopsis after the Persian one reads from left to right, its full stop last',
        !!english && /^[A-Z]/.test(english.textContent) && drawnDirection(english) === 'ltr', english && english.textContent);
  await screenshot('persian-detail');
  await clickSelector('#modal-close');

  // The close caption button under the pointer: a red fill, not a rounded pill.
  const close = $('#tb-close').getBoundingClientRect();
  await pointer('move', g.x + close.left + close.width / 2, g.y + close.top + close.height / 2);
  await waitFor('the close button under the pointer', () => $('#tb-close').matches(':hover'));
  const corner = await regionPixels({ left: close.left, top: close.top, right: close.left + 4, bottom: close.top + 4 });
  const red = corner.rgb[0] > 200 && corner.rgb[1] < 60 && corner.rgb[2] < 80;
  check('the close button fills red to its very corner under the pointer', red, JSON.stringify(corner.rgb.slice(0, 3)));
  await screenshot('persian-caption-hover');
});
