'use strict';
// The title detail window: cover, genres, synopsis, metadata, badges, favourite star and the
// download area (film rows per group and quality, or season blocks with an episode chooser).
// Everything a site wrote is put in as text.

const EPISODE_MENU_MAX_HEIGHT = 240;
const EPISODE_MENU_MAX_WIDTH = 340;

// The latest opening: an answer for an earlier title never fills the window.
let detailOpening = 0;
// Floating episode menus on show, each with the button it belongs to.
let episodeMenus = [];

function callIfDefined(name, ...args) {
  const fn = window[name];
  if (typeof fn === 'function') return fn(...args);
  return undefined;
}

function textOf(v) {
  return v == null ? '' : String(v);
}

function el(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

function isDetailOpen() {
  const modal = document.getElementById('movie-detail-modal');
  return !!modal && modal.style.display !== 'none' && modal.style.display !== '';
}

function openDetail(movieId) {
  const opening = ++detailOpening;
  const cached = hasOwn(detailCache, movieId) ? detailCache[movieId] : null;
  if (cached && cached.downloads != null) {
    populateDetailModal(cached);
    return;
  }

  closeEpisodeMenus(true);
  document.getElementById('modal-title').textContent = t('modal_loading');
  document.getElementById('modal-fav-btn').style.display = 'none';
  document.getElementById('modal-description').textContent = '';
  const cover = document.getElementById('modal-cover');
  cover.textContent = '';
  cover.appendChild(el('div', 'spinner'));
  for (const id of ['modal-tags', 'modal-badges', 'modal-downloads']) document.getElementById(id).textContent = '';
  const meta = document.getElementById('modal-meta');
  meta.textContent = '';
  meta.style.display = 'none';
  openMovieModal();

  bridgeDetail(movieId).then(
    (d) => {
      if (!d || !d.id) {
        if (opening === detailOpening) document.getElementById('modal-title').textContent = t('no_results');
        return;
      }
      detailCache[d.id] = d;
      applyCardDetail(d.id, d);
      if (opening === detailOpening && isDetailOpen()) populateDetailModal(d);
    },
    (err) => showToast('Detail error:', errorText(err)),
  );
}

// Genres for the window: the card's own first, then those of the detail not yet among them.
function detailGenres(d) {
  const card = currentMovies.find((m) => m && m.id === d.id && Array.isArray(m.genres) && m.genres.length > 0);
  const fromDetail = Array.isArray(d.genres) ? d.genres : [];
  if (!card) {
    if (fromDetail.length > 0) return fromDetail.slice();
    return d.genre ? [d.genre] : [];
  }
  const genres = card.genres.slice();
  const seen = new Set(genres.map(normFa));
  for (const g of fromDetail) {
    const key = normFa(g);
    if (!seen.has(key)) {
      seen.add(key);
      genres.push(g);
    }
  }
  return genres;
}

function buildMetaBlock(d) {
  const meta = document.getElementById('modal-meta');
  meta.textContent = '';
  const rows = [
    ['duration_label', trText(textOf(d.duration))],
    ['release_label', trDate(textOf(d.release_date))],
    ['publish_label', trDate(textOf(d.publish_date))],
    ['country_label', trText(textOf(d.country))],
    ['age_label', textOf(d.age_rating)],
    ['status_label', trText(textOf(d.status))],
    ['next_ep_label', trText(textOf(d.next_episode))],
    ['network_label', trText(textOf(d.network))],
  ];
  for (const [key, value] of rows) {
    if (!d[metaField(key)] || !value) continue;
    const row = el('div', 'meta-row');
    row.appendChild(el('span', 'meta-label', t(key) + ' :'));
    row.appendChild(document.createTextNode(' '));
    row.appendChild(setOwnText(el('span', 'meta-value'), value));
    meta.appendChild(row);
  }
  const actors = Array.isArray(d.actors) ? d.actors.filter((a) => textOf(a) !== '') : [];
  if (actors.length > 0) {
    const row = el('div', 'meta-row');
    row.appendChild(el('span', 'meta-label', t('actors_label') + ' :'));
    const chips = el('div', 'actor-chips');
    for (const name of actors) chips.appendChild(setOwnText(el('span', 'actor-chip'), textOf(name)));
    row.appendChild(chips);
    meta.appendChild(row);
  }
  meta.style.display = meta.childElementCount > 0 ? '' : 'none';
}

function metaField(labelKey) {
  return {
    duration_label: 'duration', release_label: 'release_date', publish_label: 'publish_date',
    country_label: 'country', age_label: 'age_rating', status_label: 'status',
    next_ep_label: 'next_episode', network_label: 'network',
  }[labelKey];
}

function groupBySeason(eps) {
  const groups = new Map();
  for (const ep of eps || []) {
    const season = Number(ep && ep.season) > 0 ? Number(ep.season) : 1;
    if (!groups.has(season)) groups.set(season, []);
    groups.get(season).push(ep);
  }
  return [...groups.keys()].sort((a, b) => a - b).map((season) => ({ season, episodes: groups.get(season) }));
}

function closeEpisodeMenus(removeAll, except) {
  episodeMenus = episodeMenus.filter((entry) => {
    if (removeAll || !entry.button.isConnected) {
      entry.menu.remove();
      return false;
    }
    if (entry.menu !== except) entry.menu.style.display = 'none';
    return true;
  });
}

function placeEpisodeMenu(button, menu) {
  const r = button.getBoundingClientRect();
  const maxWidth = Math.max(r.width, EPISODE_MENU_MAX_WIDTH);
  menu.style.minWidth = r.width + 'px';
  menu.style.maxWidth = maxWidth + 'px';
  menu.style.maxHeight = 'none';
  menu.style.display = 'block';
  const width = Math.min(Math.max(menu.offsetWidth, r.width), maxWidth);
  const wanted = Math.min(menu.scrollHeight, EPISODE_MENU_MAX_HEIGHT);
  const roomBelow = window.innerHeight - r.bottom - 6;
  const roomAbove = r.top - 6;
  let left = Math.min(r.left, window.innerWidth - 8 - width);
  left = Math.max(8, left);
  menu.style.left = left + 'px';
  if (roomBelow >= wanted + 12 || roomBelow >= roomAbove) {
    const maxHeight = Math.min(EPISODE_MENU_MAX_HEIGHT, roomBelow - 12);
    menu.style.maxHeight = maxHeight + 'px';
    menu.style.top = r.bottom + 6 + 'px';
    menu.dataset.side = 'below';
  } else {
    const maxHeight = Math.min(EPISODE_MENU_MAX_HEIGHT, roomAbove - 12);
    menu.style.maxHeight = maxHeight + 'px';
    menu.style.top = r.top - 6 - Math.min(wanted, maxHeight) + 'px';
    menu.dataset.side = 'above';
  }
}

function makeEpisodeDropdown(eps, onSelect) {
  const list = eps || [];
  let chosen = list[0] || null;
  const wrap = el('div', 'ep-dropdown');
  const button = el('button', 'ep-btn ghost');
  button.type = 'button';
  const caption = setOwnText(el('span', 'ep-btn-text'), chosen ? textOf(chosen.label) : '');
  button.appendChild(caption);
  button.appendChild(el('span', 'caret', '▾'));
  wrap.appendChild(button);

  const menu = el('div', 'ep-menu custom-scroll');
  menu.style.display = 'none';
  for (const ep of list) {
    const item = setOwnText(el('div', 'ep-item'), textOf(ep.label));
    item.addEventListener('click', (e) => {
      e.stopPropagation();
      chosen = ep;
      caption.textContent = textOf(ep.label);
      menu.style.display = 'none';
      if (typeof onSelect === 'function') onSelect(ep);
    });
    menu.appendChild(item);
  }
  document.body.appendChild(menu);
  episodeMenus.push({ button, menu });

  button.addEventListener('click', (e) => {
    e.stopPropagation();
    const open = menu.style.display !== 'none';
    closeEpisodeMenus(false, null);
    if (!open) placeEpisodeMenu(button, menu);
  });
  return { element: wrap, getSelected: () => chosen };
}

function detailQualityLine(d) {
  const eps = Array.isArray(d.episode_links) ? d.episode_links : [];
  if (eps.length > 0) return eps.length + ' ' + t('showing_episodes');
  const labels = [];
  const downloads = d.downloads || {};
  for (const group of ['dubbed', 'subtitle']) {
    for (const label of Object.keys(downloads[group] || {})) if (!labels.includes(label)) labels.push(label);
  }
  return labels.join(' / ');
}

function setFavBtnState(faved) {
  const button = document.getElementById('modal-fav-btn');
  button.classList.toggle('faved', !!faved);
  button.title = t(faved ? 'fav_remove' : 'fav_add');
}

function wireFavButton(d) {
  const button = document.getElementById('modal-fav-btn');
  button.style.display = '';
  button.disabled = true;
  setFavBtnState(false);
  const stillShown = () => button.dataset.forId === String(d.id);
  button.dataset.forId = String(d.id);
  // The star shows what the favourites hold: asked on opening, and again after a refused change.
  const showStored = () => bridgeFav('check', d.id, '').then(
    (r) => {
      if (!stillShown()) return;
      button.disabled = false;
      setFavBtnState(!!(r && r.favorite));
    },
    () => {
      if (stillShown()) button.disabled = false;
    },
  );
  showStored();
  // A change the native side made turns the star and says so; a refused one says why.
  const change = (action, payload, faved, doneKey) => {
    bridgeFav(action, d.id, payload).then(
      (answer) => {
        if (toldRefusal(answer, 'fav_refused')) {
          showStored();
          return;
        }
        button.disabled = false;
        setFavBtnState(faved);
        showToast(t(doneKey));
        callIfDefined('renderFavoritesList');
      },
      () => {
        button.disabled = false;
      },
    );
  };
  button.onclick = () => {
    button.disabled = true;
    if (button.classList.contains('faved')) {
      change('remove', '', false, 'fav_removed');
    } else {
      const payload = JSON.stringify({
        id: d.id,
        title: textOf(d.title),
        quality: detailQualityLine(d),
        is_series: !!d.is_series,
        cover_uri: textOf(d.image),
      });
      change('add', payload, true, 'fav_added');
    }
  };
}

// The choice is sent and the window closes at once; the native side answers whether the start
// was taken (a start that fails later comes as a notice, see downloads.js).
function startDownload(d, label) {
  bridgeDlAction('start', d.id, label).then(
    (answer) => {
      if (!toldRefusal(answer, 'start_failed')) showToast(t('download_selected') + '...');
    },
    (err) => showFailure(t('start_failed'), errorText(err)),
  );
  closeMovieModal();
  callIfDefined('refreshDownloadsSoon');
}

function watchButton(withText) {
  const button = el('button', 'watch-btn');
  button.type = 'button';
  button.innerHTML = GLYPHS.play; // fixed icon markup of the page
  if (withText) button.appendChild(el('span', '', t('watch_online')));
  else button.title = t('watch_online');
  return button;
}

function buildSeasonBlocks(d, area) {
  for (const group of groupBySeason(d.episode_links)) {
    const block = el('div', 'season-block');
    const heading = el('div', 'season-heading');
    heading.append(isolatedValue('S' + group.season), ' — ' + t('season_label') + ' ' + group.season + '  (' +
      group.episodes.length + ' ' + t('showing_episodes') + ')');
    block.appendChild(heading);
    const row = el('div', 'season-row');
    const chooser = makeEpisodeDropdown(group.episodes);
    row.appendChild(chooser.element);
    const watch = watchButton(true);
    watch.addEventListener('click', () => {
      const ep = chooser.getSelected();
      if (ep) callIfDefined('openPlayer', textOf(d.title) + ' — ' + textOf(ep.label), textOf(ep.url), textOf(d.page_url));
    });
    row.appendChild(watch);
    const download = el('button', 'download-btn', t('download_selected'));
    download.type = 'button';
    download.addEventListener('click', () => {
      const ep = chooser.getSelected();
      if (ep) startDownload(d, textOf(ep.url));
    });
    row.appendChild(download);
    block.appendChild(row);
    area.appendChild(block);
  }
}

function buildFilmRows(d, area) {
  let rows = 0;
  for (const [group, kindKey] of [['dubbed', 'dubbed_label'], ['subtitle', 'subtitle_label']]) {
    const links = d.downloads[group];
    if (!links || typeof links !== 'object') continue;
    for (const label of Object.keys(links)) {
      const caption = label + ' (' + t(kindKey) + ')';
      const row = el('div', 'download-row');
      const download = el('button', 'download-btn');
      download.append(isolatedValue(label), ' (' + t(kindKey) + ')');
      download.type = 'button';
      download.addEventListener('click', () => startDownload(d, caption));
      row.appendChild(download);
      const watch = watchButton(false);
      watch.addEventListener('click', () => {
        callIfDefined('openPlayer', textOf(d.title) + ' — ' + caption, textOf(links[label]), textOf(d.page_url));
      });
      row.appendChild(watch);
      area.appendChild(row);
      rows++;
    }
  }
  if (rows === 0) area.appendChild(el('p', 'muted no-downloads', t('no_downloads')));
}

// Sites write a Persian and an English synopsis into one paragraph: each sentence reads in its
// own direction, so an English one keeps its full stop at its end inside a Persian paragraph.
function fillSynopsis(paragraph, text) {
  paragraph.textContent = '';
  const sentences = text.split(/(?<=[.!?؟])\s+/);
  sentences.forEach((sentence, i) => {
    if (i > 0) paragraph.append(' ');
    paragraph.appendChild(isolatedValue(sentence));
  });
}

function populateDetailModal(d) {
  closeEpisodeMenus(true);
  document.getElementById('modal-title').textContent = textOf(d.title);
  wireFavButton(d);
  fillSynopsis(document.getElementById('modal-description'), d.description ? textOf(d.description) : t('no_description'));

  const cover = document.getElementById('modal-cover');
  cover.textContent = '';
  const image = safeImageUrl(imgProxy(d.image));
  if (image) {
    const img = document.createElement('img');
    img.alt = '';
    img.src = image;
    cover.appendChild(img);
  } else {
    cover.appendChild(el('p', 'muted', t('no_cover')));
  }

  const tags = document.getElementById('modal-tags');
  tags.textContent = '';
  tags.appendChild(buildTagStrip(detailGenres(d), true));

  buildMetaBlock(d);

  const badges = document.getElementById('modal-badges');
  badges.textContent = '';
  if (d.has_subtitle) badges.appendChild(el('span', 'detail-badge', t('persian_sub')));
  if (d.has_dubbed) badges.appendChild(el('span', 'detail-badge', t('persian_dubbed')));
  if (!d.has_subtitle && !d.has_dubbed) badges.appendChild(el('span', 'detail-badge', t('no_sub_dubbed')));
  if (d.score) badges.appendChild(setOwnText(el('div', 'detail-score'), textOf(d.score)));

  const area = document.getElementById('modal-downloads');
  area.textContent = '';
  if (Array.isArray(d.episode_links) && d.episode_links.length > 0) buildSeasonBlocks(d, area);
  else if (d.downloads) buildFilmRows(d, area);

  openMovieModal();
}

document.addEventListener('click', () => closeEpisodeMenus(false, null));
// A refilled or closed window takes its choosers with it: their floating menus go too.
new MutationObserver(() => {
  if (!episodeMenus.some((entry) => !entry.button.isConnected)) return;
  episodeMenus = episodeMenus.filter((entry) => {
    if (entry.button.isConnected) return true;
    entry.menu.remove();
    return false;
  });
}).observe(document.documentElement, { childList: true, subtree: true });
