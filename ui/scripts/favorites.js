'use strict';
// The favourites drawer, and the two top-bar buttons that open it or the downloads drawer: the
// drawers exclude each other. The list is asked afresh from the native side on every rendering.

function favCoverImage(uri) {
  // The native side sends the saved picture as a data address; only a safe address is shown.
  const src = safeImageUrl(uri);
  if (src) {
    const img = document.createElement('img');
    img.className = 'dl-cover';
    img.alt = '';
    img.src = src;
    return img;
  }
  const ph = document.createElement('div');
  ph.className = 'dl-cover-ph';
  ph.innerHTML = GLYPHS.film; // fixed icon markup of the page
  return ph;
}

// "Film • 1080p / 720p": the page's word, then the qualities as the site wrote them.
function fillFavKindLine(line, fav) {
  const quality = fav.quality == null ? '' : String(fav.quality);
  line.textContent = t(fav.is_series === true ? 'series_badge' : 'movie_badge');
  if (quality) line.append(' • ', isolatedValue(quality));
}

function removeFavorite(fav) {
  const title = fav.title == null ? '' : String(fav.title);
  bridgeFav('remove', fav.id, '').then((answer) => {
    renderFavoritesList();
    if (toldRefusal(answer, 'fav_refused')) return;
    const modal = document.getElementById('movie-detail-modal');
    const modalTitle = document.getElementById('modal-title');
    if (modal && modal.style.display === 'flex' && modalTitle && modalTitle.textContent === title) setFavBtnState(false);
  }, () => {});
}

function buildFavoriteCard(fav) {
  const card = document.createElement('div');
  card.className = 'download-item fav-item';
  card.appendChild(favCoverImage(fav.cover_uri));

  const body = document.createElement('div');
  body.className = 'dl-body';
  const titleRow = document.createElement('div');
  titleRow.className = 'dl-title-row';
  const title = document.createElement('b');
  title.className = 'dl-title';
  setOwnText(title, fav.title == null ? '' : String(fav.title));
  titleRow.appendChild(title);
  body.appendChild(titleRow);

  const kind = document.createElement('div');
  kind.className = 'dl-kind';
  fillFavKindLine(kind, fav);
  body.appendChild(kind);

  const actions = document.createElement('div');
  actions.className = 'dl-actions';
  const open = document.createElement('button');
  open.type = 'button';
  open.className = 'ghost';
  open.textContent = t('open_btn');
  open.addEventListener('click', () => {
    document.getElementById('favorites-drawer').classList.remove('open');
    openDetail(fav.id);
  });
  const remove = document.createElement('button');
  remove.type = 'button';
  remove.className = 'ghost';
  remove.textContent = t('delete_btn');
  remove.addEventListener('click', () => removeFavorite(fav));
  actions.appendChild(open);
  actions.appendChild(remove);
  body.appendChild(actions);
  card.appendChild(body);
  return card;
}

function renderFavoritesList() {
  return bridgeFav('list', '', '').then((answer) => {
    if (answer != null && !Array.isArray(answer)) return; // malformed: keep what is shown
    const favorites = (answer || []).filter((fav) => fav && typeof fav === 'object');
    const list = document.getElementById('favorites-list');
    list.textContent = '';
    if (favorites.length === 0) {
      const empty = document.createElement('p');
      empty.className = 'drawer-empty';
      empty.textContent = t('no_favorites');
      list.appendChild(empty);
      return;
    }
    for (const fav of favorites) list.appendChild(buildFavoriteCard(fav));
  }, () => {});
}

(function setUpDrawerToggles() {
  const favorites = document.getElementById('favorites-drawer');
  const downloads = document.getElementById('downloads-drawer');
  document.getElementById('favorites-toggle').addEventListener('click', () => {
    downloads.classList.remove('open');
    if (favorites.classList.toggle('open')) renderFavoritesList();
  });
  document.getElementById('downloads-toggle').addEventListener('click', () => {
    favorites.classList.remove('open');
    if (downloads.classList.toggle('open')) refreshDownloads();
  });
})();
