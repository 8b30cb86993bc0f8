#!/usr/bin/env bash
# Installs the build into a temporary root as a distribution package would (prefix /usr) and
# checks the desktop integration: every file in its standard place, the menu entry and the
# AppStream metadata valid, the entry's program and icon present.
#
#   install_test.sh BUILD_DIR APP_ID
set -euo pipefail
build=$1
id=$2
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT

DESTDIR="$root" cmake --install "$build" --prefix /usr >/dev/null
share="$root/usr/share"
status=0
expect() {
  if [ ! -s "$1" ]; then
    echo "missing: ${1#"$root"}"
    status=1
  fi
}

expect "$root/usr/bin/lumaro"
[ -x "$root/usr/bin/lumaro" ] || { echo "the program is not executable"; status=1; }
expect "$share/applications/$id.desktop"
expect "$share/metainfo/$id.metainfo.xml"
expect "$share/icons/hicolor/scalable/apps/$id.svg"
for size in 16 22 24 32 48 64 128 256 512; do
  png="$share/icons/hicolor/${size}x${size}/apps/$id.png"
  expect "$png"
  # A PNG's width and height are the big-endian words at bytes 16 and 20.
  if [ -s "$png" ]; then
    read -r w h < <(od -An -tu1 -j16 -N8 "$png" |
      awk '{ print $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8 }')
    [ "$w" = "$size" ] && [ "$h" = "$size" ] || { echo "$png is ${w}x${h}"; status=1; }
  fi
done
[ "$status" = 0 ] || exit 1

entry="$share/applications/$id.desktop"
grep -qx "Icon=$id" "$entry" || { echo "the entry names another icon"; exit 1; }
grep -qx "Exec=lumaro" "$entry" || { echo "the entry runs another program"; exit 1; }
grep -q "<id>$id</id>" "$share/metainfo/$id.metainfo.xml" || { echo "metadata id differs"; exit 1; }
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" \
  "$share/metainfo/$id.metainfo.xml" || { echo "metadata launches another entry"; exit 1; }

desktop-file-validate "$entry"
appstreamcli validate --no-net "$share/metainfo/$id.metainfo.xml"
echo "installed and valid: $(cd "$root" && find . -type f | sort | tr '\n' ' ')"
