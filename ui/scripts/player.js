'use strict';
// The online player: the video element streams the link itself; around it sit a subtitle menu
// (tracks the engine finds in the stream, files the user loads, tracks the native side extracts
// from Matroska while the video plays), an audio-track menu and system full screen.

// Subtitle entries in menu order: {id, name, dataUri, trackEl}. trackEl is a <track> element made
// here, or for a track found in the stream a holder {track} of the engine's text track. Extracted
// entries also keep the track's own name and language (srcName, srcLang), by which the engine's
// copy of the same track is recognised.
let playerSubs = [];
let playerSubSel = 'off';
let nativeSeq = 0;

const NATIVE_RESCAN_MS = 100;
const AUDIO_SWITCH_BACKSTEP_S = 0.05;
const PT_MENU_MAX_HEIGHT = 240;
const PT_MENU_MIN_WIDTH = 150;
const PT_MENU_EDGE = 8;
const PT_MENU_GAP = 6;

// Extracted subtitles arrive as pushes that carry nothing naming their stream, and a push that
// the native side sent just before the player closed or reopened can still arrive afterwards.
// Each opening therefore makes a session {url, extracting, ready}; a push is taken only while
// the overlay shows, the session is the current one, the session started an extraction, and the page has had the answer to that session's vexExtractSubs call. The native
// side cancels the previous extraction before answering, so pushes it queued before the switch
// come before that answer and are dropped. Closing ends the session: later pushes find none.
let playerSession = null;

let subMenu = null;
let audioMenu = null;

function playerVideo() {
  return document.getElementById('player-video');
}

function playerOpen() {
  const overlay = document.getElementById('player-overlay');
  return !!overlay && overlay.style.display !== 'none' && overlay.style.display !== '';
}

// Only web addresses are streamed: a link of another kind (javascript:, file:, …) is not given to
// the video element, and the hint line is all the user sees.
function safeStreamUrl(u) {
  const url = String(u == null ? '' : u).trim();
  return /^https?:\/\//i.test(url) ? url : '';
}

// Subtitles come as WebVTT data addresses; nothing else becomes a track's source.
function isVttDataUri(u) {
  return typeof u === 'string' && /^data:text\/vtt[;,]/i.test(u);
}

// ---- Custom drop-down menu ----

// A button showing the selected item's label and a fixed list of "pt-dd-item" elements.
// onPick(value) is told of the user's picks, not of values set by the code.
function ptDropdown(button, menu, onPick) {
  let items = [];
  let value = '';

  const labelOf = (v) => {
    const item = items.find((it) => it.value === v);
    return item ? item.label : '';
  };

  function draw() {
    menu.textContent = '';
    for (const item of items) {
      const node = document.createElement('div');
      node.className = 'pt-dd-item' + (item.value === value ? ' active' : '');
      node.textContent = item.label;
      node.dataset.value = item.value;
      node.addEventListener('click', (e) => {
        e.stopPropagation();
        value = item.value;
        hide();
        drawButton();
        if (typeof onPick === 'function') onPick(value);
      });
      menu.appendChild(node);
    }
  }

  // Written only when it changes: extraction pushes refresh the menu many times a second, and
  // the web engine drops a click whose pressed text node was replaced before the release.
  function drawButton() {
    const label = labelOf(value);
    if (button.textContent !== label) button.textContent = label;
  }

  function hide() {
    menu.style.display = 'none';
  }

  function place() {
    const r = button.getBoundingClientRect();
    menu.style.position = 'fixed';
    menu.style.maxHeight = 'none';
    menu.style.top = '0px';
    menu.style.bottom = 'auto';
    menu.style.minWidth = Math.max(PT_MENU_MIN_WIDTH, r.width) + 'px';
    menu.style.display = 'block';
    const natural = menu.scrollHeight;
    const wanted = Math.min(PT_MENU_MAX_HEIGHT, natural > 0 ? natural : PT_MENU_MAX_HEIGHT);
    const width = menu.offsetWidth;
    let left = Math.min(r.left, window.innerWidth - PT_MENU_EDGE - width);
    left = Math.max(PT_MENU_EDGE, left);
    menu.style.left = left + 'px';
    const above = r.top;
    const below = window.innerHeight - r.bottom;
    if (above >= wanted + 12) {
      // Anchored by its bottom edge, so it sits 6 px above the button whatever its height.
      menu.style.top = 'auto';
      menu.style.bottom = window.innerHeight - r.top + PT_MENU_GAP + 'px';
      menu.style.maxHeight = Math.min(PT_MENU_MAX_HEIGHT, above - 12) + 'px';
      menu.dataset.side = 'above';
    } else {
      menu.style.top = r.bottom + PT_MENU_GAP + 'px';
      menu.style.maxHeight = Math.max(0, Math.min(PT_MENU_MAX_HEIGHT, below - 12)) + 'px';
      menu.dataset.side = 'below';
    }
  }

  button.addEventListener('click', (e) => {
    e.stopPropagation();
    const wasOpen = menu.style.display !== 'none';
    for (const other of document.querySelectorAll('.pt-dd-menu, .dd-menu')) {
      if (other !== menu) other.style.display = 'none';
    }
    if (wasOpen) {
      hide();
      return;
    }
    draw();
    place();
  });
  document.addEventListener('click', hide);

  return {
    setItems(newItems, keepValue) {
      const before = JSON.stringify([items, value]);
      items = Array.isArray(newItems) ? newItems.slice() : [];
      if (!(keepValue && items.some((it) => it.value === value))) value = items.length > 0 ? items[0].value : '';
      // An unchanged list keeps its item elements, so a click on an open menu is not lost.
      if (JSON.stringify([items, value]) !== before) draw();
      drawButton();
    },
    setValue(v) {
      value = v;
      draw();
      drawButton();
    },
    getValue() {
      return value;
    },
    hide,
  };
}

