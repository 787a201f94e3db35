#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs a command inside a private desktop session: its own Xvfb display, an EWMH window
# manager, one D-Bus session bus with the accessibility bus and an unlocked keyring, and
# private XDG folders. Nothing of the calling user's desktop is touched.
#   e2e/session.sh <command> [args...]
# QUILLET_COMPOSITOR=1 also starts a compositing manager (real translucency).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

source "$here/session-common.sh"

if [[ ${1:-} == --inner ]]; then
  shift
  root=$QUILLET_SESSION_ROOT
  trap end_children EXIT
  start_bus_services
  openbox --sm-disable >"$root/openbox.log" 2>&1 &
  children+=($!)
  if [[ ${QUILLET_COMPOSITOR:-0} == 1 ]]; then
    xcompmgr >"$root/xcompmgr.log" 2>&1 &
    children+=($!)
  fi
  wait_for_bus_services
  # Before the window manager is up, xprop answers "no such atom on any window".
  for _ in $(seq 100); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break; sleep 0.05; done
  run_then_end_session "$@"
fi

make_session_folders quillet-session
export GDK_BACKEND=x11 NO_AT_BRIDGE=0 GTK_A11Y=atspi
unset DBUS_SESSION_BUS_ADDRESS AT_SPI_BUS_ADDRESS WAYLAND_DISPLAY

Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$root/display" 2>"$root/xvfb.log" &
xvfb_pid=$!
trap 'kill $xvfb_pid 2>/dev/null || true' EXIT
for _ in $(seq 200); do [[ -s $root/display ]] && break; sleep 0.05; done
[[ -s $root/display ]] || { echo "session: Xvfb did not start (see $root/xvfb.log)" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$root/display")"

dbus-run-session -- "$here/session.sh" --inner "$@"
