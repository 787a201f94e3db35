#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Checks the Debian package in $1 (the build's packages folder): its dependencies, what it
# installs, that the desktop entry, AppStream data and icons validate, and lintian's verdict.
set -euo pipefail
packages=$1
debs=("$packages"/quillet_*.deb)
deb=${debs[0]}
[[ -f $deb ]] || { echo "no package in $packages" >&2; exit 1; }
failures=0
check() {  # description, command…
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what" >&2; failures=$((failures + 1)); fi
}

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
echo "Recommends: $(dpkg-deb -f "$deb" Recommends)"

# Computed from the binary: every library it links appears.
for library in libc6 libgtk-3-0 libwebkit2gtk-4.1-0 libayatana-appindicator3-1 libsecret-1-0 libcurl4 libx11-6 libxtst6; do
  check "depends on $library" grep -Eq "(^|, )$library( |,|$)" <<<"$depends"
done
# The pages' sandbox.
for program in bubblewrap xdg-dbus-proxy; do
  check "depends on $program" grep -Eq "(^|, )$program( |,|$)" <<<"$depends"
done
recommends=$(dpkg-deb -f "$deb" Recommends)
for package in fonts-noto-color-emoji fonts-noto-cjk fonts-thai-tlwg at-spi2-core gnome-keyring; do
  check "recommends $package" grep -Eq "(^|, |\| )$package( |,|$)" <<<"$recommends"
done

version=$(dpkg-deb -f "$deb" Version)
check "the installed program prints its version" test "$("$root/usr/bin/quillet" --version)" = "Quillet $version"
check "nothing outside /usr" test "$(ls "$root")" = usr

entry=$root/usr/share/applications/dev.quillet.Quillet.desktop
check "desktop entry validates" desktop-file-validate "$entry"
check "desktop entry runs quillet and offers Settings" grep -qx 'Exec=quillet --settings' "$entry"
metainfo=$root/usr/share/metainfo/dev.quillet.Quillet.metainfo.xml
check "AppStream metadata validates" appstreamcli validate --no-net --pedantic "$metainfo"
check "AppStream metadata names the licence" grep -q '<project_license>GPL-3.0-or-later</project_license>' "$metainfo"
check "copyright file is machine-readable and GPL" grep -qx 'License: GPL-3.0-or-later' "$root/usr/share/doc/quillet/copyright"

icons=$root/usr/share/icons/hicolor
check "scalable icon" test -s "$icons/scalable/apps/dev.quillet.Quillet.svg"
check "symbolic tray icon" test -s "$icons/symbolic/apps/dev.quillet.Quillet-symbolic.svg"
for size in 16 24 32 48 64 128 256; do
  check "${size}px icon is ${size}x${size}" \
    test "$(identify -format '%wx%h' "$icons/${size}x${size}/apps/dev.quillet.Quillet.png")" = "${size}x${size}"
done

check "lintian finds no errors or warnings" lintian --fail-on error,warning "$deb"

((failures == 0))