// ---- Subtitles ----

function rebuildSubMenu(keepSelection) {
  const items = [{ value: 'off', label: t('sub_off') }];
  for (const entry of playerSubs) items.push({ value: entry.id, label: entry.name });
  subMenu.setItems(items, keepSelection);
  playerSubSel = subMenu.getValue();
}

function selectedTextTrack() {
  const entry = playerSubs.find((e) => e.id === playerSubSel);
  return entry && entry.trackEl && entry.trackEl.track ? entry.trackEl.track : null;
}

// The selected entry's track shows, every other text track of the video is disabled. A mode is
// written only when it differs, so this can run on every change of the list. The engine runs its
// own track selection whenever a text track joins the video (a <track> added here, or the tracks
// it finds in a Matroska stream a moment after the metadata): that disables a showing track that
// has no `default` attribute, so the list's change events call this again (setUpPlayer).
function applySubtitleSelection() {
  const video = playerVideo();
  const wanted = selectedTextTrack();
  for (const track of video.textTracks) {
    const mode = track === wanted ? 'showing' : 'disabled';
    if (track.mode !== mode) track.mode = mode;
  }
}

function selectSubtitle(id) {
  playerSubSel = id;
  applySubtitleSelection();
}

function makeTrackElement(name, dataUri) {
  const el = document.createElement('track');
  el.kind = 'subtitles';
  el.label = name;
  el.src = dataUri;
  el.className = 'player-made';
  return el;
}

function removeAllSubtitleTracks() {
  for (const entry of playerSubs) {
    if (entry.trackEl instanceof HTMLTrackElement) entry.trackEl.remove();
  }
  playerSubs = [];
}

// Adds a WebVTT data-address subtitle, or gives an existing entry a fuller one (an extracted
// track grows with each push). An entry keeps its one track element for good: the fuller cues
// become the element's new source, which reloads the same text track in its mode. Removing and
// adding elements instead would make the engine run its track selection on every push.
// `extra` holds further fields of the entry (an extracted track's srcName and srcLang).
function upsertSubtitleTrack(id, name, dataUri, autoSelect, extra) {
  if (!isVttDataUri(dataUri)) return false;
  const video = playerVideo();
  const label = String(name == null ? '' : name);
  const existing = playerSubs.find((e) => e.id === id);
  if (existing) {
    if (existing.dataUri !== dataUri) {
      existing.trackEl.src = dataUri;
      existing.dataUri = dataUri;
    }
    if (existing.name !== label) {
      existing.name = label;
      existing.trackEl.label = label;
    }
    Object.assign(existing, extra || {});
    rebuildSubMenu(true);
    applySubtitleSelection();
    return true;
  }
  const trackEl = makeTrackElement(label, dataUri);
  video.appendChild(trackEl);
  playerSubs.push(Object.assign({ id, name: label, dataUri, trackEl }, extra || {}));
  rebuildSubMenu(true);
  if (autoSelect) {
    playerSubSel = id;
    subMenu.setValue(id);
  }
  applySubtitleSelection();
  return true;
}

