'use strict';
// The update pill and the update checks: an automatic one shortly after start-up and every six
// hours (scheduled by the start-up script), and the manual one of the settings window. The
// native side compares versions; the page only shows the outcome.

// Where the user is sent for a new version; the native answer names the address it checked.
let updateURL = 'https://lumaro.example/app?id=lumaro';

function openUpdatePage() {
  notifyNative('vexOpenURL', updateURL);
}

// Takes the answer's address only when it is a web address: the default browser is handed
// nothing else.
function takeUpdateURL(info) {
  const url = info && typeof info.url === 'string' ? info.url.trim() : '';
  if (/^https?:\/\//i.test(url)) updateURL = url;
}

function showUpdatePill(info) {
  takeUpdateURL(info);
  const pill = document.getElementById('btn-update');
  pill.classList.add('show');
  pill.title = 'Version ' + String(info.latestVersion == null ? '' : info.latestVersion) + ' is available — you have ' +
    String(info.currentVersion == null ? '' : info.currentVersion) + '. Click to download.';
}

// The automatic check: shows or hides the pill; a request without an answer changes nothing.
function checkForUpdate() {
  if (!hasNative('vexCheckUpdate')) return Promise.resolve();
  return bridgeCheckUpdate().then(
    (info) => {
      if (info && info.updateNeeded === true) showUpdatePill(info);
      else document.getElementById('btn-update').classList.remove('show');
    },
    () => {},
  );
}

function setUpdateResult(text, colour) {
  const line = document.getElementById('update-result-text');
  line.textContent = text;
  line.style.color = colour;
  line.style.display = 'block';
}

// The settings window's button: reports every outcome, and never hides the pill.
function runUpdateCheck() {
  const button = document.getElementById('check-update-btn');
  const label = document.getElementById('check-update-label');
  label.textContent = t('update_checking');
  button.disabled = true;
  document.getElementById('update-result-text').style.display = 'none';
  const failed = () => {
    setUpdateResult(t('update_failed') + ' — ' + t('update_failed_msg'), 'var(--danger)');
    showToast(t('update_failed'));
  };
  const done = () => {
    label.textContent = t('update_btn');
    button.disabled = false;
  };
  return bridgeCheckUpdate().then(
    (info) => {
      if (info && info.updateNeeded === true) {
        showUpdatePill(info);
        setUpdateResult(t('update_available') + ' — ' + t('update_available_msg', { v: String(info.latestVersion) }),
          'var(--primary-2)');
        showToast(t('update_available'));
        openUpdatePage();
      } else if (info && info.error) {
        failed();
      } else {
        const current = info && info.currentVersion ? String(info.currentVersion) : appVersion;
        setUpdateResult(t('up_to_date') + ' — ' + t('up_to_date_msg', { v: current }), 'var(--success)');
        showToast(t('up_to_date'));
      }
      done();
    },
    () => {
      failed();
      done();
    },
  );
}

(function setUpUpdatePill() {
  document.getElementById('btn-update').addEventListener('click', () => {
    openUpdatePage();
    showToast(t('update_opening'));
  });
  document.getElementById('check-update-btn').addEventListener('click', runUpdateCheck);
})();
