#!/bin/sh
# Runs the page tests; installs playwright-core from the lock file first when it is missing.
# playwright-core downloads no browser: the tests drive the system's /usr/bin/chromium.
set -eu
cd "$(dirname "$0")"
if [ ! -f node_modules/playwright-core/package.json ]; then
  PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error
fi
exec node --test --test-reporter=spec shell.test.js catalog.test.js detail.test.js xss.test.js player.test.js drawers.test.js failures.test.js update.test.js rtl_text.test.js screenshots.test.js