// How a track is known across its two sources: its name, else its language, ignoring case.
function subtitleTwinKey(name, lang) {
  const n = String(name == null ? '' : name).trim().toLowerCase();
  return n || String(lang == null ? '' : lang).trim().toLowerCase();
}

// The engine's text tracks that are copies of extracted ones: the engine lists the text tracks
// of a Matroska stream too. Each extracted entry claims the first unclaimed engine track of the
// same name (or language, when unnamed), in file order. Answers Map(engine track -> entry).
function extractedTwins(engineTracks) {
  const twins = new Map();
  for (const entry of playerSubs) {
    if (!entry.id.startsWith('mkv-')) continue;
    const key = subtitleTwinKey(entry.srcName, entry.srcLang);
    if (!key) continue;
    const twin = engineTracks.find((track) => !twins.has(track) && subtitleTwinKey(track.label, track.language) === key);
    if (twin) twins.set(twin, entry);
  }
  return twins;
}

// Lists the text tracks the engine found in the stream, once each: a track that the extraction
// also delivers is listed only as the extracted entry, which has its cues even while streaming
// (an entry of the engine's copy made before the extraction arrived gives way, and its selection
// passes to the extracted entry). In the engine's list, tracks of <track> elements come before
// those of the stream, so an index moves as this player adds its own: a track already held by an
// entry is therefore recognised by identity, and entries are numbered in order of discovery.
function scanNativeTracks() {
  const video = playerVideo();
  const made = new Set([...video.querySelectorAll('track.player-made')].map((el) => el.track));
  const tracks = video.textTracks;
  const engineTracks = [];
  for (let i = 0; i < tracks.length; i++) {
    const track = tracks[i];
    if ((track.kind === 'subtitles' || track.kind === 'captions') && !made.has(track)) engineTracks.push(track);
  }
  const twins = extractedTwins(engineTracks);
  playerSubs = playerSubs.filter((entry) => {
    if (!entry.id.startsWith('nat-')) return true;
    const twin = twins.get(entry.trackEl.track);
    if (!twin) return true;
    if (playerSubSel === entry.id) {
      playerSubSel = twin.id;
      subMenu.setValue(twin.id);
    }
    return false;
  });
  engineTracks.forEach((track, position) => {
    if (twins.has(track) || playerSubs.some((e) => e.trackEl && e.trackEl.track === track)) return;
    const name = track.label || track.language || t('sub_track') + ' ' + (position + 1);
    playerSubs.push({ id: 'nat-' + nativeSeq++, name, dataUri: '', trackEl: { track } });
  });
  rebuildSubMenu(true);
  applySubtitleSelection();
}

function extractedTrackName(track, position) {
  const name = track.name == null ? '' : String(track.name);
  const lang = track.lang == null ? '' : String(track.lang);
  if (!name) return lang || t('sub_track') + ' ' + (position + 1);
  if (lang && !containsWord(name, lang)) return name + ' (' + lang + ')';
  return name;
}

// Whether `word` stands in `text` as a word of its own, ignoring case: "eng sub" names its
// language "eng", "English" does not, so it is listed as "English (eng)".
function containsWord(text, word) {
  const hay = text.toLowerCase();
  const needle = word.toLowerCase();
  const isWordChar = (ch) => /[\p{L}\p{N}]/u.test(ch);
  for (let at = hay.indexOf(needle); at >= 0; at = hay.indexOf(needle, at + 1)) {
    const before = at > 0 ? hay[at - 1] : '';
    const after = hay.charAt(at + needle.length);
    if (!(before && isWordChar(before)) && !(after && isWordChar(after))) return true;
  }
  return false;
}

function pushIsCurrent() {
  return !!playerSession && playerSession.extracting && playerSession.ready && playerOpen();
}

