'use strict';
// The browsing side of the page: card grid with genre tags, search box, pagination, featured
// title and the background fetching of details for cards that arrived without score or genres.
// Everything a site wrote reaches the page as text: cards are built from elements, never from markup.

const CARD_BATCH_SIZE = 8;
const CARD_BATCH_PAUSE_MS = 40;
const PREFETCH_PAUSE_MS = 120;
const SEARCH_DEBOUNCE_MS = 450;

let fetchQueue = [];
let fetchCancelled = false;
let searchTimer = null;
// Each list on show starts its own prefetch chain; an answer of an older chain does not go on.
let prefetchGeneration = 0;
// Each render replaces the one before it; batches of an older render stop.
let renderGeneration = 0;

function escapeHtml(s) {
  return String(s == null ? '' : s)
    .replace(/&/g, '&amp;')
    .replace(/</g, '&lt;')
    .replace(/>/g, '&gt;')
    .replace(/"/g, '&quot;');
}

// Cover addresses come from the sites: only web addresses and embedded pictures are used.
function safeImageUrl(u) {
  const url = String(u == null ? '' : u).trim();
  return /^(https?:\/\/|data:image\/)/i.test(url) ? url : '';
}

// A CSS url() value for an address; quotes, backslashes and line breaks cannot end the string.
function cssUrl(u) {
  return 'url("' + String(u).replace(/[\\"]/g, '\\$&').replace(/[\n\r\f]/g, ' ') + '")';
}

function scoreColor(score) {
  return String(score).includes('%') ? '#47d18c' : '#f5c518';
}

// ---- Tag strips ----

// One drag at a time: the strip being dragged, where it started, and whether it moved.
let tagDrag = null;

function attachTagScroll(strip) {
  if (!strip || strip.dataset.scrollReady) return;
  strip.dataset.scrollReady = '1';
  strip.addEventListener('wheel', (e) => {
    if (e.deltaY === 0) return;
    strip.scrollLeft += e.deltaY;
    e.preventDefault();
    e.stopPropagation();
  }, { passive: false });
  strip.addEventListener('mousedown', (e) => {
    if (e.button !== 0) return;
    e.preventDefault();
    strip.classList.add('dragging');
    strip.dataset.swallowClick = '';
    tagDrag = { strip, startX: e.clientX, startScroll: strip.scrollLeft, moved: false };
  });
  // The click that ends a drag must not reach the card under the strip.
  strip.addEventListener('click', (e) => {
    if (strip.dataset.swallowClick) {
      strip.dataset.swallowClick = '';
      e.stopPropagation();
      e.preventDefault();
    }
  });
}

document.addEventListener('mousemove', (e) => {
  if (!tagDrag) return;
  const dx = e.clientX - tagDrag.startX;
  if (Math.abs(dx) > 3) tagDrag.moved = true;
  tagDrag.strip.scrollLeft = tagDrag.startScroll - dx;
});

document.addEventListener('mouseup', () => {
  if (!tagDrag) return;
  tagDrag.strip.classList.remove('dragging');
  if (tagDrag.moved) tagDrag.strip.dataset.swallowClick = '1';
  tagDrag = null;
});

function makeChip(name) {
  const chip = document.createElement('span');
  chip.className = 'tag-chip';
  setOwnText(chip, trGenre(String(name)));
  return chip;
}

function buildTagStrip(genres, large) {
  const strip = document.createElement('div');
  strip.className = large ? 'tag-strip lg' : 'tag-strip';
  for (const g of genres || []) strip.appendChild(makeChip(g));
  attachTagScroll(strip);
  return strip;
}

// ---- Cards ----

function setScoreLine(line, score) {
  setOwnText(line, String(score));
  line.style.color = scoreColor(score);
}

function buildCard(movie) {
  const card = document.createElement('div');
  card.className = 'movie-card';
  card.setAttribute('data-id', String(movie.id == null ? '' : movie.id));

  const image = safeImageUrl(imgProxy(movie.image));
  if (image) {
    const img = document.createElement('img');
    img.loading = 'lazy';
    img.decoding = 'async';
    img.alt = '';
    img.src = image;
    card.appendChild(img);
  } else {
    const blank = document.createElement('div');
    blank.className = 'card-no-img';
    card.appendChild(blank);
  }

  const strip = buildTagStrip(Array.isArray(movie.genres) ? movie.genres : [], false);
  strip.classList.add('card-tags');
  card.appendChild(strip);

  const info = document.createElement('div');
  info.className = 'card-info';
  const badge = document.createElement('span');
  badge.className = 'card-type-badge ' + (movie.is_series ? 'series-badge' : 'movie-badge');
  badge.textContent = t(movie.is_series ? 'series_badge' : 'movie_badge');
  info.appendChild(badge);
  const title = document.createElement('div');
  title.className = 'card-title';
  setOwnText(title, String(movie.title == null ? '' : movie.title));
  title.title = title.textContent;
  info.appendChild(title);
  if (movie.score) {
    const score = document.createElement('div');
    score.className = 'card-score';
    setScoreLine(score, movie.score);
    info.appendChild(score);
  }
  card.appendChild(info);

  const id = movie.id;
  card.addEventListener('click', () => openDetail(id));
  return card;
}

// `emptyKey` names the text shown when there are no cards: nothing found, or no site reached.
function renderMovies(movies, onComplete, emptyKey = 'no_results') {
  const grid = document.getElementById('movie-grid');
  const generation = ++renderGeneration;
  grid.textContent = '';
  const done = () => {
    if (typeof onComplete === 'function') onComplete();
  };
  if (!movies || movies.length === 0) {
    const empty = document.createElement('p');
    empty.className = 'no-results';
    empty.dataset.key = emptyKey;
    empty.textContent = t(emptyKey);
    grid.appendChild(empty);
    done();
    return;
  }
  let next = 0;
  const addBatch = () => {
    if (generation !== renderGeneration) return; // a newer list took the grid
    const batch = document.createDocumentFragment();
    const end = Math.min(next + CARD_BATCH_SIZE, movies.length);
    for (; next < end; next++) batch.appendChild(buildCard(movies[next]));
    grid.appendChild(batch);
    if (next < movies.length) setTimeout(addBatch, CARD_BATCH_PAUSE_MS);
    else done();
  };
  addBatch();
}

function findCard(id) {
  for (const card of document.querySelectorAll('#movie-grid .movie-card')) {
    if (card.getAttribute('data-id') === String(id)) return card;
  }
  return null;
}

function applyCardDetail(id, d) {
  const card = findCard(id);
  if (!card || !d) return;
  if (d.score) {
    const info = card.querySelector('.card-info');
    let line = card.querySelector('.card-score');
    if (!line) {
      line = document.createElement('div');
      line.className = 'card-score';
      info.appendChild(line);
    }
    setScoreLine(line, d.score);
  }
  const strip = card.querySelector('.card-tags');
  if (Array.isArray(d.genres) && d.genres.length > 0 && strip && !strip.querySelector('.tag-chip')) {
    for (const g of d.genres) strip.appendChild(makeChip(g));
  }
}

// ---- Prefetch of card details ----

function processNextFetch() {
  const generation = prefetchGeneration;
  while (!fetchCancelled && fetchQueue.length > 0) {
    const id = fetchQueue.shift();
    if (hasOwn(detailCache, id)) {
      applyCardDetail(id, detailCache[id]);
      continue;
    }
    const goOn = () => {
      if (generation !== prefetchGeneration) return; // a newer list has its own chain
      setTimeout(() => {
        if (generation === prefetchGeneration) processNextFetch();
      }, PREFETCH_PAUSE_MS);
    };
    bridgeDetail(id).then((d) => {
      if (d && d.id) {
        detailCache[d.id] = d;
        applyCardDetail(d.id, d);
      }
      goOn();
    }, goOn);
    return;
  }
}

// ---- Lists ----

// Ends the prefetch chain of the list on show; answers already on their way are still kept.
function stopPrefetch() {
  fetchCancelled = true;
  fetchQueue = [];
  return ++prefetchGeneration;
}

// Queues, in card order, every card that lacks a score or genres, and starts fetching.
function startPrefetch(list, generation) {
  if (generation !== prefetchGeneration) return;
  fetchCancelled = false;
  for (const m of list) {
    if (!m.score || !Array.isArray(m.genres) || m.genres.length === 0) fetchQueue.push(m.id);
  }
  processNextFetch();
}

// The answer of a browse or search: its cards, or why there are none.
function showListing(answer, page, totalPages) {
  const result = answer || {};
  const emptyKey = result.error === 'unreachable' ? 'site_unreachable' : 'no_results';
  displayMovies(result.movies, page, totalPages, emptyKey);
}

function displayMovies(movies, page, totalPages, emptyKey) {
  const list = Array.isArray(movies) ? movies : [];
  currentMovies = list;
  currentPage = page;

  const generation = stopPrefetch();
  renderMovies(list, () => startPrefetch(list, generation), emptyKey);
  renderPagination(page, totalPages);

  let best = null;
  for (const m of list) {
    if (!safeImageUrl(imgProxy(m.image))) continue;
    if (!best || (Number(m.score_value) || 0) > (Number(best.score_value) || 0)) best = m;
  }
  if (best) setHero(best);
}

// Draws the cards on show again (after a language change) with what their details said.
function rerenderCards() {
  const list = currentMovies;
  const generation = stopPrefetch();
  renderMovies(list, () => {
    for (const card of document.querySelectorAll('#movie-grid .movie-card')) {
      const id = card.getAttribute('data-id');
      if (hasOwn(detailCache, id)) applyCardDetail(id, detailCache[id]);
    }
    startPrefetch(list, generation);
  });
}

function loadMovies(page) {
  currentPage = page;
  bridgeBrowse(page, currentGenre).then(
    (r) => {
      // An answer without page numbers (the native side answered "null") stays on the page asked for.
      const result = r || {};
      showListing(result, Number(result.page) || page, Number(result.total_pages) || 1);
    },
    (err) => showToast('Load error:', errorText(err)),
  );
}

function doSearch(q) {
  bridgeSearch(q, currentGenre).then(
    (r) => showListing(r, 1, 1),
    (err) => showToast('Search error:', errorText(err)),
  );
}

// The title the hero shows: a click opens it.
let heroMovieId = null;

function setHero(movie) {
  const bg = document.getElementById('hero-bg');
  const image = safeImageUrl(imgProxy(movie.image));
  bg.style.backgroundImage = image ? cssUrl(image) : '';
  document.getElementById('hero-title').textContent = String(movie.title == null ? '' : movie.title);
  document.getElementById('hero-desc').textContent = t('hero_desc');
  const score = document.getElementById('hero-score');
  score.textContent = movie.score ? String(movie.score) : '';
  heroMovieId = movie.id;
}

function renderPagination(page, total) {
  document.getElementById('page-indicator').textContent = 'Page ' + page + ' of ' + total;
  const bar = document.getElementById('pagination');
  bar.textContent = '';
  if (!(total > 1)) return;
  const add = (text, target, current) => {
    const button = document.createElement('button');
    button.type = 'button';
    button.className = current ? 'page-btn current' : 'page-btn';
    button.textContent = text;
    button.addEventListener('click', () => loadMovies(target));
    bar.appendChild(button);
  };
  if (page > 1) {
    add('«', 1);
    add('‹', page - 1);
  }
  for (let n = Math.max(1, page - 4); n <= Math.min(total, page + 4); n++) add(String(n), n, n === page);
  if (page < total) {
    add('›', page + 1);
    add('»', total);
  }
}

// ---- Search box and its context menu ----

function searchInput() {
  return document.getElementById('search-input');
}

function onSearchInput() {
  const text = searchInput().value.trim();
  clearTimeout(searchTimer);
  searchTimer = null;
  const clear = document.getElementById('clear-search');
  if (text) {
    clear.style.display = '';
    searchTimer = setTimeout(() => {
      searchTimer = null;
      doSearch(text);
    }, SEARCH_DEBOUNCE_MS);
  } else {
    clear.style.display = 'none';
    loadMovies(currentPage);
  }
}

function hideSearchMenu() {
  document.getElementById('search-context-menu').style.display = 'none';
}

window.contextCopy = function () {
  const box = searchInput();
  const selected = box.value.substring(box.selectionStart || 0, box.selectionEnd || 0);
  hideSearchMenu();
  if (selected && navigator.clipboard) navigator.clipboard.writeText(selected).catch(() => {});
};

window.contextPaste = function () {
  const box = searchInput();
  hideSearchMenu();
  if (!navigator.clipboard) return;
  const start = box.selectionStart == null ? box.value.length : box.selectionStart;
  const end = box.selectionEnd == null ? start : box.selectionEnd;
  navigator.clipboard.readText().then((text) => {
    box.value = box.value.slice(0, start) + text + box.value.slice(end);
    const caret = start + text.length;
    box.setSelectionRange(caret, caret);
    box.dispatchEvent(new Event('input', { bubbles: true }));
  }, () => {});
};

(function setUpCatalogue() {
  const box = searchInput();
  box.addEventListener('input', onSearchInput);
  document.getElementById('clear-search').addEventListener('click', () => {
    box.value = '';
    clearTimeout(searchTimer);
    searchTimer = null;
    document.getElementById('clear-search').style.display = 'none';
    loadMovies(currentPage);
  });
  document.getElementById('search-btn').addEventListener('click', () => {
    const text = box.value.trim();
    if (text) doSearch(text);
  });
  box.addEventListener('contextmenu', (e) => {
    e.preventDefault();
    e.stopPropagation();
    const menu = document.getElementById('search-context-menu');
    menu.style.left = e.clientX + 'px';
    menu.style.top = e.clientY + 'px';
    menu.style.display = 'block';
  });
  document.getElementById('ctx-copy').addEventListener('click', () => window.contextCopy());
  document.getElementById('ctx-paste').addEventListener('click', () => window.contextPaste());
  document.getElementById('hero').addEventListener('click', () => {
    if (heroMovieId != null) openDetail(heroMovieId);
  });
})();
