'use strict';
// The frameless window's caption: caption buttons, the drag strip and the dragging top bar.

function updateMaxIcon(state) {
  const button = document.getElementById('tb-max');
  if (!button) return;
  const maximized = state === 'maximized';
  button.textContent = maximized ? '\uE923' : '\uE922';
  button.dataset.state = maximized ? 'maximized' : 'restored';
}

function toggleMaximizeWindow() {
  callNative('vexWinMaximize').then(updateMaxIcon, () => {});
}

function startWindowDrag() {
  notifyNative('vexWinDrag');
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
  onClick('tb-min', () => notifyNative('vexWinMinimize'));
  onClick('tb-max', toggleMaximizeWindow);
  onClick('tb-close', () => notifyNative('vexWinClose'));

  // The top bar's empty space drags the window too; its controls keep their own clicks.
  document.addEventListener('mousedown', (e) => {
    if (e.button !== 0 || !(e.target instanceof Element)) return;
    if (!e.target.closest('.topbar')) return;
    if (e.target.closest('button, input, textarea, select, #genre-dropdown, .genre-dropdown')) return;
    startWindowDrag();
  });
})();