// A snapshot of the Matroska extraction: {done, tracks: [{num, name, lang, …}], vtt: {num: dataUri}}.
window.__subsUpdate = function (payload) {
  if (!pushIsCurrent()) return;
  let snapshot;
  try {
    snapshot = JSON.parse(payload === undefined || payload === null || payload === '' ? '{}' : String(payload));
  } catch (err) {
    return;
  }
  if (!snapshot || typeof snapshot !== 'object') return;
  const tracks = Array.isArray(snapshot.tracks) ? snapshot.tracks : [];
  const vtt = snapshot.vtt && typeof snapshot.vtt === 'object' ? snapshot.vtt : {};
  const hadExtracted = playerSubs.some((e) => e.id.startsWith('mkv-'));
  tracks.forEach((track, i) => {
    if (!track || typeof track !== 'object') return;
    const num = String(track.num);
    if (!Object.prototype.hasOwnProperty.call(vtt, num)) return; // no cues yet
    const autoSelect = !hadExtracted && i === 0 && playerSubSel === 'off';
    upsertSubtitleTrack('mkv-' + num, extractedTrackName(track, i), vtt[num], autoSelect, {
      srcName: track.name == null ? '' : String(track.name),
      srcLang: track.lang == null ? '' : String(track.lang),
    });
  });
  scanNativeTracks();
};

// ---- Audio ----

function rebuildAudioMenu() {
  const video = playerVideo();
  const tracks = video.audioTracks;
  const show = !!tracks && tracks.length > 1;
  document.getElementById('pt-audio-dd').style.display = show ? '' : 'none';
  document.getElementById('pt-audio-label').style.display = show ? '' : 'none';
  if (!show) return;
  const items = [];
  let enabled = null;
  for (let i = 0; i < tracks.length; i++) {
    const track = tracks[i];
    items.push({ value: String(i), label: track.label || track.language || t('audio_track') + ' ' + (i + 1) });
    if (track.enabled && enabled === null) enabled = String(i);
  }
  audioMenu.setItems(items, false);
  if (enabled !== null) audioMenu.setValue(enabled);
}

function selectAudioTrack(value) {
  const video = playerVideo();
  const tracks = video.audioTracks;
  if (!tracks) return;
  const index = Number(value);
  if (!(index >= 0 && index < tracks.length)) return;
  // The new track first, then the others off: with no sound track enabled for a moment, the
  // engine's media pipeline stalls for good (WebKitGTK with GStreamer).
  tracks[index].enabled = true;
  for (let i = 0; i < tracks.length; i++) if (i !== index) tracks[i].enabled = false;
  // A seek makes the engine switch to the new track at once rather than after its buffer. Not
  // while paused: there a seek after a switch stalls the engine's media pipeline for good
  // (WebKitGTK with GStreamer), and the new track plays from where playback resumes.
  if (!video.paused) video.currentTime = Math.max(0, video.currentTime - AUDIO_SWITCH_BACKSTEP_S);
}

// ---- Opening and closing ----

function resetPlayerTracks() {
  const video = playerVideo();
  removeAllSubtitleTracks();
  playerSubSel = 'off';
  rebuildSubMenu(false);
  document.getElementById('pt-audio-dd').style.display = 'none';
  document.getElementById('pt-audio-label').style.display = 'none';
  audioMenu.hide();
  subMenu.hide();
  for (const track of video.textTracks) track.mode = 'disabled';
}

function setPlayerLabels() {
  document.getElementById('pt-load-sub-label').textContent = t('load_sub');
  document.getElementById('pt-sub-label').textContent = t('sub_label') + ':';
  document.getElementById('pt-audio-label').textContent = t('audio_label') + ':';
  document.getElementById('player-hint').textContent = t('player_hint');
}

// The overlay is drawn before the stream starts: the engine's first media load of a session
// sets up its media framework and holds the page for seconds, and until then the window would
// still show the detail window under a click that seemingly did nothing.
function afterNextPaint(fn) {
  requestAnimationFrame(() => setTimeout(fn, 0));
}

