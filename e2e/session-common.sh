# SPDX-License-Identifier: GPL-3.0-or-later
# Shared by the desktop session scripts (session.sh, wayland/session.sh); sourced, not run.

# Private XDG folders under a fresh root folder named after $1; exports QUILLET_SESSION_ROOT.
make_session_folders() {
  root=$(mktemp -d "${TMPDIR:-/tmp}/$1.XXXXXX")
  mkdir -m 700 "$root/runtime"
  mkdir -p "$root/config" "$root/data" "$root/cache" "$root/state"
  export QUILLET_SESSION_ROOT=$root
  export XDG_RUNTIME_DIR=$root/runtime XDG_CONFIG_HOME=$root/config XDG_DATA_HOME=$root/data XDG_CACHE_HOME=$root/cache XDG_STATE_HOME=$root/state
}

# Inside the session's bus: the processes started here end with the session.
children=()
end_children() { for pid in "${children[@]}"; do kill "$pid" 2>/dev/null || true; done; }

has_owner() {
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner "$1" 2>/dev/null | grep -q true
}

wait_for_owner() {
  for _ in $(seq 200); do has_owner "$1" && return 0; sleep 0.05; done
  echo "session: $1 did not appear on the session bus" >&2
  return 1
}

# The accessibility bus and an unlocked keyring; wait_for_bus_services waits for both.
start_bus_services() {
  /usr/libexec/at-spi-bus-launcher --launch-immediately >"$root/atspi.log" 2>&1 &
  children+=($!)
  printf 'quillet-test' | gnome-keyring-daemon --daemonize --unlock --components=secrets >"$root/keyring.env" 2>"$root/keyring.log"
}

wait_for_bus_services() {
  wait_for_owner org.a11y.Bus
  wait_for_owner org.freedesktop.secrets
}

# Runs the command, ends this session's keyring (only this one: other sessions may run on the
# same machine) and exits with the command's status.
run_then_end_session() {
  local status=0
  "$@" || status=$?
  local keyring_pid
  keyring_pid=$(gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.GetConnectionUnixProcessID org.freedesktop.secrets 2>/dev/null |
    grep -o '[0-9]\+' | tail -n1)
  [[ -n $keyring_pid ]] && kill "$keyring_pid" 2>/dev/null || true
  exit $status
}
