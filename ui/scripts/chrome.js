'use strict';
// The frameless window's caption: caption buttons, the drag strip and the dragging top bar.

function hasNative(name) {
  return typeof window[name] === 'function';
}

function updateMaxIcon(state) {
  const button = document.getElementById('tb-max');
  if (!button) return;
  const maximized = state === 'maximized';
  button.textContent = maximized ? '\uE923' : '\uE922';
  button.dataset.state = maximized ? 'maximized' : 'restored';
}

function toggleMaximizeWindow() {
  if (!hasNative('vexWinMaximize')) return;
  vexWinMaximize().then(updateMaxIcon, () => {});
}

function startWindowDrag() {
  if (hasNative('vexWinDrag')) vexWinDrag().catch(() => {});
}

(function setUpWindowChrome() {
  const strip = document.getElementById('drag-strip');
  if (strip) {
    strip.addEventListener('mousedown', (e) => {
      if (e.button === 0) startWindowDrag();
    });
    strip.addEventListener('dblclick', toggleMaximizeWindow);
  }

  const onClick = (id, handler) => {
    const el = document.getElementById(id);
    if (el) el.addEventListener('click', handler);
  };
  onClick('tb-min', () => {
    if (hasNative('vexWinMinimize')) vexWinMinimize().catch(() => {});
  });
  onClick('tb-max', toggleMaximizeWindow);
  onClick('tb-close', () => {
    if (hasNative('vexWinClose')) vexWinClose().catch(() => {});
  });

  // The top bar's empty space drags the window too; its controls keep their own clicks.
  document.addEventListener('mousedown', (e) => {
    if (e.button !== 0 || !(e.target instanceof Element)) return;
    if (!e.target.closest('.topbar')) return;
    if (e.target.closest('button, input, textarea, select, #genre-dropdown, .genre-dropdown')) return;
    startWindowDrag();
  });
})();
