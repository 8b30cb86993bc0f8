'use strict';
// The page's side of the native calls, in the real engine: request ids, delivery, time-out,
// encoding of answers, and the wrappers.

function deliverAfter(id, jsonText, delayMs) {
  return __lumaroTest('deliverLater', id, jsonText, delayMs);
}

runTests(async () => {
  // Ids count from r1 when the page loads; the page's own start-up may have used some already.
  const before = requestCounter;
  const ids = [];
  const first = asyncCall((id) => {
    ids.push(id);
    return deliverAfter(id, '"first"', 0);
  });
  const second = asyncCall((id) => {
    ids.push(id);
    return deliverAfter(id, '"second"', 0);
  });
  checkEqual('request ids count up from r1', ids, ['r' + (before + 1), 'r' + (before + 2)]);
  checkEqual('each request gets its own answer', [await first, await second], ['first', 'second']);

  // Two calls in flight, answered in the opposite order.
  const slow = asyncCall((id) => deliverAfter(id, '{"who":"slow"}', 300));
  const quick = asyncCall((id) => deliverAfter(id, '{"who":"quick"}', 20));
  checkEqual('answers pair with their calls whatever their order', [await slow, await quick],
             [{ who: 'slow' }, { who: 'quick' }]);

  // Texts that must survive the trip through the evaluated script unchanged.
  const texts = [
    'say "hi"', 'back\\slash \\n not a break', 'line\nbreak\r\n', 'sep\u2028par\u2029end',
    '</script><script>', 'tab\tnul\u0000', 'emoji \u{1F3AC} and \u0641\u06cc\u0644\u0645',
  ];
  for (const text of texts) {
    const delivered = await asyncCall((id) => deliverAfter(id, JSON.stringify({ text }), 0));
    checkEqual('delivered text arrives unchanged: ' + JSON.stringify(text), delivered.text, text);
    checkEqual('synchronous answer arrives unchanged: ' + JSON.stringify(text),
               await __lumaroTest('echo', text), text);
  }

  checkEqual('"null" resolves with null',
             await outcome(asyncCall((id) => deliverAfter(id, 'null', 0))), { value: null });
  checkEqual('an empty answer counts as null',
             await outcome(asyncCall((id) => deliverAfter(id, '', 0))), { value: null });
  const unparsable = await outcome(asyncCall((id) => deliverAfter(id, '{oops', 0)));
  check('an answer that is not JSON rejects', unparsable.error !== undefined,
        JSON.stringify(unparsable));

  // A missing bound function, a call the native side does not know, and a failed call.
  const missing = await outcome(asyncCall((id) => window.vexNoSuchCall(id)));
  check('a missing bound function rejects', missing.error !== undefined, JSON.stringify(missing));
  const unknown = await outcome(
      window.webkit.messageHandlers.lumaro.postMessage({ name: 'vexNoSuchCall', args: '[]' }));
  checkEqual('an unknown call is refused by the native side', unknown,
             { error: 'unknown call vexNoSuchCall' });
  const refused = await outcome(asyncCall((id) => __lumaroTest('noSuchCommand', id)));
  checkEqual('a failed asynchronous call rejects with its error', refused,
             { error: 'unknown test command noSuchCommand' });
  const badArgs = await outcome(vexSettings(5));
  check('arguments of the wrong type reject the call', badArgs.error !== undefined,
        JSON.stringify(badArgs));

  // Time-out, shortened for the test: the call fails with "timeout", the late answer is dropped.
  window.__bridgeTimeoutMs = 150;
  let lateId = null;
  const late = await outcome(asyncCall((id) => {
    lateId = id;
    return deliverAfter(id, '"too late"', 400);
  }));
  window.__bridgeTimeoutMs = undefined;
  checkEqual('no answer in time rejects with "timeout"', late, { error: 'timeout' });
  await sleep(400);
  checkEqual('the late answer is dropped and nothing is left waiting', pendingRequests.has(lateId),
             false);
  const after = await outcome(asyncCall((id) => deliverAfter(id, '"next"', 0)));
  checkEqual('calls after a time-out still work', after, { value: 'next' });
  const waiting = pendingRequests.size;
  window.__deliver(ids[0], '"again"');
  window.__deliver('r999999', '"never asked"');
  checkEqual('answers for finished or unknown ids change nothing', pendingRequests.size, waiting);

  // The wrappers over the real bridge.
  const init = await bridgeInit();
  checkEqual('bridgeInit answers the parsed settings with the version', init.version, '3.4');
  const settings = await bridgeSettings({});
  check('bridgeSettings answers parsed JSON', settings !== null && typeof settings === 'object',
        JSON.stringify(settings));
  checkEqual('imgProxy keeps an address and maps nothing to the empty text',
             [imgProxy('https://x/y.jpg'), imgProxy(''), imgProxy(undefined), imgProxy(null)],
             ['https://x/y.jpg', '', '', '']);
  if (typeof window.vexBrowse !== 'function') {
    let sent = null;
    window.vexBrowse = (...args) => {
      sent = args;
      return Promise.resolve('ok');
    };
    const pending = bridgeBrowse(2);
    checkEqual('bridgeBrowse sends the id, the page and the empty genre', sent.slice(1), [2, '']);
    window.__deliver(sent[0], '{"movies":[]}');
    checkEqual('bridgeBrowse resolves with the delivered answer', await pending, { movies: [] });
  }

  updateMaxIcon('maximized');
  checkEqual('the maximise glyph shows restore when maximised',
             document.getElementById('tb-max').textContent, '\uE923');
  updateMaxIcon('restored');
  checkEqual('the maximise glyph shows maximise otherwise',
             document.getElementById('tb-max').textContent, '\uE922');
});
