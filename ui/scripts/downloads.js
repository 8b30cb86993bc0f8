'use strict';
// The downloads drawer: the merged list of running and finished downloads, polled while the
// drawer is open. Rows are kept by id: a poll that changes only progress rewrites bar widths and
// info lines in place, so the bars move smoothly; a row whose state, title or cover changed is
// drawn again alone, and rows are moved only when the order changed. A long list is drawn in
// batches, the first rows at once, so opening the drawer never stalls the page.

const DL_POLL_MS = 500;
const DL_REFRESH_SOON_MS = 700;
const DL_PIN_REFRESH_MS = 150;

// Rows drawn before the page may paint (more than the drawer shows); later batches draw for
// this long, then let a frame through.
const DL_FIRST_ROWS = 30;
const DL_BATCH_MS = 8;

let dlPollTimer = null;
// The render still under way: the next batch is drawn from `rows` at `next`. A newer list
// takes its place and starts again from the top, where unchanged rows cost a comparison each.
let dlRender = null;
// The answer last drawn and the language it was drawn in: a poll that brings the same text in
// the same language has nothing to draw.
let dlLastAnswer = null;
let dlLastLanguage = null;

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

// Why a failed download failed, in the page's language as the native side wrote it; other rows
// have none.
function dlReason(item) {
  return dlText(item.status) === 'failed' ? dlText(item.reason).trim() : '';
}

function dlPinnedWord(item) {
  return item.pinned ? 'true' : 'false';
}

