#!/usr/bin/env bash
# make package: the Debian package's control fields, its dependencies as dpkg-shlibdeps reads
# them off the two binaries (none written by hand), and its file list.
# Usage: tests/install/test_package.sh DIST_BUILD
set -euo pipefail
build=$(readlink -f "$1")
source=$(readlink -f "$(dirname "$0")/../..")

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

(cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) || fail "cpack: $(cat "$work/cpack.log")"
debs=("$work"/out/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "not one package: ${debs[*]}"
deb=${debs[0]}
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
arch=$(dpkg --print-architecture)
[ "$(basename "$deb")" = "vezizoreza_${version}_${arch}.deb" ] || fail "named $(basename "$deb")"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = vezizoreza ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture: $(field Architecture)"
[ -n "$(field Maintainer)" ] && [ -n "$(field Description)" ] || fail "no Maintainer or Description"
[ "$(field Suggests)" = qt6-wayland ] || fail "Suggests: $(field Suggests)"

[ "$(field Recommends)" = "fonts-wine, qt6-translations-l10n" ] || fail "Recommends: $(field Recommends)"

# The dependencies are what dpkg-shlibdeps finds for the packed binaries, and they name Qt 6;
# and one face for the Chinese texts, any of those the window fits.
dpkg-deb -x "$deb" "$work/root"
mkdir -p "$work/shlibs/debian"
printf 'Source: vezizoreza\n\nPackage: vezizoreza\nArchitecture: any\n' >"$work/shlibs/debian/control"
expected=$(cd "$work/shlibs" && dpkg-shlibdeps -O -e"$work/root/usr/bin/vezizoreza" -e"$work/root/usr/bin/vezizoreza-slave" 2>/dev/null |
  sed -n 's/^shlibs:Depends=//p')
depends=$(field Depends)
sorted() { tr ',' '\n' <<<"$1" | sed 's/^ *//; s/ *$//' | sort; }
fonts="fonts-wqy-microhei | fonts-noto-cjk | fonts-wqy-zenhei"
[ "$(sorted "$depends")" = "$(sorted "$fonts, $expected")" ] || fail "Depends: $depends, but the binaries need: $fonts, $expected"
for lib in libqt6core6 libqt6gui6 libqt6widgets6 libmodbus5; do
  grep -Eq "(^|, )$lib \(>= [0-9][^)]*\)" <<<"$depends" || fail "Depends lacks $lib with its version: $depends"
done

# The file list, and the binaries stripped.
files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sort)
want=$(sort <<'LIST'
./usr/bin/vezizoreza
./usr/bin/vezizoreza-slave
./usr/share/applications/org.vezizoreza.Vezizoreza.desktop
./usr/share/metainfo/org.vezizoreza.Vezizoreza.metainfo.xml
./usr/share/icons/hicolor/scalable/apps/org.vezizoreza.Vezizoreza.svg
./usr/share/icons/hicolor/16x16/apps/org.vezizoreza.Vezizoreza.png
./usr/share/icons/hicolor/22x22/apps/org.vezizoreza.Vezizoreza.png
./usr/share/icons/hicolor/24x24/apps/org.vezizoreza.Vezizoreza.png
./usr/share/icons/hicolor/32x32/apps/org.vezizoreza.Vezizoreza.png
./usr/share/icons/hicolor/48x48/apps/org.vezizoreza.Vezizoreza.png
./usr/share/icons/hicolor/64x64/apps/org.vezizoreza.Vezizoreza.png
./usr/share/icons/hicolor/128x128/apps/org.vezizoreza.Vezizoreza.png
./usr/share/icons/hicolor/256x256/apps/org.vezizoreza.Vezizoreza.png
./usr/share/man/man1/vezizoreza.1.gz
./usr/share/man/man1/vezizoreza-slave.1.gz
./usr/share/doc/vezizoreza/copyright
./usr/share/doc/vezizoreza/changelog.gz
./etc/xdg/vezizoreza/modbus_cfg.ini
LIST
)
[ "$files" = "$want" ] || fail "the package holds: $files"
# The first settings are the administrator's to change: a conffile, which an upgrade keeps.
[ "$(dpkg-deb -I "$deb" conffiles)" = /etc/xdg/vezizoreza/modbus_cfg.ini ] ||
  fail "conffiles: $(dpkg-deb -I "$deb" conffiles 2>&1)"
cmp -s "$work/root/etc/xdg/vezizoreza/modbus_cfg.ini" "$source/packaging/modbus_cfg.ini" || fail "the first settings differ from packaging/modbus_cfg.ini"
! grep -qi '^\[Ports\]' "$work/root/etc/xdg/vezizoreza/modbus_cfg.ini" || fail "the first settings map ports"
# Stripped as the distribution strips, and built with its hardening: a stack protector, fortified
# functions, full RELRO with bind-now, position-independent, and control-flow protection.
for program in vezizoreza vezizoreza-slave; do
  binary="$work/root/usr/bin/$program"
  sections=$(readelf -SW "$binary")
  ! grep -Eq '\.debug_info|\.comment' <<<"$sections" || fail "$program is not stripped of .debug_info and .comment"
  readelf -lW "$binary" | grep -q 'GNU_RELRO' || fail "$program has no RELRO"
  readelf -dW "$binary" | grep -Eq 'BIND_NOW|FLAGS_1.*NOW' || fail "$program is not bound now: only partial RELRO"
  readelf -hW "$binary" | grep -q 'DYN ' || fail "$program is not position-independent"
  symbols=$(readelf --dyn-syms -W "$binary")
  grep -q '__stack_chk_fail' <<<"$symbols" || fail "$program has no stack protector"
  grep -Eq '__[a-z]+_chk@' <<<"$symbols" || fail "$program calls no fortified function"
  # Control-flow protection: each function opens with an indirect-branch target mark (the C
  # library's start-up code alone has two).
  if [ "$arch" = amd64 ]; then
    marks=$(objdump -d "$binary" | grep -c endbr64 || true)
    [ "$marks" -gt 10 ] || fail "$program has no control-flow protection: $marks marks"
  fi
done

# What a distribution checks a package by: no error and no warning. Informational tags are
# printed, not counted.
lintian --no-tag-display-limit "$deb" >"$work/lintian.log" 2>&1 || true
if grep -E '^[EW]: ' "$work/lintian.log" >"$work/lintian.bad"; then
  fail "lintian: $(cat "$work/lintian.bad")"
fi
grep -q . "$work/lintian.log" && sed 's/^/  lintian: /' "$work/lintian.log"
echo "package $(basename "$deb"): control fields, computed dependencies, file list, hardening and lintian as expected"
