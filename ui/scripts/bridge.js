'use strict';
// The page's side of the native calls, and the only place the page calls the native side from.
// Every vex* function is a global bound by the native side before the page loads; each returns a
// promise of the call's answer. Asynchronous calls answer "ok" at once and deliver their real
// answer later through window.__deliver(id, jsonText).

// Whether the native side offers a call. The page also runs without some of them (a window
// without a native side, test stand-ins), so the features behind a missing call stay quiet.
function hasNative(name) {
  return typeof window[name] === 'function';
}

// Calls a bound function by name, looked up at call time. Answers the call's promise; a missing
// function or one that throws rejects it.
function callNative(name, ...args) {
  if (!hasNative(name)) return Promise.reject(new Error('no native call ' + name));
  try {
    return Promise.resolve(window[name](...args));
  } catch (err) {
    return Promise.reject(err);
  }
}

// A call whose outcome the page does not wait for: a missing call or a failure is ignored.
function notifyNative(name, ...args) {
  callNative(name, ...args).catch(() => {});
}

// Requests waiting for their delivered answer: id -> {resolve, reject, timer}.
const pendingRequests = new Map();
let requestCounter = 0;

// A request that has no answer after this long fails with "timeout"; a later answer is dropped.
const REQUEST_TIMEOUT_MS = 60000;

function requestTimeoutMs() {
  // Test builds shorten the wait through this property instead of waiting a full minute.
  const override = window.__bridgeTimeoutMs;
  return typeof override === 'number' && override > 0 ? override : REQUEST_TIMEOUT_MS;
}

window.__deliver = function (reqId, payload) {
  const entry = pendingRequests.get(reqId);
  if (!entry) return; // already answered, timed out or never made
  pendingRequests.delete(reqId);
  clearTimeout(entry.timer);
  let value;
  try {
    value = JSON.parse(payload === undefined || payload === null || payload === '' ? 'null' : payload);
  } catch (err) {
    entry.reject(err);
    return;
  }
  entry.resolve(value);
};

// Makes an asynchronous call: `invoker(reqId)` calls the bound function with the id first. The
// promise settles with the delivered answer, a "timeout" error, or the call's own failure.
function asyncCall(invoker) {
  requestCounter += 1;
  const reqId = 'r' + requestCounter;
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => {
      if (pendingRequests.delete(reqId)) reject(new Error('timeout'));
    }, requestTimeoutMs());
    pendingRequests.set(reqId, { resolve, reject, timer });
    const failCall = (err) => {
      if (!pendingRequests.has(reqId)) return;
      pendingRequests.delete(reqId);
      clearTimeout(timer);
      reject(err);
    };
    try {
      // The immediate "ok" carries nothing; only a failure of the call itself matters here.
      Promise.resolve(invoker(reqId)).catch(failCall);
    } catch (err) {
      failCall(err); // the bound function is missing or threw
    }
  });
}

async function bridgeInit() {
  return JSON.parse(await callNative('vexInit'));
}

async function bridgeSettings(obj) {
  return JSON.parse(await callNative('vexSettings', JSON.stringify(obj || {})));
}

// The download list as the JSON text it came in: the drawer skips a poll whose text it drew.
function bridgeDownloadsText() {
  return callNative('vexDownloads');
}

async function bridgeDlAction(action, id, label) {
  return JSON.parse(await callNative('vexDownloadAction', action, id || '', label || ''));
}

async function bridgeFav(action, id, payload) {
  return JSON.parse(await callNative('vexFavAction', action, id || '', payload || ''));
}

// A call the native side refused answers {"error": detail, "code": stable code, "reason": the
// message in the page's language}: the refusal, or null for any other answer.
function refusalOf(answer) {
  if (answer === null || typeof answer !== 'object' || Array.isArray(answer)) return null;
  return typeof answer.code === 'string' && answer.code !== '' ? answer : null;
}

// What a refusal or a failure notice says to the user: its reason, else its detail, else its code.
function reasonOf(refusal) {
  for (const key of ['reason', 'error', 'code']) {
    const text = refusal && refusal[key] != null ? String(refusal[key]).trim() : '';
    if (text) return text;
  }
  return '';
}

function bridgeBrowse(page, genre) {
  return asyncCall((id) => callNative('vexBrowse', id, page, genre || ''));
}

function bridgeSearch(q, genre) {
  return asyncCall((id) => callNative('vexSearch', id, q, genre || ''));
}

function bridgeDetail(movieId) {
  return asyncCall((id) => callNative('vexDetail', id, movieId));
}

function bridgeCheckUpdate() {
  return asyncCall((id) => callNative('vexCheckUpdate', id));
}

function bridgePickSubtitle() {
  return asyncCall((id) => callNative('vexPickSubtitle', id));
}

// Images load straight from their own addresses or data URIs; nothing is proxied.
function imgProxy(u) {
  return u ? u : '';
}
