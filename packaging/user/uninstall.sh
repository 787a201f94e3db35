#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Removes the per-user installation this script belongs to: the program folder, the link in
# ~/.local/bin, the menu entry, icons and AppStream data, and a launch-at-login entry that
# starts this copy. Settings, history and keyring items stay; the last lines say where.
set -eu

program_dir=$(cd "$(dirname "$0")" && pwd)
manifest=$program_dir/installed-files
config_home=${XDG_CONFIG_HOME:-$HOME/.config}
app_id=dev.quillet.Quillet

if [ ! -f "$manifest" ]; then
  echo "uninstall.sh: $manifest is missing; is this an installed copy of Quillet?" >&2
  exit 1
fi

autostart=$config_home/autostart/$app_id.desktop
if [ -f "$autostart" ] && grep -qF "$program_dir/bin/quillet" "$autostart"; then
  rm -f "$autostart"
fi

sed -n 's/^file //p' "$manifest" | while IFS= read -r file; do rm -f "$file"; done
# The link is ours only while it still points into this program folder.
sed -n 's/^link //p' "$manifest" | while IFS= read -r link; do
  if [ "$(readlink "$link" 2>/dev/null)" = "$program_dir/bin/quillet" ]; then rm -f "$link"; fi
done

dirs=$(sed -n 's/^dir //p' "$manifest" | sort -r)
rm -rf "$program_dir"
# Deepest first; a folder that now holds something else stays.
printf '%s\n' "$dirs" | while IFS= read -r dir; do
  [ -n "$dir" ] && rmdir "$dir" 2>/dev/null || true
done

echo "Quillet is uninstalled."
echo "Your settings and history stay in $config_home/$app_id and your API keys in the keyring."
