#!/usr/bin/env bash
# make install into a scratch DESTDIR: the tree, the menu entry and the metainfo as the desktop's
# own validators see them, the icon, the man pages; then the installed program started by a user
# who cannot write its folder and closed as a window manager closes it, whose settings land in
# that user's configuration folder; last, make uninstall, which must leave nothing behind.
# Usage: tests/install/test_install.sh DIST_BUILD CLOSE_WINDOW
set -euo pipefail
build=$(readlink -f "$1")
close_window=$(readlink -f "$2")
cd "$(dirname "$0")/../.."
. scripts/xvfb-lib.sh
. scripts/wait-lib.sh
gone() { ! kill -0 "$1"; }

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
work=$(mktemp -d)
chmod 755 "$work"
cleanup() {
  xvfb_stop
  chmod -R u+w "$work" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

dest="$work/dest"
mkdir "$dest"
prefix=/usr/local
DESTDIR="$dest" scripts/install "$build" "$prefix" >/dev/null
root="$dest$prefix"
id=org.vezizoreza.Vezizoreza

# The tree.
for program in vezizoreza vezizoreza-slave; do
  [ -x "$root/bin/$program" ] || fail "bin/$program is missing or cannot be run"
done
"$root/bin/vezizoreza-slave" --help | grep -q '^usage: vezizoreza-slave ' || fail "the slave does not know its name"
entry="$root/share/applications/$id.desktop"
desktop-file-validate "$entry" || fail "desktop-file-validate refuses $entry"
for line in 'Exec=vezizoreza' "Icon=$id" 'Categories=Development;Electronics;'; do
  grep -qxF "$line" "$entry" || fail "the desktop entry lacks $line"
done
for key in Name Comment; do
  for lang in '' '\[zh_CN\]' '\[zh_TW\]'; do
    grep -q "^$key$lang=." "$entry" || fail "the desktop entry lacks $key$lang"
  done
done
appstreamcli validate --no-net "$root/share/metainfo/$id.metainfo.xml" >/dev/null ||
  fail "appstreamcli refuses the metainfo: $(appstreamcli validate --no-net "$root/share/metainfo/$id.metainfo.xml")"
grep -q '<screenshot type="default">' "$root/share/metainfo/$id.metainfo.xml" || fail "the metainfo has no screenshot"
grep -q '<svg' "$root/share/icons/hicolor/scalable/apps/$id.svg" || fail "no scalable icon"
for size in 16 22 24 32 48 64 128 256; do
  png="$root/share/icons/hicolor/${size}x${size}/apps/$id.png"
  [ "$(identify -format '%wx%h' "$png" 2>/dev/null)" = "${size}x${size}" ] || fail "no ${size}x${size} icon"
done
for page in vezizoreza vezizoreza-slave; do
  man="$root/share/man/man1/$page.1.gz"
  zcat "$man" | head -1 | grep -q "^\.TH ${page^^} 1 " || fail "$page.1.gz is not the man page of $page"
  # As a UTF-8 terminal shows it, and as LANG=C does, where the Chinese names give way to their
  # English gloss.
  for device in utf8 ascii; do
    warnings=$(zcat "$man" | groff -man -T$device -K utf8 -ww -z 2>&1) || fail "groff -T$device fails on $page.1"
    [ -z "$warnings" ] || fail "groff -T$device warns on $page.1: $warnings"
  done
done
ascii=$(zcat "$root/share/man/man1/vezizoreza.1.gz" | groff -man -Tascii -K utf8 -P-cbou 2>/dev/null | tr -s ' \n' ' ')
for gloss in "choose a port with set port" "open it with open port" "any command"; do
  grep -qF "$gloss" <<<"$ascii" || fail "vezizoreza.1 under LANG=C lacks \"$gloss\""
done

# The program's folder, to a user who cannot write it: root runs it as nobody.
home="$work/home"
mkdir -p "$home/run"
as=()
if [ "$(id -u)" -eq 0 ]; then
  as=(setpriv --reuid=65534 --regid=65534 --clear-groups)
  chown -R 65534:65534 "$home"
fi
chmod 700 "$home/run"
chmod a-w "$root/bin"
! "${as[@]}" test -w "$root/bin" || fail "the user can write the program's folder"

xvfb_start
# run CONFIG_HOME [VAR=VALUE...]: the installed program, started and closed, with these more
# variables; CONFIG_HOME empty leaves XDG_CONFIG_HOME unset. AS says as whom (the user by
# default).
run() {
  local config=()
  [ -z "$1" ] || config=(XDG_CONFIG_HOME="$1")
  shift
  local who=("${as[@]}")
  [ -z "${AS:-}" ] || who=()
  env -i HOME="$home" "${config[@]}" "$@" XDG_RUNTIME_DIR="$home/run" DISPLAY="$XVFB_DISPLAY" LANG=C.UTF-8 \
    PATH=/usr/bin:/bin "${who[@]}" "$root/bin/vezizoreza" &
  local pid=$!
  # The window carries the menu entry's icon, as a task bar shows it.
  local shown=0
  DISPLAY="$XVFB_DISPLAY" "$close_window" --icon "$pid" 30 || shown=$?
  if [ "$shown" -ne 0 ]; then
    kill "$pid" 2>/dev/null || true
    [ "$shown" -ne 3 ] || fail "the installed program's window carries no icon"
    fail "the installed program showed no window"
  fi
  # A close that fails shows its message box and leaves the window open.
  if ! wait_until 30 gone "$pid"; then
    kill "$pid"
    fail "the installed program did not end on its close"
  fi
  local rc=0
  wait "$pid" || rc=$?
  [ "$rc" -eq 0 ] || fail "the installed program exited with $rc"
}
entries() { grep -c '=' "$1"; }
# A first start reads the ready requests that make install put in the tree's etc/xdg, and its
# close writes them with the 24 entries into the configuration folder, made for it.
first="$root/etc/xdg/vezizoreza/modbus_cfg.ini"
cmp -s "$first" packaging/modbus_cfg.ini || fail "no first settings in $first"
run "$home/config" XDG_CONFIG_DIRS="$work/nowhere"
kept="$home/config/vezizoreza/modbus_cfg.ini"
[ -f "$kept" ] || fail "no settings file in the configuration folder"
[ "$(cat "$kept")" = "$(cat "$first"; printf '[Main]\nPortNo=1\nBaud=12')" ] || fail "the settings file holds: $(cat "$kept")"
grep -qx 'RegNum=10' "$kept" || fail "the first start did not read the ready requests"
[ "$(entries "$kept")" -eq 24 ] || fail "not 24 entries"
[ "$(find "$root/bin" -mindepth 1 | wc -l)" -eq 2 ] || fail "something was written beside the program"

# The site's first settings in the configuration folders gives the first settings; without
# XDG_CONFIG_HOME the file goes to ~/.config, and the site's file stays as it was.
mkdir -p "$work/site/vezizoreza"
printf '[Ports]\nCOM3=/dev/null\n[Main]\nPortNo=3\nBaud=6\n[03H]\n485Addr=7\n' >"$work/site/vezizoreza/modbus_cfg.ini"
chmod -R a+rX "$work/site"
cp "$work/site/vezizoreza/modbus_cfg.ini" "$work/site.before"
run "" XDG_CONFIG_DIRS="$work/nowhere:$work/site"
kept="$home/.config/vezizoreza/modbus_cfg.ini"
[ -f "$kept" ] || fail "no settings file in ~/.config"
head -7 "$kept" | cmp -s - "$work/site.before" || fail "the first save did not start from the site's file: $(cat "$kept")"
grep -qx 'Value=' "$kept" || fail "the save is incomplete"
[ "$(entries "$kept")" -eq 25 ] || fail "not the port map plus 24 entries: $(cat "$kept")"
cmp -s "$work/site/vezizoreza/modbus_cfg.ini" "$work/site.before" || fail "the site's file changed"
[ "$(stat -c %a "$home/.config/vezizoreza")" = 700 ] || fail "the configuration folder is not the user's alone"

# Root, who may write the program's folder, writes nothing there either.
if [ "$(id -u)" -eq 0 ]; then
  chmod u+w "$root/bin"
  rm -rf "$home/.config"
  AS=root run ""
  [ "$(find "$root/bin" -mindepth 1 | wc -l)" -eq 2 ] || fail "root's run wrote beside the program: $(ls "$root/bin")"
  [ -f "$home/.config/vezizoreza/modbus_cfg.ini" ] || fail "root's run kept no settings in its configuration folder"
fi

# make uninstall takes away every file and folder make install made.
chmod u+w "$root/bin"
scripts/uninstall "$build" >/dev/null
left=$(find "$dest" -mindepth 1)
[ -z "$left" ] || fail "make uninstall left: $left"

# The first settings are the administrator's once changed: a new make install keeps them, and
# make uninstall leaves them alone, with everything else gone.
DESTDIR="$dest" scripts/install "$build" "$prefix" >/dev/null
printf '[Ports]\nCOM1=/dev/ttyUSB7\n' >>"$first"
cp "$first" "$work/site.edited"
scripts/uninstall "$build" >/dev/null 2>"$work/uninstall.err"
grep -qF "kept $first" "$work/uninstall.err" || fail "make uninstall did not say it kept $first"
cmp -s "$first" "$work/site.edited" || fail "make uninstall took the edited first settings"
left=$(find "$dest" -mindepth 1 -type f)
[ "$left" = "$first" ] || fail "make uninstall left: $left"
DESTDIR="$dest" scripts/install "$build" "$prefix" >/dev/null
cmp -s "$first" "$work/site.edited" || fail "make install replaced the edited first settings"
echo "install, run as another user, uninstall: all as expected"
