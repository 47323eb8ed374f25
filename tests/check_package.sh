#!/usr/bin/env bash
# Builds the Debian package from the build tree into a temporary directory and checks its control
# fields, its files, and what lintian and appstreamcli say about it.
#   check_package.sh CPACK BUILD_DIR DEBIAN_VERSION ICON_SIZES
# ICON_SIZES: the sizes the icon's PNGs are rendered in, "16,24,...".
set -euo pipefail

usage='usage: check_package.sh CPACK BUILD_DIR DEBIAN_VERSION ICON_SIZES'
cpack=${1:?$usage}
build=${2:?$usage}
version=${3:?$usage}
icon_sizes=${4:?$usage}
# What the programs say they are: the version less its Debian revision.
upstream=${version%-*}

fail() {
  echo "check_package: $*" >&2
  exit 1
}

for tool in "$cpack" dpkg-deb dpkg-shlibdeps dpkg-parsechangelog desktop-file-validate lintian appstreamcli \
  mandoc man; do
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
[[ $version == "$upstream"-[0-9]* ]] || fail "'$version' has no Debian revision"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] ||
  fail "Architecture is '$(field Architecture)'"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
[ -n "$(field Description)" ] || fail "no Description"

# Package names only: versions dropped, alternatives kept together.
relations() { field "$1" | tr ',' '\n' | sed 's/([^)]*)//g; s/^ *//; s/ *$//; s/  */ /g'; }
for dep in libmariadb3 mariadb-client libqt6widgets6; do
  relations Depends | grep -qx "$dep" || fail "Depends lacks $dep: $(field Depends)"
done
for rec in 'default-mysql-server | virtual-mysql-server' fonts-wine fonts-liberation2; do
  relations Recommends | grep -qxF "$rec" || fail "Recommends lacks $rec: $(field Recommends)"
done
relations Suggests | grep -qx bash-completion || fail "Suggests lacks bash-completion: $(field Suggests)"

root="$out/root"
dpkg-deb -x "$deb" "$root"
metainfo=$(find "$root/usr/share/metainfo" -name '*.metainfo.xml' 2>/dev/null)
[ "$(wc -l <<<"$metainfo")" = 1 ] && [ -f "$metainfo" ] || fail "expected one metainfo file, found: $metainfo"
# The desktop entry is installed under the component id the metainfo gives.
app_id=$(sed -n 's|^ *<id>\(.*\)</id>$|\1|p' "$metainfo")
[ -n "$app_id" ] || fail "the metainfo names no id"
[ "$(basename "$metainfo")" = "$app_id.metainfo.xml" ] || fail "the metainfo is not named after its id $app_id"
grep -qF "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$metainfo" ||
  fail "the metainfo does not launch $app_id.desktop"
desktop="usr/share/applications/$app_id.desktop"

files=$(dpkg-deb --fsys-tarfile "$deb" | tar -t)
icons=()
for size in ${icon_sizes//,/ }; do icons+=("usr/share/icons/hicolor/${size}x$size/apps/fenkard-setup.png"); done
for file in usr/bin/fenkard-setup usr/bin/fenkard-setup-cli "$desktop" "${icons[@]}" \
  usr/share/icons/hicolor/scalable/apps/fenkard-setup.svg \
  usr/share/man/man1/fenkard-setup.1.gz usr/share/man/man1/fenkard-setup-cli.1.gz \
  usr/share/bash-completion/completions/fenkard-setup-cli \
  usr/share/doc/fenkard-setup/copyright usr/share/doc/fenkard-setup/changelog.Debian.gz; do
  grep -qx "\./$file" <<<"$files" || fail "$file is not in the package"
done
if grep -E 'tst_|fakeclient|test_?support|\.a$|/include/' <<<"$files"; then
  fail "test files in the package (above)"
fi

for program in fenkard-setup fenkard-setup-cli; do
  [ -x "$root/usr/bin/$program" ] || fail "usr/bin/$program is not executable"
  said=$("$root/usr/bin/$program" --version) || fail "$program --version failed"
  [ "$said" = "$program $upstream" ] || fail "$program --version says '$said', not '$program $upstream'"
done

desktop-file-validate "$root/$desktop" || fail "the desktop entry does not validate"
grep -qx 'Exec=fenkard-setup' "$root/$desktop" || fail "the desktop entry does not start fenkard-setup"
grep -qx 'Icon=fenkard-setup' "$root/$desktop" || fail "the desktop entry does not name the icon"
grep -q '^Keywords=' "$root/$desktop" || fail "the desktop entry has no keywords"
# Where a desktop's menu shows tools to administrators, once.
grep -qx 'Categories=System;' "$root/$desktop" || fail "the desktop entry is not under System alone"

appstreamcli validate --no-net "$metainfo" || fail "the metainfo does not validate"
# The metainfo together with the desktop entry and the icons it leads to.
appstreamcli validate-tree --no-net "$root" || fail "the installed tree does not validate"

gzip -dc "$root/usr/share/doc/fenkard-setup/changelog.Debian.gz" >"$out/changelog"
changelog=$(dpkg-parsechangelog -l "$out/changelog" -S Version)
[ "$changelog" = "$version" ] || fail "the changelog's latest entry is $changelog, not $version"

# The completion file defines its function and binds it to the command.
bash -c '. "$1" && complete -p fenkard-setup-cli' _ "$root/usr/share/bash-completion/completions/fenkard-setup-cli" \
  >/dev/null || fail "the completion does not bind to fenkard-setup-cli"

# The manual pages: what mandoc's lint and groff's warnings find fails, and so does a word
# hyphenated at a line's end (groff knows only English rules, which break Hungarian words wrong).
for page in "$root"/usr/share/man/man1/*.1.gz; do
  name=$(basename "$page")
  mandoc -T lint -W warning "$page" || fail "mandoc objects to $name (above)"
  for width in 80 64; do
    env -i PATH="$PATH" MANWIDTH=$width man --warnings -E UTF-8 -l "$page" >"$out/page.txt" 2>"$out/man.log" ||
      { cat "$out/man.log" >&2; fail "man cannot show $name"; }
    [ ! -s "$out/man.log" ] || { cat "$out/man.log" >&2; fail "groff warns about $name (above)"; }
    if grep -n '‐$' "$out/page.txt" >&2; then fail "$name hyphenates words (above, $width columns)"; fi
  done
done

# Errors and warnings fail; informational tags are shown. (--show-overrides would make the
# overridden tags count too.)
if ! lintian --fail-on error,warning --display-info "$deb" >"$out/lintian.log" 2>&1 ||
  grep -E '^[EW]: ' "$out/lintian.log"; then
  cat "$out/lintian.log" >&2
  fail "lintian objects to the package"
fi
grep -v 'root privileges' "$out/lintian.log" || true

echo "check_package: $(basename "$deb") is fine"
