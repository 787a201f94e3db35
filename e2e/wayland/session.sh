#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs a command inside a private headless Wayland session: sway on its headless back end
# (no XWayland, so nothing can reach X11), one D-Bus session bus with the accessibility bus
# and an unlocked keyring, and private XDG folders. sway refuses to run as root, so as root
# the whole session runs as an unprivileged user of a user namespace of its own.
#   e2e/wayland/session.sh <command> [args...]
# In the session, Ctrl+Shift+Space runs $QUILLET_SHORTCUT_COMMAND (default: quillet-hooked of
# $QUILLET_BUILD): a desktop shortcut that runs Quillet, as its users set one up on sway.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

source "$here/../session-common.sh"

if [[ ${1:-} == --inner ]]; then
  shift
  root=$QUILLET_SESSION_ROOT
  trap end_children EXIT
  start_bus_services

  cat >"$root/sway.config" <<CONFIG
xwayland disable
output HEADLESS-1 resolution 1280x800
default_border none
focus_follows_mouse no
bindsym Ctrl+Shift+space exec \$QUILLET_SHORTCUT_COMMAND
CONFIG
  WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman sway --config "$root/sway.config" >"$root/sway.log" 2>&1 &
  children+=($!)
  for _ in $(seq 200); do compgen -G "$XDG_RUNTIME_DIR/wayland-*.lock" >/dev/null && break; sleep 0.05; done
  socket=$(compgen -G "$XDG_RUNTIME_DIR/wayland-*.lock" | head -n1)
  [[ -n $socket ]] || { echo "session: sway did not start (see $root/sway.log)" >&2; exit 1; }
  socket=${socket%.lock}
  export WAYLAND_DISPLAY=${socket##*/}
  export SWAYSOCK=$(compgen -G "$XDG_RUNTIME_DIR/sway-ipc.*.sock" | head -n1)
  for _ in $(seq 100); do swaymsg -t get_outputs >/dev/null 2>&1 && break; sleep 0.05; done
  wait_for_bus_services
  # Each new virtual keyboard makes sway refocus the focused window; one idle keyboard kept for
  # the whole session stops the first key of every wtype call from being lost.
  mkfifo "$root/idle-keys"
  exec 9<>"$root/idle-keys"
  wtype - <&9 >"$root/wtype-idle.log" 2>&1 &
  children+=($!)

  run_then_end_session "$@"
fi

make_session_folders quillet-wayland
export GDK_BACKEND=wayland NO_AT_BRIDGE=0 GTK_A11Y=atspi XDG_SESSION_TYPE=wayland
export QUILLET_SHORTCUT_COMMAND=${QUILLET_SHORTCUT_COMMAND:-${QUILLET_BUILD:-$PWD/build}/bin/quillet-hooked}
unset DBUS_SESSION_BUS_ADDRESS AT_SPI_BUS_ADDRESS DISPLAY WAYLAND_DISPLAY SWAYSOCK

inner=("$here/session.sh" --inner "$@")
if [[ $(id -u) -eq 0 ]]; then
  # Inside the namespace the caller (root) is that user, so the folders are its own.
  exec unshare --user --map-user=1000 --map-group=1000 -- dbus-run-session -- "${inner[@]}"
fi
exec dbus-run-session -- "${inner[@]}"
