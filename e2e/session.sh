#!/usr/bin/env bash
# Runs a command inside a private desktop session: its own Xvfb display, an EWMH window
# manager, one D-Bus session bus with the accessibility bus and an unlocked keyring, and
# private XDG folders. Nothing of the calling user's desktop is touched.
#   e2e/session.sh <command> [args...]
# QUILLET_COMPOSITOR=1 also starts a compositing manager (real translucency).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

if [[ ${1:-} == --inner ]]; then
  shift
  root=$QUILLET_SESSION_ROOT
  children=()
  cleanup() { for pid in "${children[@]}"; do kill "$pid" 2>/dev/null || true; done; }
  trap cleanup EXIT

  has_owner() {
    gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
      --method org.freedesktop.DBus.NameHasOwner "$1" 2>/dev/null | grep -q true
  }
  wait_for_owner() {
    for _ in $(seq 200); do has_owner "$1" && return 0; sleep 0.05; done
    echo "session: $1 did not appear on the session bus" >&2
    return 1
  }

  /usr/libexec/at-spi-bus-launcher --launch-immediately >"$root/atspi.log" 2>&1 &
  children+=($!)
  printf 'quillet-test' | gnome-keyring-daemon --daemonize --unlock --components=secrets >"$root/keyring.env" 2>"$root/keyring.log"
  openbox --sm-disable >"$root/openbox.log" 2>&1 &
  children+=($!)
  if [[ ${QUILLET_COMPOSITOR:-0} == 1 ]]; then
    xcompmgr >"$root/xcompmgr.log" 2>&1 &
    children+=($!)
  fi
  wait_for_owner org.a11y.Bus
  wait_for_owner org.freedesktop.secrets
  for _ in $(seq 100); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window && break; sleep 0.05; done

  status=0
  "$@" || status=$?
  # Only this session's keyring: other sessions may run on the same machine.
  keyring_pid=$(gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.GetConnectionUnixProcessID org.freedesktop.secrets 2>/dev/null |
    grep -o '[0-9]\+' | tail -n1)
  [[ -n $keyring_pid ]] && kill "$keyring_pid" 2>/dev/null || true
  exit $status
fi

root=$(mktemp -d "${TMPDIR:-/tmp}/quillet-session.XXXXXX")
mkdir -m 700 "$root/runtime"
mkdir -p "$root/config" "$root/data" "$root/cache"
export QUILLET_SESSION_ROOT=$root
export XDG_RUNTIME_DIR=$root/runtime XDG_CONFIG_HOME=$root/config XDG_DATA_HOME=$root/data XDG_CACHE_HOME=$root/cache
export GDK_BACKEND=x11 NO_AT_BRIDGE=0 GTK_A11Y=atspi
unset DBUS_SESSION_BUS_ADDRESS AT_SPI_BUS_ADDRESS WAYLAND_DISPLAY

Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$root/display" 2>"$root/xvfb.log" &
xvfb_pid=$!
trap 'kill $xvfb_pid 2>/dev/null || true' EXIT
for _ in $(seq 200); do [[ -s $root/display ]] && break; sleep 0.05; done
[[ -s $root/display ]] || { echo "session: Xvfb did not start (see $root/xvfb.log)" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$root/display")"

dbus-run-session -- "$here/session.sh" --inner "$@"
