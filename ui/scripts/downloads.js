'use strict';
// The downloads drawer: the merged list of running and finished downloads, polled while the
// drawer is open. A poll that changes only progress rewrites bar widths and info lines in place,
// so the bars move smoothly; any other change redraws the list.

const DL_POLL_MS = 500;
const DL_REFRESH_SOON_MS = 700;
const DL_PIN_REFRESH_MS = 150;

let dlPollTimer = null;

function dlText(v) {
  return v == null ? '' : String(v);
}

function dlPercent(item) {
  const p = Number(item.progress);
  return (Number.isFinite(p) ? p : 0).toFixed(1);
}

function dlInfoText(item) {
  return dlText(item.infoStr) + ' (' + dlPercent(item) + '%)';
}

function dlPinnedWord(item) {
  return item.pinned ? 'true' : 'false';
}

// Covers are pictures the native side embedded; any other address is not shown.
function dlCoverUri(u) {
  const uri = dlText(u).trim();
  return /^data:image\//i.test(uri) ? uri : '';
}

// Notices the native side sends on its own, such as a start refused because the file is
// already downloaded. The title is site text: shown as text, never as markup.
window.__notice = function (payload) {
  let notice = null;
  try {
    notice = JSON.parse(payload);
  } catch (e) {
    return;
  }
  if (notice && notice.kind === 'already_downloaded') {
    showToast(t('already_downloaded') + ':', dlText(notice.title));
    refreshDownloadsSoon();
  }
};

function fetchAndRenderDownloads() {
  return bridgeDownloads().then(
    (items) => {
      if (items == null || Array.isArray(items)) renderDownloadList(items);
    },
    () => {},
  );
}

function refreshDownloads() {
  return fetchAndRenderDownloads();
}

function refreshDownloadsSoon() {
  setTimeout(refreshDownloads, DL_REFRESH_SOON_MS);
}

function startDlPolling() {
  if (dlPollTimer !== null) return;
  dlPollTimer = setInterval(() => {
    const drawer = document.getElementById('downloads-drawer');
    if (drawer && drawer.classList.contains('open')) fetchAndRenderDownloads();
  }, DL_POLL_MS);
}

function sendDlAction(action, id, refreshAfter) {
  bridgeDlAction(action, id, '').catch(() => {});
  if (refreshAfter) refreshDownloadsSoon();
}

// Rewrites bars and info lines when the rows are the same rows in the same states.
// Returns false when the list must be drawn again.
function updateDownloadsInPlace(list, items) {
  const rows = new Map();
  for (const child of list.children) rows.set(child.id, child);
  if (list.children.length !== items.length) return false;
  if (!items.every((item) => rows.has('dl-' + dlText(item.id)))) return false;
  let changed = false;
  for (const item of items) {
    const row = rows.get('dl-' + dlText(item.id));
    if (row.getAttribute('data-status') !== dlText(item.status) || row.getAttribute('data-pinned') !== dlPinnedWord(item)) {
      changed = true;
      continue;
    }
    const bar = row.querySelector('.progress-bar');
    const info = row.querySelector('.dl-info');
    if (bar) bar.style.width = dlPercent(item) + '%';
    if (info) info.textContent = dlInfoText(item);
  }
  return !changed;
}

function dlButton(label, className, onClick) {
  const button = document.createElement('button');
  button.type = 'button';
  if (className) button.className = className;
  button.textContent = label;
  button.addEventListener('click', onClick);
  return button;
}

function buildDownloadRow(item) {
  const id = dlText(item.id);
  const status = dlText(item.status);
  const row = document.createElement('div');
  row.className = 'download-item' + (item.pinned ? ' pinned-item' : '');
  row.id = 'dl-' + id;
  row.setAttribute('data-status', status);
  row.setAttribute('data-pinned', dlPinnedWord(item));

  const cover = dlCoverUri(item.cover);
  if (cover) {
    const img = document.createElement('img');
    img.className = 'dl-cover';
    img.alt = '';
    img.src = cover;
    row.appendChild(img);
  } else {
    const ph = document.createElement('div');
    ph.className = 'dl-cover-ph';
    ph.innerHTML = GLYPHS.film; // fixed icon markup of the page
    row.appendChild(ph);
  }

  const body = document.createElement('div');
  body.className = 'dl-body';
  const titleRow = document.createElement('div');
  titleRow.className = 'dl-title-row';
  const title = document.createElement('b');
  title.className = 'dl-title';
  setOwnText(title, dlText(item.title));
  titleRow.appendChild(title);
  if (status === 'completed' && !item.is_active) {
    const pinned = !!item.pinned;
    const pin = document.createElement('button');
    pin.type = 'button';
    pin.className = 'pin-btn' + (pinned ? ' pinned' : '');
    pin.title = t(pinned ? 'unpin_btn' : 'pin_btn');
    pin.innerHTML = pinned ? GLYPHS.pinFilled : GLYPHS.pin; // fixed icon markup of the page
    pin.addEventListener('click', (e) => {
      e.stopPropagation();
      bridgeDlAction(pinned ? 'unpin' : 'pin', id, '').catch(() => {});
      setTimeout(refreshDownloads, DL_PIN_REFRESH_MS);
    });
    titleRow.appendChild(pin);
  }
  body.appendChild(titleRow);

  const actions = document.createElement('div');
  actions.className = 'dl-actions';
  if (status === 'downloading') {
    const track = document.createElement('div');
    track.className = 'progress-wrap';
    const bar = document.createElement('div');
    bar.className = 'progress-bar';
    bar.style.width = dlPercent(item) + '%';
    track.appendChild(bar);
    actions.appendChild(track);
    const info = document.createElement('div');
    info.className = 'dl-info';
    setOwnText(info, dlInfoText(item));
    actions.appendChild(info);
    actions.appendChild(dlButton(t('cancel_btn'), 'danger', () => sendDlAction('cancel', id, true)));
  } else if (status === 'completed') {
    actions.appendChild(dlButton(t('open_btn'), 'ghost', () => sendDlAction('open', id, false)));
    actions.appendChild(dlButton(t('delete_btn'), 'ghost', () => sendDlAction('delete', id, true)));
  } else if (status === 'failed') {
    actions.appendChild(dlButton(t('retry_btn'), '', () => sendDlAction('retry', id, true)));
    actions.appendChild(dlButton(t('delete_btn'), 'ghost', () => sendDlAction('delete', id, true)));
  }
  body.appendChild(actions);
  row.appendChild(body);
  return row;
}

function renderDownloadList(items) {
  const list = document.getElementById('download-list');
  if (!list) return;
  const rows = (Array.isArray(items) ? items : []).filter((item) => item && typeof item === 'object');
  // Rows drawn in another language are drawn again: their buttons carry its words.
  if (list.dataset.lang === LANG && updateDownloadsInPlace(list, rows)) return;
  list.textContent = '';
  for (const item of rows) list.appendChild(buildDownloadRow(item));
  list.dataset.lang = LANG;
}
