'use strict';
// The window shows our page and nothing else: a script, a clicked link, a new window, a dropped
// link or a dropped file never take the web view to another address, and no outside page ever
// meets the native calls. The page's content policy refuses remote scripts while its own inline
// scripts and styles, remote pictures and the native calls keep working.

// Long enough for a refused navigation to have happened had it been allowed.
const SETTLE_MS = 1500;

// A link laid over the page's grid, clicked through the X server as a user would.
async function clickLink(href, target) {
  const link = document.createElement('a');
  link.href = href;
  if (target) link.target = target;
  link.textContent = 'outside';
  link.style.cssText = 'position:fixed;left:60px;top:240px;width:220px;height:60px;' +
      'z-index:2147483647;display:block;background:#c33;color:#fff';
  document.body.appendChild(link);
  await sleep(100);
  const g = await geometry();
  const box = link.getBoundingClientRect();
  const x = g.x + box.left + box.width / 2;
  const y = g.y + box.top + box.height / 2;
  await pointer('move', x, y);
  await pointer('press', x, y);
  await pointer('release', x, y);
  await sleep(SETTLE_MS);
  link.remove();
}

// Drags `uri` from a small window beside ours and drops it in the middle of the page.
async function dropOnPage(uri) {
  await __lumaroTest('dragSource', uri, 20, 20);
  await sleep(300);
  const g = await geometry();
  const to = { x: g.x + g.width / 2, y: g.y + g.height / 2 };
  await pointer('move', 60, 40);
  await pointer('press', 60, 40);
  for (let i = 1; i <= 10; i++) {
    await pointer('move', 60 + ((to.x - 60) * i) / 10, 40 + ((to.y - 40) * i) / 10);
  }
  // A few more moves over the page, so the drop target (if any) has answered before the drop.
  for (let i = 0; i < 4; i++) await pointer('move', to.x + i, to.y);
  await pointer('release', to.x + 3, to.y);
  await sleep(SETTLE_MS);
}

function stillHome(home, what) {
  check(what + ' leaves our page in place',
        location.href === home && window.__pageLockMarker === true && !!document.getElementById('app'),
        location.href);
}

runTests(async () => {
  const home = location.href;
  check('the page lives under its own address', home.startsWith('app://'), home);
  window.__pageLockMarker = true;
  const site = await __lumaroTest('outsideSite');
  const fixtures = await __lumaroTest('env', 'LUMARO_TEST_FIXTURES');

  // The content policy: a remote script is refused before it is even asked for, a remote
  // picture still shows, and the native calls still answer.
  const violations = [];
  document.addEventListener('securitypolicyviolation', (e) => violations.push(e.violatedDirective));
  const script = document.createElement('script');
  const scriptSettled = new Promise((resolve) => {
    script.onload = () => resolve('loaded');
    script.onerror = () => resolve('refused');
  });
  script.src = site + '/remote.js';
  document.head.appendChild(script);
  checkEqual('a remote script is refused', await Promise.race([scriptSettled, sleep(3000)]),
             'refused');
  check('the remote script did not run', window.__remoteScriptRan === undefined);
  check('the refusal is the content policy\'s',
        violations.some((d) => d.startsWith('script-src')), JSON.stringify(violations));
  const picture = new Image();
  const pictureSettled = new Promise((resolve) => {
    picture.onload = () => resolve(picture.naturalWidth);
    picture.onerror = () => resolve('refused');
  });
  picture.src = site + '/picture.svg';
  checkEqual('a remote picture still loads', await Promise.race([pictureSettled, sleep(3000)]), 40);
  const init = JSON.parse(await vexInit());
  checkEqual('the native calls still answer the page', init.version, '3.4');

  // Every way out of the page.
  location.href = site + '/outside.html?via=location';
  await sleep(SETTLE_MS);
  stillHome(home, 'setting location.href');

  await clickLink(site + '/outside.html?via=link');
  stillHome(home, 'clicking a link');

  await clickLink(site + '/outside.html?via=new-window-link', '_blank');
  stillHome(home, 'clicking a link to a new window');

  checkEqual('window.open gives no window', window.open(site + '/outside.html?via=open'), null);
  await sleep(SETTLE_MS);
  stillHome(home, 'window.open');

  await dropOnPage(site + '/outside.html?via=drop');
  stillHome(home, 'dropping a link');

  await dropOnPage('file://' + fixtures + '/outside_page.html');
  stillHome(home, 'dropping a file');

  // What the outside site was asked for: the picture, and never its page.
  const asked = await __lumaroTest('outsideRequests');
  checkEqual('the outside site was asked only for the picture', asked, ['/picture.svg']);
});
