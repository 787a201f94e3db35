#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs a command inside a private headless GNOME session: GNOME Shell on a virtual monitor
# (Wayland only), GNOME's media-keys daemon (custom keyboard shortcuts) and desktop portal, one
# D-Bus session bus with the accessibility bus and an unlocked keyring, a private system bus,
# and private XDG folders.
#   e2e/gnome/session.sh <command> [args...]
# Exits 77 with one line saying why when GNOME Shell cannot start here.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

source "$here/../session-common.sh"

# Starts GNOME Shell and waits until it says it has started, at most 60 seconds.
start_shell() {
  local attempt=$1
  gnome-shell --headless --wayland --no-x11 --virtual-monitor 1280x800 --wayland-display quillet-gnome \
    >"$root/shell-$attempt.log" 2>&1 &
  shell_pid=$!
  children+=($shell_pid)
  for _ in $(seq 1200); do
    grep -q "GNOME Shell started" "$root/shell-$attempt.log" && [[ -S $XDG_RUNTIME_DIR/quillet-gnome ]] && return 0
    kill -0 "$shell_pid" 2>/dev/null || return 1
    sleep 0.05
  done
  kill "$shell_pid" 2>/dev/null || true
  return 1
}

if [[ ${1:-} == --inner ]]; then
  shift
  root=$QUILLET_SESSION_ROOT
  trap end_children EXIT
  command -v gnome-shell >/dev/null || { echo "session: GNOME Shell is not installed (gnome-shell)" >&2; exit 77; }
  # GNOME Shell needs a system bus; a private empty one serves.
  cat >"$root/system-bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$root/system-bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default"><allow user="*"/><allow own="*"/><allow send_destination="*"/><allow receive_sender="*"/></policy>
</busconfig>
CONF
  dbus-daemon --config-file="$root/system-bus.conf" --nofork --nopidfile >"$root/system-bus.log" 2>&1 &
  children+=($!)
  for _ in $(seq 100); do [[ -S $root/system-bus ]] && break; sleep 0.05; done
  export DBUS_SYSTEM_BUS_ADDRESS=unix:path=$root/system-bus
  start_bus_services
  if ! start_shell 1 && ! start_shell 2; then
    echo "session: GNOME Shell did not start (see $root/shell-*.log)" >&2
    exit 77
  fi
  export WAYLAND_DISPLAY=quillet-gnome
  wait_for_bus_services
  /usr/libexec/gsd-media-keys >"$root/media-keys.log" 2>&1 &
  children+=($!)
  /usr/libexec/xdg-desktop-portal-gnome >"$root/portal-gnome.log" 2>&1 &
  children+=($!)
  wait_for_owner org.freedesktop.impl.portal.desktop.gnome
  # KDE's portal installed beside GNOME's, as on many machines: it offers global shortcuts that
  # it cannot bind on GNOME.
  QT_QPA_PLATFORM=wayland /usr/lib/x86_64-linux-gnu/libexec/xdg-desktop-portal-kde >"$root/portal-kde.log" 2>&1 &
  children+=($!)
  wait_for_owner org.freedesktop.impl.portal.desktop.kde
  /usr/libexec/xdg-desktop-portal -r >"$root/portal.log" 2>&1 &
  children+=($!)
  wait_for_owner org.freedesktop.portal.Desktop
  wait_for_owner org.gnome.SettingsDaemon.MediaKeys
  run_then_end_session "$@"
fi

make_session_folders quillet-gnome
mkdir -p "$QUILLET_SESSION_ROOT/portals"
# GNOME's portal, and KDE's beside it (see below).
cp /usr/share/xdg-desktop-portal/portals/{gnome,kde}.portal "$QUILLET_SESSION_ROOT/portals/"
export XDG_DESKTOP_PORTAL_DIR=$QUILLET_SESSION_ROOT/portals
export XDG_CURRENT_DESKTOP=GNOME XDG_SESSION_DESKTOP=gnome XDG_SESSION_TYPE=wayland
export GDK_BACKEND=wayland NO_AT_BRIDGE=0 GTK_A11Y=atspi
unset DBUS_SESSION_BUS_ADDRESS DBUS_SYSTEM_BUS_ADDRESS AT_SPI_BUS_ADDRESS DISPLAY WAYLAND_DISPLAY
exec dbus-run-session -- "$here/session.sh" --inner "$@"
