#!/usr/bin/env bash
# Builds the Debian package from the install rules and checks it as a distribution would: the
# control fields and run-time dependencies, the files in their places, lintian without errors,
# then installs it with dpkg into a scratch root and runs the installed lumaro-cli.
#
#   deb_test.sh BUILD_DIR APP_ID VERSION
# Exits 77 (skipped) only on a machine without dpkg-deb.
set -euo pipefail
build=$(cd "$1" && pwd)
id=$2
version=$3

if ! command -v dpkg-deb >/dev/null; then
  echo "skipped: dpkg-deb is missing, so no Debian package can be built or checked here"
  exit 77
fi
for tool in cpack lintian dpkg-shlibdeps; do
  command -v "$tool" >/dev/null || { echo "missing $tool: scripts/setup installs it"; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cpack -G DEB -B "$work/out" --config "$build/CPackConfig.cmake" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; exit 1; }
deb="$work/out/lumaro_${version}_$(dpkg --print-architecture).deb"
[ -s "$deb" ] || { echo "no package at $deb:"; ls -R "$work/out"; exit 1; }

status=0
fail() {
  echo "$1"
  status=1
}

# The control fields: the libraries the programs link, and the GStreamer plug-ins the web view
# loads at run time to play MP4 and Matroska films.
[ "$(dpkg-deb -f "$deb" Package)" = lumaro ] || fail "the package is not named lumaro"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "the package version is not $version"
depends=$(dpkg-deb -f "$deb" Depends)
for needed in libwebkit2gtk-4.1-0 libgtk-3-0 libcurl4 libre2-9 libmodest0 libglib2.0-0 \
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-libav; do
  grep -Eq "(^|, )$needed( |,|$)" <<<"$depends" || fail "Depends lacks $needed: $depends"
done
[ -n "$(dpkg-deb -f "$deb" Homepage)" ] || fail "no Homepage field"
grep -q "<" <<<"$(dpkg-deb -f "$deb" Maintainer)" || fail "the maintainer has no mail address"

# The files, in the places desktops and dpkg look for them.
contents=$(dpkg-deb --contents "$deb" | awk '{ print $NF }')
for file in ./usr/bin/lumaro ./usr/bin/lumaro-cli "./usr/share/applications/$id.desktop" \
  "./usr/share/metainfo/$id.metainfo.xml" "./usr/share/icons/hicolor/scalable/apps/$id.svg" \
  "./usr/share/icons/hicolor/48x48/apps/$id.png" ./usr/share/doc/lumaro/copyright \
  ./usr/share/doc/lumaro/changelog.gz; do
  grep -qx -- "$file" <<<"$contents" || fail "the package lacks $file"
done
if grep -v '^\./usr/' <<<"$contents" | grep -qv '^\./$'; then
  fail "files outside /usr: $(grep -v '^\./usr/' <<<"$contents" | tr '\n' ' ')"
fi
[ "$status" = 0 ] || exit 1

# Lintian's errors fail the test; its warnings are shown (but the one about running as root).
lint=0
lintian --fail-on error --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1 || lint=$?
grep -v "root privileges" "$work/lintian.log" || true
[ "$lint" = 0 ] || { echo "lintian found errors in the package"; exit 1; }

# Installed by dpkg into an empty root; its run-time libraries come from this machine.
root="$work/root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status"
dpkg --root="$root" --force-depends --force-not-root --force-script-chrootless \
  --log=/dev/null -i "$deb" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; exit 1; }
dpkg --root="$root" -s lumaro | grep -qx "Status: install ok installed" ||
  { echo "dpkg does not list lumaro as installed"; exit 1; }
[ -x "$root/usr/bin/lumaro" ] || { echo "the installed program is not executable"; exit 1; }
installed=$("$root/usr/bin/lumaro-cli" --version)
[ "$installed" = "lumaro-cli $version" ] ||
  { echo "the installed lumaro-cli says \"$installed\""; exit 1; }
echo "built, checked and installed: $(basename "$deb"), Depends: $depends"
