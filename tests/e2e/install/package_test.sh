#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds the Debian package of the build (cpack -G DEB, into a temporary directory) and checks it
# as Debian would: lintian reports no error or warning, desktop-file-validate passes the desktop
# entry, no file or relation clashes with a Debian package (the player is orvanto-jam on PATH),
# the copyright file is the Apache-2.0 one, and the samples and completions are where users look.
#
#   package_test.sh CPACK BUILD_DIR "PROGRAMS BUILT"
set -euo pipefail

cpack=$1
build=$2
read -r -a built <<<"${3:-}"

fail() { echo "FAIL: $*" >&2; exit 1; }
for tool in dpkg-deb lintian desktop-file-validate; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed (scripts/bootstrap): package not checked"; exit 77; }
done
[ ${#built[@]} -eq 6 ] || { echo "not every program is built (${built[*]}): no package checked"; exit 77; }

tmp=$(mktemp -d "${TMPDIR:-/tmp}/orvanto-package.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

"$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$tmp" >"$tmp/cpack.log" 2>&1 || { cat "$tmp/cpack.log"; fail "cpack"; }
deb=$(ls "$tmp"/*.deb)

# lintian as a user: as root it only adds a line saying so.
lintian --fail-on error,warning --no-tag-display-limit "$deb" >"$tmp/lintian.out" 2>&1 \
  || { cat "$tmp/lintian.out"; fail "lintian reports errors or warnings"; }
! grep -E '^[EW]: ' "$tmp/lintian.out" || fail "lintian reports errors or warnings"

mkdir "$tmp/root"
dpkg-deb -x "$deb" "$tmp/root"
dpkg-deb -f "$deb" >"$tmp/control"
desktop-file-validate "$tmp/root/usr/share/applications/orvanto.desktop" || fail "desktop-file-validate"

# Debian's jam (a build tool) owns /usr/bin/jam: ours is orvanto-jam, and nothing conflicts.
! grep -qE '^(Conflicts|Breaks|Replaces):' "$tmp/control" || { cat "$tmp/control"; fail "the package conflicts"; }
[ ! -e "$tmp/root/usr/bin/jam" ] || fail "the package ships /usr/bin/jam"
[ "$(readlink "$tmp/root/usr/bin/orvanto-jam")" = ../lib/orvanto/jam ] || fail "/usr/bin/orvanto-jam is not the player"
[ -x "$tmp/root/usr/lib/orvanto/jam" ] || fail "the player is not usr/lib/orvanto/jam, where Play starts it"
[ -f "$tmp/root/usr/share/man/man1/orvanto-jam.1.gz" ] || fail "no manual page for orvanto-jam"

copyright=$tmp/root/usr/share/doc/orvanto/copyright
grep -qx 'License: Apache-2.0' "$copyright" || fail "the copyright file does not grant Apache-2.0"
grep -q '/usr/share/common-licenses/Apache-2.0' "$copyright" || fail "the copyright file does not point to the licence text"

for f in norrin.zel norrin_board.txt vexar.zel vexar_board.txt nrn1010vp44.jed vxr1100k.jed; do
  [ -f "$tmp/root/usr/share/doc/orvanto/examples/$f" ] || fail "examples/$f is not in share/doc/orvanto/examples"
done
for p in orvanto orvanto-cli orvanto-jam plessor zel-board jamconv; do
  [ -f "$tmp/root/usr/share/bash-completion/completions/$p" ] || fail "no bash completion for $p"
done
echo "package $(basename "$deb") checked"
