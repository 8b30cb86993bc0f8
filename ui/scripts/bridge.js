'use strict';
// The page's side of the native calls. Every vex* function is a global bound by the native side
// before the page loads; each returns a promise of the call's answer. Asynchronous calls answer
// "ok" at once and deliver their real answer later through window.__deliver(id, jsonText).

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
  return JSON.parse(await vexInit());
}

async function bridgeSettings(obj) {
  return JSON.parse(await vexSettings(JSON.stringify(obj || {})));
}

async function bridgeDownloads() {
  return JSON.parse(await vexDownloads());
}

async function bridgeDlAction(action, id, label) {
  return vexDownloadAction(action, id || '', label || '');
}

async function bridgeFav(action, id, payload) {
  return JSON.parse(await vexFavAction(action, id || '', payload || ''));
}

function bridgeBrowse(page, genre) {
  return asyncCall((id) => vexBrowse(id, page, genre || ''));
}

function bridgeSearch(q, genre) {
  return asyncCall((id) => vexSearch(id, q, genre || ''));
}

function bridgeDetail(movieId) {
  return asyncCall((id) => vexDetail(id, movieId));
}

function bridgeCheckUpdate() {
  return asyncCall((id) => vexCheckUpdate(id));
}

// Images load straight from their own addresses or data URIs; nothing is proxied.
function imgProxy(u) {
  return u ? u : '';
}