// Covers are the native side's cover addresses (served from the covers folder by the window)
// or pictures it embedded; any other address is not shown.
function dlCoverUri(u) {
  const uri = dlText(u).trim();
  return /^app:\/\/lumaro\/covers\/[^/?#]+$/.test(uri) || /^data:image\//i.test(uri) ? uri : '';
}

// What a row is drawn from, apart from its progress: a row whose signature changed is drawn
// again. The page language is part of it, so the buttons follow a change of language, and so is
// the reason of a failed row, which the native side words anew in the new language.
function dlRowSignature(item) {
  return [LANG, dlText(item.status), dlPinnedWord(item), item.is_active ? '1' : '0', dlText(item.title), dlCoverUri(item.cover),
    dlReason(item)].join('\u0000');
}

// Notices the native side sends on its own: a start refused because the file is already
// downloaded, a start that could not begin, a save that failed on disk. The title is site text
// and the reason the native side's: both shown as text, never as markup.
window.__notice = function (payload) {
  let notice = null;
  try {
    notice = JSON.parse(payload);
  } catch (e) {
    return;
  }
  if (!notice || typeof notice !== 'object') return;
  if (notice.kind === 'already_downloaded') {
    showToast(t('already_downloaded') + ':', dlText(notice.title));
    refreshDownloadsSoon();
  } else if (notice.kind === 'start_failed') {
    showFailure(t('start_failed'), reasonOf(notice), dlText(notice.title) || undefined);
  } else if (notice.kind === 'save_failed') {
    showFailure(t('save_failed'), reasonOf(notice));
  }
};

function fetchAndRenderDownloads() {
  return bridgeDownloadsText().then(
    (text) => {
      if (text === dlLastAnswer && LANG === dlLastLanguage) return; // drawn, or still being drawn in batches
      let items;
      try {
        items = JSON.parse(text);
      } catch (e) {
        return;
      }
      if (items == null || Array.isArray(items)) {
        renderDownloadList(items);
        dlLastAnswer = text;
        dlLastLanguage = LANG;
      }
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
  bridgeDlAction(action, id, '').then((answer) => toldRefusal(answer, 'dl_action_refused'), () => {});
  if (refreshAfter) refreshDownloadsSoon();
}

// Rewrites a kept row's bar and info line.
function updateDownloadRow(row, item) {
  const bar = row.querySelector('.progress-bar');
  const info = row.querySelector('.dl-info');
  if (bar) bar.style.width = dlPercent(item) + '%';
  if (info) info.textContent = dlInfoText(item);
}

// The page's fixed icon markup, parsed once per icon and cloned for each row: a long list would
// otherwise parse the same markup thousands of times.
const dlGlyphTemplates = new Map();
function dlGlyph(markup) {
  let template = dlGlyphTemplates.get(markup);
  if (!template) {
    template = document.createElement('template');
    template.innerHTML = markup;
    dlGlyphTemplates.set(markup, template);
  }
  return template.content.cloneNode(true);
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
  row.__dlSignature = dlRowSignature(item);

  const placeholder = () => {
    const ph = document.createElement('div');
    ph.className = 'dl-cover-ph';
    ph.appendChild(dlGlyph(GLYPHS.film));
    return ph;
  };
  const cover = dlCoverUri(item.cover);
  if (cover) {
    const img = document.createElement('img');
    img.className = 'dl-cover';
    img.alt = '';
    // Only the covers scrolled into view are read.
    img.loading = 'lazy';
    img.decoding = 'async';
    // A cover file removed meanwhile shows the placeholder.
    img.addEventListener('error', () => img.replaceWith(placeholder()), { once: true });
    img.src = cover;
    row.appendChild(img);
  } else {
    row.appendChild(placeholder());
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
    pin.appendChild(dlGlyph(pinned ? GLYPHS.pinFilled : GLYPHS.pin));
    pin.addEventListener('click', (e) => {
      e.stopPropagation();
      sendDlAction(pinned ? 'unpin' : 'pin', id, false);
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
    const reason = dlReason(item);
    if (reason) {
      const line = setOwnText(document.createElement('div'), reason);
      line.className = 'dl-reason';
      actions.appendChild(line);
    }
    actions.appendChild(dlButton(t('retry_btn'), '', () => sendDlAction('retry', id, true)));
    actions.appendChild(dlButton(t('delete_btn'), 'ghost', () => sendDlAction('delete', id, true)));
  }
  body.appendChild(actions);
  row.appendChild(body);
  return row;
}

// Puts the next rows of the list in place, up to row `end` or until `deadline` (a
// performance.now() time) has passed: a kept row is updated, a changed or new one drawn, and each
// is moved only when it is not already where it belongs. True once every row is in place.
function drawDownloadRows(render, end, deadline) {
  const { list, rows, kept } = render;
  const first = render.next;
  for (; render.next < end; render.next++) {
    // The clock is read every 16 rows; each batch draws at least one row.
    if (deadline !== undefined && render.next > first && render.next % 16 === 0 && performance.now() > deadline) break;
    const item = rows[render.next];
    const old = kept.get('dl-' + dlText(item.id));
    let row = old;
    if (old && old.__dlSignature === dlRowSignature(item)) {
      kept.delete(old.id);
      updateDownloadRow(old, item);
    } else {
      row = buildDownloadRow(item);
    }
    const here = render.last ? render.last.nextSibling : list.firstChild;
    if (here !== row) list.insertBefore(row, here);
    if (old && row !== old) {
      kept.delete(old.id);
      old.remove();
    }
    render.last = row;
  }
  if (render.next < rows.length) return false;
  // Whatever follows the last row drawn is no longer listed.
  let rest = render.last ? render.last.nextSibling : list.firstChild;
  while (rest) {
    const next = rest.nextSibling;
    rest.remove();
    rest = next;
  }
  return true;
}

function renderDownloadList(items) {
  const list = document.getElementById('download-list');
  if (!list) return;
  const rows = (Array.isArray(items) ? items : []).filter((item) => item && typeof item === 'object');
  dlLastAnswer = null;
  const kept = new Map();
  for (const child of list.children) kept.set(child.id, child);
  if (dlRender) clearTimeout(dlRender.timer);
  const render = { list, rows, kept, next: 0, last: null, timer: null };
  dlRender = render;
  // Each batch waits for the frame that shows the rows before it, so the first rows are on
  // screen before the rest are made.
  const later = () => requestAnimationFrame(() => {
    if (dlRender === render) render.timer = setTimeout(batch, 0);
  });
  const batch = () => {
    if (dlRender !== render) return;
    if (drawDownloadRows(render, rows.length, performance.now() + DL_BATCH_MS)) {
      dlRender = null;
    } else {
      later();
    }
  };
  if (drawDownloadRows(render, Math.min(rows.length, DL_FIRST_ROWS))) {
    dlRender = null;
  } else {
    later();
  }
}
