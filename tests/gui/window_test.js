'use strict';
// The window commands under a real window manager, driven by real pointer input.

function near(a, b, slack = 3) {
  return Math.abs(a - b) <= slack;
}

function sameRect(a, b) {
  return near(a.x, b.x) && near(a.y, b.y) && near(a.width, b.width) && near(a.height, b.height);
}

function rect(g) {
  return { x: g.x, y: g.y, width: g.width, height: g.height };
}

// The centre of a page element in screen coordinates.
async function screenPointOf(id) {
  const g = await geometry();
  const box = document.getElementById(id).getBoundingClientRect();
  return { x: g.x + box.left + box.width / 2, y: g.y + box.top + box.height / 2 };
}

async function click(id) {
  const p = await screenPointOf(id);
  await pointer('move', p.x, p.y);
  await pointer('press', p.x, p.y);
  await pointer('release', p.x, p.y);
}

runTests(async () => {
  const outDir = await __lumaroTest('env', 'LUMARO_TEST_OUT');
  const screen = { width: window.screen.width, height: window.screen.height };

  let g = await waitForWindow((w) => w.width === 1380);
  checkEqual('the window opens at 1380 x 920', [g.width, g.height], [1380, 920]);
  check('the window opens centred',
        near(g.x, (screen.width - 1380) / 2) && near(g.y, (screen.height - 920) / 2),
        JSON.stringify(g));
  const start = rect(g);

  // Let the page paint, then keep a picture of the frameless window.
  await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  await sleep(300);
  if (outDir) {
    checkEqual('a screenshot is written', await outcome(__lumaroTest('snapshot', outDir + '/lumaro-window.png')),
               { value: 'ok' });
  }

  // Caption button: maximise and restore, with the glyph following the answer.
  await click('tb-max');
  g = await waitForWindow((w) => w.maximized);
  check('the maximise button maximises', g.maximized && g.width === screen.width, JSON.stringify(g));
  await sleep(100);
  checkEqual('the glyph shows restore', document.getElementById('tb-max').textContent, '\uE923');
  checkEqual('vexWinIsMaximized agrees', await vexWinIsMaximized(), true);
  await click('tb-max');
  g = await waitForWindow((w) => !w.maximized && sameRect(w, start));
  check('the button restores the same rectangle', !g.maximized && sameRect(g, start),
        JSON.stringify(g));
  await sleep(100);
  checkEqual('the glyph shows maximise', document.getElementById('tb-max').textContent, '\uE922');
  checkEqual('vexWinMaximize answers "maximized"', await vexWinMaximize(), 'maximized');
  await waitForWindow((w) => w.maximized);
  checkEqual('vexWinMaximize answers "restored"', await vexWinMaximize(), 'restored');
  g = await waitForWindow((w) => !w.maximized && sameRect(w, start));
  check('restored again', sameRect(g, start), JSON.stringify(g));

  // Dragging: the strip with the main button moves; the right button does nothing; the top
  // bar's empty space moves too.
  g = await geometry();
  await dragPointer(g.x + 300, g.y + 12, g.x + 400, g.y + 62, 1, true);
  let moved = await waitForWindow((w) => near(w.x, g.x + 100) && near(w.y, g.y + 50));
  check('dragging the strip moves the window',
        near(moved.x, g.x + 100) && near(moved.y, g.y + 50) && moved.width === g.width,
        JSON.stringify([g, moved]));
  g = moved;
  await dragPointer(g.x + 300, g.y + 12, g.x + 400, g.y + 62, 3);
  await sleep(200);
  check('the right button does not drag', sameRect(await geometry(), g));
  // The top bar's own padding is empty space whatever the bar holds.
  const bar = document.querySelector('.topbar').getBoundingClientRect();
  const barX = g.x + bar.left + 10;
  const barY = g.y + bar.top + bar.height / 2;
  await dragPointer(barX, barY, barX + 80, barY - 30, 1, true);
  moved = await waitForWindow((w) => near(w.x, g.x + 80) && near(w.y, g.y - 30));
  check('dragging the top bar moves the window', near(moved.x, g.x + 80) && near(moved.y, g.y - 30),
        JSON.stringify([g, moved]));
  const barButton = document.querySelector('.topbar button');
  if (barButton) {
    g = moved;
    const box = barButton.getBoundingClientRect();
    const bx = g.x + box.left + box.width / 2;
    const by = g.y + box.top + box.height / 2;
    await dragPointer(bx, by, bx + 60, by + 40);
    await sleep(200);
    check('pressing a button of the top bar does not drag', sameRect(await geometry(), g));
  }

  // Double-click on the strip maximises, and again restores.
  const before = rect(await geometry());
  for (let i = 0; i < 2; i++) {
    await sleep(700); // apart from the last clicks, so the two pairs are not one long burst
    g = await geometry();
    await pointer('move', g.x + 500, g.y + 10);
    await pointer('press', g.x + 500, g.y + 10);
    await pointer('release', g.x + 500, g.y + 10);
    await pointer('press', g.x + 500, g.y + 10);
    await pointer('release', g.x + 500, g.y + 10);
    const state = await waitForWindow((w) => w.maximized === (i === 0));
    check(i === 0 ? 'double-click maximises' : 'double-click restores', state.maximized === (i === 0),
          JSON.stringify(state));
    await sleep(200);
  }
  g = await waitForWindow((w) => sameRect(w, before));
  check('double-click restores the same rectangle', sameRect(g, before), JSON.stringify(g));
  checkEqual('the glyph follows the double-click', document.getElementById('tb-max').textContent,
             '\uE922');

  // The edges resize: the right edge, the top band, and the top-left corner of the band.
  g = await geometry();
  await dragPointer(g.x + g.width - 2, g.y + 400, g.x + g.width + 58, g.y + 400);
  let sized = await waitForWindow((w) => near(w.width, g.width + 60));
  check('the right edge resizes', near(sized.width, g.width + 60) && near(sized.x, g.x),
        JSON.stringify([g, sized]));
  g = sized;
  await dragPointer(g.x + 600, g.y + 2, g.x + 600, g.y - 38);
  sized = await waitForWindow((w) => near(w.height, g.height + 40));
  check('the top band resizes upwards', near(sized.height, g.height + 40) && near(sized.y, g.y - 40),
        JSON.stringify([g, sized]));
  g = sized;
  await dragPointer(g.x + 8, g.y + 2, g.x - 22, g.y - 18);
  sized = await waitForWindow((w) => near(w.width, g.width + 30) && near(w.height, g.height + 20));
  check('the top-left corner resizes both ways',
        near(sized.width, g.width + 30) && near(sized.height, g.height + 20),
        JSON.stringify([g, sized]));
  g = sized;
  await dragPointer(g.x + g.width / 2, g.y + g.height - 2, g.x + g.width / 2, g.y + g.height - 52);
  sized = await waitForWindow((w) => near(w.height, g.height - 50));
  check('the bottom edge resizes', near(sized.height, g.height - 50), JSON.stringify([g, sized]));

  // Full screen from a normal window and back: the same rectangle.
  const normal = rect(await geometry());
  checkEqual('vexFullscreen answers "ok"', await vexFullscreen(true), 'ok');
  await vexFullscreen(true); // a repeat changes nothing
  g = await waitForWindow((w) => w.fullscreen);
  check('full screen covers the screen',
        g.fullscreen && g.width === screen.width && g.height === screen.height, JSON.stringify(g));
  await vexFullscreen(false);
  g = await waitForWindow((w) => !w.fullscreen && sameRect(w, normal));
  check('leaving full screen restores the rectangle', !g.fullscreen && sameRect(g, normal),
        JSON.stringify([normal, g]));

  // Full screen from a maximised window and back: maximised again.
  await vexWinMaximize();
  const maximized = rect(await waitForWindow((w) => w.maximized && w.width === screen.width));
  await vexFullscreen(true);
  g = await waitForWindow((w) => w.fullscreen);
  check('full screen from maximised', g.fullscreen, JSON.stringify(g));
  await vexFullscreen(false);
  g = await waitForWindow((w) => !w.fullscreen && w.maximized);
  check('leaving full screen maximises again', !g.fullscreen && g.maximized && sameRect(g, maximized),
        JSON.stringify([maximized, g]));
  await vexWinMaximize();
  g = await waitForWindow((w) => !w.maximized && sameRect(w, normal));
  check('restoring after that gives the normal rectangle', sameRect(g, normal),
        JSON.stringify([normal, g]));

  checkEqual('vexOpenURL answers "ok" even when nothing can open it',
             await vexOpenURL('nosuchscheme://nothing'), 'ok');

  // Minimise, then close: the program exits with code 0.
  checkEqual('vexWinMinimize answers "ok"', await vexWinMinimize(), 'ok');
  g = await waitForWindow((w) => w.iconified);
  check('the window is minimised', g.iconified, JSON.stringify(g));
  if (testFailures.length > 0) return; // finishTests reports the failures with exit code 1
  await vexWinClose();
  await sleep(5000);
  check('the window closed', false, 'still running 5 s after vexWinClose');
});