function openPlayer(title, url, referer) {
  const video = playerVideo();
  const overlay = document.getElementById('player-overlay');
  document.getElementById('player-title').textContent = String(title == null ? '' : title);
  setPlayerLabels();
  resetPlayerTracks();

  const stream = safeStreamUrl(url);
  const session = { url: stream, extracting: false, ready: false };
  playerSession = session;

  video.onloadedmetadata = () => {
    scanNativeTracks();
    rebuildAudioMenu();
  };
  video.textTracks.onaddtrack = () => setTimeout(() => {
    if (playerSession === session) scanNativeTracks();
  }, NATIVE_RESCAN_MS);
  if (video.audioTracks) {
    video.audioTracks.onaddtrack = () => {
      if (playerSession === session) rebuildAudioMenu();
    };
  }

  // The previous stream stops at once; the new one starts once the overlay is on the screen.
  video.removeAttribute('src');
  video.load();
  overlay.style.display = 'flex';
  if (stream) {
    afterNextPaint(() => {
      if (playerSession !== session) return;
      video.setAttribute('src', stream);
      const playing = video.play();
      if (playing && typeof playing.catch === 'function') playing.catch(() => {}); // autoplay refused
    });
  }

  // The engine cannot show text subtitles inside Matroska: the native side reads the stream too.
  if (stream && hasNative('vexExtractSubs') && /\.mkv(\?|$)/i.test(stream)) {
    session.extracting = true;
    callNative('vexExtractSubs', stream, referer == null ? '' : String(referer)).then(() => {
      session.ready = true;
    }, () => {});
  }
}

function setFullscreenChrome(on) {
  const controls = document.getElementById('win-controls');
  const strip = document.getElementById('drag-strip');
  if (controls) controls.style.display = on ? 'none' : 'flex';
  if (strip) strip.style.display = on ? 'none' : 'block';
}

function closePlayer() {
  const video = playerVideo();
  notifyNative('vexStopExtractSubs');
  playerSession = null;
  video.pause();
  video.onloadedmetadata = null;
  video.textTracks.onaddtrack = null;
  if (video.audioTracks) video.audioTracks.onaddtrack = null;
  removeAllSubtitleTracks();
  playerSubSel = 'off';
  rebuildSubMenu(false);
  subMenu.hide();
  audioMenu.hide();
  // Without a source and after a reload the element drops its network transfer.
  video.removeAttribute('src');
  video.load();
  document.getElementById('player-overlay').style.display = 'none';
  if (document.fullscreenElement && document.exitFullscreen) document.exitFullscreen().catch(() => {});
  notifyNative('vexFullscreen', false);
}

// The load button: a file dialog on the native side, answered later.
function wireLoadSubtitleButton() {
  const button = document.getElementById('pt-load-sub');
  let fileSeq = 0;
  button.addEventListener('click', () => {
    if (!hasNative('vexPickSubtitle')) return;
    button.disabled = true;
    bridgePickSubtitle().then(
      (answer) => {
        button.disabled = false;
        if (answer && answer.dataUri && answer.name) {
          const id = 'file-' + fileSeq;
          fileSeq += 1;
          // An answer whose address is not WebVTT data is refused like an unreadable file.
          if (upsertSubtitleTrack(id, String(answer.name), String(answer.dataUri), true)) {
            showToast(t('sub_loaded') + ' ' + String(answer.name));
          } else {
            showToast(t('sub_load_failed'));
          }
        } else if (answer && answer.error) {
          showToast(t('sub_load_failed'));
        }
      },
      () => {
        button.disabled = false;
      },
    );
  });
}

(function setUpPlayer() {
  subMenu = ptDropdown(document.getElementById('pt-sub-btn'), document.getElementById('pt-sub-menu'), selectSubtitle);
  audioMenu = ptDropdown(document.getElementById('pt-audio-btn'), document.getElementById('pt-audio-menu'),
    selectAudioTrack);
  rebuildSubMenu(false);
  wireLoadSubtitleButton();
  // The engine's own track selection (see applySubtitleSelection) is undone as soon as it acts.
  const video = playerVideo();
  const keepSelection = () => {
    if (playerOpen()) applySubtitleSelection();
  };
  video.textTracks.addEventListener('change', keepSelection);
  video.textTracks.addEventListener('addtrack', keepSelection);
  document.getElementById('player-close').addEventListener('click', closePlayer);
  document.addEventListener('keydown', (e) => {
    if (e.key === 'Escape' && playerOpen()) closePlayer();
  });
  // The video's own full-screen button: the window follows, and the caption buttons and drag
  // strip step aside.
  document.addEventListener('fullscreenchange', () => {
    const on = !!document.fullscreenElement;
    setFullscreenChrome(on);
    notifyNative('vexFullscreen', on);
  });
})();
