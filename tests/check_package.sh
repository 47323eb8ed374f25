#!/usr/bin/env bash
# Builds the Debian package from the build tree into a temporary directory and checks its control
# fields and its files.
#   check_package.sh CPACK BUILD_DIR VERSION
set -euo pipefail

usage='usage: check_package.sh CPACK BUILD_DIR VERSION'
cpack=${1:?$usage}
build=${2:?$usage}
version=${3:?$usage}

fail() {
  echo "check_package: $*" >&2
  exit 1
}

for tool in "$cpack" dpkg-deb dpkg-shlibdeps desktop-file-validate; do
  command -v "$tool" >/dev/null || fail "$tool is missing"
done

out=$(mktemp -d /tmp/fenkard-package.XXXXXX)
trap 'rm -rf "$out"' EXIT

"$cpack" --config "$build/CPackConfig.cmake" -G DEB -B "$out/package" >"$out/cpack.log" 2>&1 ||
  { cat "$out/cpack.log" >&2; fail "cpack failed"; }
debs=("$out"/package/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one .deb, found: ${debs[*]}"
deb=${debs[0]}

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = fenkard-setup ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', not '$version'"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] ||
  fail "Architecture is '$(field Architecture)'"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
[ -n "$(field Description)" ] || fail "no Description"

# Package names only: versions and alternatives after the first name dropped.
depends=$(field Depends | tr ',' '\n' | sed 's/^ *//; s/[ (|].*//')
for dep in libmariadb3 libqt6widgets6; do
  grep -qx "$dep" <<<"$depends" || fail "Depends lacks $dep: $(field Depends)"
done

files=$(dpkg-deb --fsys-tarfile "$deb" | tar -t)
for file in usr/bin/fenkard-setup usr/share/applications/fenkard-setup.desktop \
  usr/share/icons/hicolor/48x48/apps/fenkard-setup.png \
  usr/share/icons/hicolor/scalable/apps/fenkard-setup.svg; do
  grep -qx "\./$file" <<<"$files" || fail "$file is not in the package"
done
if grep -E 'tst_|fakeclient|test_?support|\.a$|/include/' <<<"$files"; then
  fail "test files in the package (above)"
fi

root="$out/root"
dpkg-deb -x "$deb" "$root"
[ -x "$root/usr/bin/fenkard-setup" ] || fail "usr/bin/fenkard-setup is not executable"
desktop-file-validate "$root/usr/share/applications/fenkard-setup.desktop" ||
  fail "the desktop entry does not validate"
grep -qx 'Exec=fenkard-setup' "$root/usr/share/applications/fenkard-setup.desktop" ||
  fail "the desktop entry does not start fenkard-setup"
grep -qx 'Icon=fenkard-setup' "$root/usr/share/applications/fenkard-setup.desktop" ||
  fail "the desktop entry does not name the icon"

echo "check_package: $(basename "$deb") is fine"
