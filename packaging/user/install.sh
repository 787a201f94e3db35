#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs Quillet for the current user, without root: the program folder goes to
# ~/.local/share/quillet (replaced whole on reinstall or update), `quillet` is linked into
# ~/.local/bin, and the menu entry, icons, AppStream data and manual page go where the desktop
# and `man` look.
# Run it from the unpacked archive; the installed copy's uninstall.sh removes all of it again.
set -eu

source_dir=$(cd "$(dirname "$0")" && pwd)
data_home=${XDG_DATA_HOME:-$HOME/.local/share}
bin_dir=$HOME/.local/bin
program_dir=$data_home/quillet
app_id=dev.quillet.Quillet
manifest_name=installed-files

# Desktop entries quote Exec arguments with double quotes; \ " ` $ need two backslashes, % doubles.
exec_quoted() {
  printf '"%s"' "$(printf '%s' "$1" | sed -e 's/%/%%/g' -e 's/[\\"`$]/\\\\&/g')"
}

# Every folder this install creates is noted so that uninstalling removes exactly those.
created_dirs=$(mktemp)
make_dir() {
  if [ ! -d "$1" ]; then
    make_dir "$(dirname "$1")"
    mkdir "$1"
    echo "dir $1" >>"$created_dirs"
  fi
}

make_dir "$(dirname "$program_dir")"
staging=$(mktemp -d "$program_dir.new.XXXXXX")
trap 'rm -rf "$staging" "$created_dirs"' EXIT
cp -R "$source_dir/bin" "$source_dir/share" "$source_dir/uninstall.sh" "$staging/"
chmod 755 "$staging"

# What lies outside the program folder, as "file", "link" and "dir" lines.
manifest=$staging/$manifest_name
: >"$manifest"
if [ -f "$program_dir/$manifest_name" ]; then
  # A reinstall keeps the folders the first install created on its list.
  grep '^dir ' "$program_dir/$manifest_name" >>"$manifest" || true
fi

install_file() {  # source target
  make_dir "$(dirname "$2")"
  cp "$1" "$2.tmp.$$"
  mv -f "$2.tmp.$$" "$2"
  echo "file $2" >>"$manifest"
}

# The program folder is swapped in by rename, so a running copy keeps its files until it ends.
if [ -d "$program_dir" ]; then
  old=$program_dir.old.$$
  mv "$program_dir" "$old"
  mv "$staging" "$program_dir"
  rm -rf "$old"
else
  mv "$staging" "$program_dir"
fi
trap 'rm -f "$created_dirs"' EXIT
manifest=$program_dir/$manifest_name

exec_line=$(exec_quoted "$program_dir/bin/quillet")
make_dir "$data_home/applications"
entry=$data_home/applications/$app_id.desktop
while IFS= read -r line; do
  case $line in
    "Exec=quillet"*) printf 'Exec=%s%s\n' "$exec_line" "${line#Exec=quillet}" ;;
    *) printf '%s\n' "$line" ;;
  esac
done <"$program_dir/share/applications/$app_id.desktop" >"$entry.tmp.$$"
mv -f "$entry.tmp.$$" "$entry"
echo "file $entry" >>"$manifest"

install_file "$program_dir/share/metainfo/$app_id.metainfo.xml" "$data_home/metainfo/$app_id.metainfo.xml"
install_file "$program_dir/share/man/man1/quillet.1.gz" "$data_home/man/man1/quillet.1.gz"
(cd "$program_dir/share/icons" && find hicolor -type f) | while IFS= read -r icon; do
  install_file "$program_dir/share/icons/$icon" "$data_home/icons/$icon"
done

make_dir "$bin_dir"
ln -sfn "$program_dir/bin/quillet" "$bin_dir/quillet"
echo "link $bin_dir/quillet" >>"$manifest"

cat "$created_dirs" >>"$manifest"
sort -u -o "$manifest" "$manifest"

# Menus watch their folders; the icon theme notices new icons by the folder's time.
touch "$data_home/icons/hicolor"

version=$("$program_dir/bin/quillet" --version)
echo "$version is installed in $program_dir."
echo "Start it from your application menu, or run $bin_dir/quillet."
case ":$PATH:" in
  *":$bin_dir:"*) ;;
  *) echo "($bin_dir is not on your PATH; add it to run \`quillet\` by name.)" ;;
esac
echo "To remove it: $program_dir/uninstall.sh"
