#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs a command inside a private headless KDE Plasma session: KWin on its virtual back end
# (Wayland only), KDE's desktop portal behind the portal front end, one D-Bus session bus with
# the accessibility bus and an unlocked keyring, and private XDG folders.
#   e2e/kde/session.sh <command> [args...]
# Exits 77 with one line saying why when KWin cannot start here.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

source "$here/../session-common.sh"

# Starts KWin and waits for its socket, at most 30 seconds; true when it is up.
start_kwin() {
  local attempt=$1
  "$root/kwin_wayland" --virtual --no-lockscreen --socket quillet-kde --width 1280 --height 800 \
    >"$root/kwin-$attempt.log" 2>&1 &
  kwin_pid=$!
  children+=($kwin_pid)
  for _ in $(seq 600); do
    [[ -S $XDG_RUNTIME_DIR/quillet-kde ]] && return 0
    kill -0 "$kwin_pid" 2>/dev/null || return 1
    sleep 0.05
  done
  kill "$kwin_pid" 2>/dev/null || true
  return 1
}

if [[ ${1:-} == --inner ]]; then
  shift
  root=$QUILLET_SESSION_ROOT
  trap end_children EXIT
  start_bus_services
  command -v kwin_wayland >/dev/null || { echo "session: KWin is not installed (kwin-wayland)" >&2; exit 77; }
  # The packaged binary carries a file capability that a container may not grant; a plain
  # copy runs without it.
  cp "$(command -v kwin_wayland)" "$root/kwin_wayland"
  kbuildsycoca5 --noincremental >"$root/sycoca.log" 2>&1 || true
  if ! start_kwin 1 && ! start_kwin 2; then
    echo "session: KWin did not start (see $root/kwin-*.log)" >&2
    exit 77
  fi
  export WAYLAND_DISPLAY=quillet-kde
  wait_for_bus_services
  # What the portal would open (System Settings, on each BindShortcuts) is written down instead.
  mkdir -p "$root/bin"
  printf '#!/bin/sh\necho "$*" >>"%s/opened.log"\n' "$root" >"$root/bin/xdg-open"
  chmod +x "$root/bin/xdg-open"
  PATH=$root/bin:$PATH /usr/lib/x86_64-linux-gnu/libexec/xdg-desktop-portal-kde >"$root/portal-kde.log" 2>&1 &
  children+=($!)
  wait_for_owner org.freedesktop.impl.portal.desktop.kde
  /usr/libexec/xdg-desktop-portal -r >"$root/portal.log" 2>&1 &
  children+=($!)
  wait_for_owner org.freedesktop.portal.Desktop
  # KWin serves screenshots only to programs a desktop file names: a copy of the interpreter
  # takes the tests' screenshots.
  cp "$(readlink -f /usr/bin/python3)" "$root/screenshot-python3"
  mkdir -p "$XDG_DATA_HOME/applications"
  cat >"$XDG_DATA_HOME/applications/quillet-e2e-screenshot.desktop" <<DESKTOP
[Desktop Entry]
Type=Application
Name=Quillet e2e screenshots
Exec=$root/screenshot-python3
NoDisplay=true
X-KDE-DBUS-Restricted-Interfaces=org.kde.KWin.ScreenShot2
DESKTOP
  kbuildsycoca5 >>"$root/sycoca.log" 2>&1 || true
  run_then_end_session "$@"
fi

make_session_folders quillet-kde
mkdir -p "$QUILLET_SESSION_ROOT/portals"
# Only KDE's portal answers, as on a Plasma desktop.
cp /usr/share/xdg-desktop-portal/portals/kde.portal "$QUILLET_SESSION_ROOT/portals/"
export XDG_DESKTOP_PORTAL_DIR=$QUILLET_SESSION_ROOT/portals
export XDG_CURRENT_DESKTOP=KDE XDG_SESSION_DESKTOP=KDE KDE_FULL_SESSION=true KDE_SESSION_VERSION=5
export QT_QPA_PLATFORM=wayland GDK_BACKEND=wayland NO_AT_BRIDGE=0 GTK_A11Y=atspi XDG_SESSION_TYPE=wayland
unset DBUS_SESSION_BUS_ADDRESS AT_SPI_BUS_ADDRESS DISPLAY WAYLAND_DISPLAY
exec dbus-run-session -- "$here/session.sh" --inner "$@"
