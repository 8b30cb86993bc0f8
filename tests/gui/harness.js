'use strict';
// Shared helpers of the window tests. Runs in the page after it has loaded; the test-only
// global __lumaroTest(command, ...args) reports to the test runner and ends the program.

const testFailures = [];

function testLog(text) {
  return __lumaroTest('log', String(text));
}

function check(name, passed, detail) {
  if (passed) {
    testLog('ok - ' + name);
  } else {
    testFailures.push(name);
    testLog('not ok - ' + name + (detail === undefined ? '' : ': ' + detail));
  }
}

function checkEqual(name, actual, expected) {
  const same = JSON.stringify(actual) === JSON.stringify(expected);
  check(name, same, 'got ' + JSON.stringify(actual) + ', expected ' + JSON.stringify(expected));
}

function sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

// The settled outcome of a promise: {value} or {error: message}.
async function outcome(promise) {
  try {
    return { value: await promise };
  } catch (err) {
    return { error: err && err.message !== undefined ? err.message : String(err) };
  }
}

function geometry() {
  return __lumaroTest('geometry');
}

// Polls the window until `predicate(geometry)` holds; answers the last geometry seen.
async function waitForWindow(predicate, timeoutMs = 3000) {
  const deadline = Date.now() + timeoutMs;
  let g = await geometry();
  while (!predicate(g) && Date.now() < deadline) {
    await sleep(50);
    g = await geometry();
  }
  return g;
}

// Real pointer input through the X server (screen coordinates).
async function pointer(action, x, y, button = 1) {
  await __lumaroTest('pointer', action, Math.round(x), Math.round(y), button);
  await sleep(60);
}

// With `pageDrag`, waits until the page has asked for the move before moving the pointer, as
// the page's answer to the press can lag behind a fast synthetic pointer.
async function dragPointer(fromX, fromY, toX, toY, button = 1, pageDrag = false) {
  await pointer('move', fromX, fromY);
  await pointer('press', fromX, fromY, button);
  if (pageDrag) await waitForWindow((w) => w.moveArmed);
  const steps = 5;
  for (let i = 1; i <= steps; i++) {
    await pointer('move', fromX + ((toX - fromX) * i) / steps, fromY + ((toY - fromY) * i) / steps);
  }
  await pointer('release', toX, toY, button);
  await sleep(150);
}

// Ends the run: exit code 0 when every check passed.
function finishTests() {
  testLog(testFailures.length === 0 ? 'all passed' : 'failed: ' + testFailures.join(', '));
  return __lumaroTest('finish', testFailures.length === 0 ? 0 : 1);
}

// Runs a test body; an exception fails the run instead of hanging it.
function runTests(body) {
  body().then(
    () => finishTests(),
    (err) => {
      check('test script ran to its end', false, String(err && err.stack ? err.stack : err));
      finishTests();
    });
}
