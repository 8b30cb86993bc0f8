'use strict';
// Closing the window while long tasks run: one that honours its stop request and one that
// does not. The program must still end, with exit code 0.

runTests(async () => {
  checkEqual('a task that stops when asked', await __lumaroTest('longTask', true), 'ok');
  checkEqual('a task that ignores stop requests', await __lumaroTest('longTask', false), 'ok');
  const pending = asyncCall((id) => __lumaroTest('deliverLater', id, '"never"', 60000));
  pending.catch(() => {});
  await sleep(100);
  if (testFailures.length > 0) return;
  await vexWinClose();
  await sleep(10000);
  check('the window closed', false, 'still running 10 s after vexWinClose');
});
