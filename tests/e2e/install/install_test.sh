#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Installs the build into a temporary prefix and runs the README's tour from there: the installed
# samples are copied from share/doc/orvanto/examples, composed and played on their boards, a
# chain is created and composed by orvanto-cli, a simulated board is made by zel-board,
# orvanto-jam plays the composed programs and plessor programs the flash device; the installed
# bash completion completes the programs. The environment holds nothing of the build tree:
# PATH is the prefix's bin/ and the system's, TVNZEL_DIR and ZEL_PORTS are set only where a
# step says so.
#
#   install_test.sh CMAKE BUILD_DIR SOURCE_DIR "PROGRAMS BUILT" VERSION
set -euo pipefail

cmake=$1
build=$2
source=$3
read -r -a built <<<"${4:-}"
version=${5:-}

fail() { echo "FAIL: $*" >&2; exit 1; }
skip() { echo "skipped: $*"; }
has() { local p; for p in "${built[@]}"; do [ "$p" = "$1" ] && return 0; done; return 1; }
# The name on PATH: the Jam player is orvanto-jam there.
onpath() { if [ "$1" = jam ]; then echo orvanto-jam; else echo "$1"; fi; }

has orvanto-cli || { echo "orvanto-cli is not built: nothing to install and run"; exit 77; }

tmp=$(mktemp -d "${TMPDIR:-/tmp}/orvanto-install.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
prefix=$tmp/prefix

"$cmake" --install "$build" --prefix "$prefix" >"$tmp/install.log" || { cat "$tmp/install.log"; fail "cmake --install"; }

# Layout: programs and data in lib/orvanto, a relative link per program in bin/, a manual page each.
lib=$prefix/lib/orvanto
for f in tvdev.lst flashdev.lst nontvdev.lst nrn1010.ddf; do
  [ -f "$lib/$f" ] || fail "installation data $f is not in lib/orvanto"
done
for p in "${built[@]}"; do
  if [ ! -x "$lib/$p" ] || [ -L "$lib/$p" ]; then fail "$p is not installed in lib/orvanto"; fi
  name=$(onpath "$p")
  [ -L "$prefix/bin/$name" ] || fail "bin/$name is not a link"
  [ "$(readlink "$prefix/bin/$name")" = "../lib/orvanto/$p" ] || fail "bin/$name does not link to ../lib/orvanto/$p"
  [ -f "$prefix/share/bash-completion/completions/$name" ] || fail "no bash completion for $name"
  [ -e "$source/man/$p.1" ] || continue
  ls "$prefix/share/man/man1/$name.1"* >/dev/null 2>&1 || fail "the manual page of $name is not installed"
done
[ ! -e "$prefix/bin/jam" ] || fail "bin/jam is installed: that name belongs to Debian's jam"
if has orvanto; then
  for f in share/applications/orvanto.desktop share/mime/packages/orvanto.xml \
           share/icons/hicolor/scalable/apps/orvanto.svg; do
    [ -f "$prefix/$f" ] || fail "$f is not installed"
  done
  # The desktop entry starts the installed window with the file, for the type the MIME file defines.
  desktop=$prefix/share/applications/orvanto.desktop
  type=$(sed -n 's/.*<mime-type type="\([^"]*\)".*/\1/p' "$prefix/share/mime/packages/orvanto.xml")
  grep -q '<glob pattern="\*\.zel"/>' "$prefix/share/mime/packages/orvanto.xml" || fail "the MIME type does not claim *.zel"
  grep -qx "MimeType=$type;" "$desktop" || fail "the desktop entry does not open $type"
  grep -qx "Exec=orvanto %f" "$desktop" || fail "the desktop entry does not start orvanto with the file"
  grep -qx "Icon=orvanto" "$desktop" || fail "the desktop entry's icon is not orvanto"
fi

# Every step runs in a clean environment; the sanitizers' settings pass through.
run() {
  env -i PATH="$prefix/bin:/usr/bin:/bin" HOME="$tmp" LANG=C.UTF-8 \
    ${ASAN_OPTIONS+ASAN_OPTIONS="$ASAN_OPTIONS"} ${UBSAN_OPTIONS+UBSAN_OPTIONS="$UBSAN_OPTIONS"} \
    ZEL_EVENT_LOG=/dev/null "$@"
}

work=$tmp/work
mkdir -p "$work"
cp "$source/examples/nrn1010vp44.jed" "$source/examples/vxr1100k.jed" "$work/"
cd "$work"

# The programs found on PATH are the installed links.
[ "$(run sh -c 'command -v orvanto-cli')" = "$prefix/bin/orvanto-cli" ] || fail "orvanto-cli is not taken from the prefix"

# Every installed program answers --help and --version, and writes nothing where it runs.
mkdir -p "$tmp/answers"
for p in "${built[@]}"; do
  p=$(onpath "$p")
  (cd "$tmp/answers" && run QT_QPA_PLATFORM=offscreen timeout 20 "$p" --help) >help.out 2>&1 </dev/null \
    || { cat help.out; fail "$p --help"; }
  (cd "$tmp/answers" && run QT_QPA_PLATFORM=offscreen timeout 20 "$p" --version) >version.out 2>&1 </dev/null \
    || { cat version.out; fail "$p --version"; }
  grep -qF "$version" version.out || { cat version.out; fail "$p --version does not print $version"; }
done
[ -z "$(ls -A "$tmp/answers")" ] || fail "--help or --version left files: $(ls -A "$tmp/answers")"

# A chain of three: a Norrin CPLD, a Vexar flash device and a device of another maker.
run orvanto-cli new tour.zel --devices 3 || fail "orvanto-cli new"
run orvanto-cli set tour.zel 1 --device NRN1010VP44 --operation "Program & Verify" --file nrn1010vp44.jed \
  || fail "orvanto-cli set 1"
run orvanto-cli set tour.zel 2 --device VXR1100K --operation "Program & Verify" --file vxr1100k.jed \
  || fail "orvanto-cli set 2"
run orvanto-cli set tour.zel 3 --device GENERIC-BSCAN8 --operation "Bypass Device" || fail "orvanto-cli set 3"

# Compose reads the catalogues and the description files beside the installed program.
run orvanto-cli compose tour.zel >compose.out 2>&1 || { cat compose.out; fail "orvanto-cli compose"; }
grep -q 'Successfully composed file: "tour_Dev1.jam"' compose.out || { cat compose.out; fail "no device program"; }
for f in tour_Vrfy.jam tour_Dev1.jam tour_flash.cfg; do
  [ -s "$f" ] || fail "compose did not write $f"
done

# Started through a further link in a directory of its own, the program still finds its data
# through its real path.
mkdir -p "$tmp/links"
ln -s "$prefix/bin/orvanto-cli" "$tmp/links/orvanto-cli"
run "$tmp/links/orvanto-cli" device NRN1010VP44 >device.out 2>&1 || { cat device.out; fail "orvanto-cli through a second link"; }
grep -q "^INSTRUCTIONLENGTH 10" device.out || { cat device.out; fail "the device's description file was not read"; }

# TVNZEL_DIR still overrides the program's own directory: an empty one has no catalogues.
mkdir -p "$tmp/no-data"
set +e
run TVNZEL_DIR="$tmp/no-data" orvanto-cli compose tour.zel >override.out 2>&1
status=$?
set -e
[ "$status" -eq 255 ] || { cat override.out; fail "compose with an empty TVNZEL_DIR ended with $status, not 255"; }
grep -q "$tmp/no-data/tvdev.lst" override.out || { cat override.out; fail "the catalogue message does not name TVNZEL_DIR's file"; }

if ! has zel-board; then
  skip "zel-board is not built: no simulated board, jam and plessor are not run"
  exit 0
fi
run zel-board new board.txt --device norrin:NRN1010VP44 --device vexar:VXR1100K --device bypass:8 \
  || fail "zel-board new"
board="sim:$work/board.txt"

if has jam; then
  run ZEL_PORTS="$board" orvanto-jam -c '"tour_Vrfy.jam"' '"tour_Dev1.jam"' >jam.out 2>&1 || { cat jam.out; fail "jam"; }
  grep -q "Daisy chain validation successful" jam.out || { cat jam.out; fail "jam did not validate the chain"; }
  grep -q "PROGRAM & VERIFY operation successful" jam.out || { cat jam.out; fail "jam did not program device 1"; }
else
  skip "jam is not built: the Jam programs are not played"
fi

if has plessor; then
  run ZEL_PORTS="$board" plessor /n3 tour_flash.cfg >plessor.out 2>&1 || { cat plessor.out; fail "plessor"; }
  grep -q "Programming SUCCESSFUL" plessor.out || { cat plessor.out; fail "plessor did not program device 2"; }
  [ -s tour_flash.log ] || fail "plessor wrote no log"
else
  skip "plessor is not built: the flash device is not programmed"
fi

# The tour's samples from the installed copy: each composes and plays on its own board, as the
# window's Play runs it (orvanto-cli play; jam then plessor where orvanto-cli has no play).
if has jam && has plessor; then
  cp -r "$prefix/share/doc/orvanto/examples" "$tmp/tour"
  for sample in norrin vexar; do
    (
      cd "$tmp/tour"
      export ZEL_PORTS="sim:$tmp/tour/${sample}_board.txt"
      run orvanto-cli compose "$sample.zel" >"$sample.out" 2>&1 || { cat "$sample.out"; fail "compose of $sample.zel"; }
      if run orvanto-cli play --help >/dev/null 2>&1; then
        run ZEL_PORTS="$ZEL_PORTS" orvanto-cli play "$sample.zel" >"$sample.out" 2>&1 \
          || { cat "$sample.out"; fail "orvanto-cli play $sample.zel"; }
      else
        mapfile -t files < <(sed -n 's/^Successfully composed file: "\(.*\)"$/\1/p' "$sample.out")
        run ZEL_PORTS="$ZEL_PORTS" orvanto-jam -c "${files[@]}" >"$sample.out" 2>&1 \
          || { cat "$sample.out"; fail "orvanto-jam of $sample.zel"; }
        if [ -f "${sample}_flash.cfg" ]; then
          run ZEL_PORTS="$ZEL_PORTS" plessor /n3 "${sample}_flash.cfg" >>"$sample.out" 2>&1 \
            || { cat "$sample.out"; fail "plessor of $sample.zel"; }
        fi
      fi
      grep -q "Daisy chain validation successful" "$sample.out" || { cat "$sample.out"; fail "$sample.zel: no validation"; }
      case $sample in
        norrin) success="PROGRAM & VERIFY operation successful" ;;
        vexar) success="Programming SUCCESSFUL" ;;
      esac
      [ "$(grep -c "$success" "$sample.out")" -eq 2 ] || { cat "$sample.out"; fail "$sample.zel: not both devices programmed"; }
      for n in 1 3; do
        [ -s "${sample}_board.txt.$n.state" ] || fail "$sample.zel: device $n of the board keeps no state"
      done
    )
  done
else
  skip "jam or plessor is not built: the samples are not played"
fi

# The installed completion, as bash loads it for a command: COMP_WORDS up to the cursor.
completes() {
  local words=$1 expected=$2
  local got
  got=$(cd "$work" && run bash --norc --noprofile -c '
    for f in "$0"/*; do source "$f"; done
    read -r -a COMP_WORDS <<<"$1"
    [ "${1: -1}" = " " ] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    registered=$(complete -p "${COMP_WORDS[0]}") || exit 1
    fn=${registered#*-F }; fn=${fn%% *}
    "$fn"
    printf "%s
" "${COMPREPLY[@]}"' "$prefix/share/bash-completion/completions" "$words") \
    || fail "no completion for '$words'"
  grep -qxF -- "$expected" <<<"$got" || fail "completing '$words' gives no '$expected': $(tr '\n' ' ' <<<"$got")"
}
completes "orvanto-cli com" compose
completes "orvanto-cli set tour.zel 1 --" --operation
completes "orvanto-cli show " tour.zel
completes "orvanto-cli set tour.zel 1 --file nrn" nrn1010vp44.jed
completes "orvanto-jam -" --check
completes "orvanto-jam " tour_Dev1.jam
completes "plessor " tour_flash.cfg
completes "zel-board " serve
completes "zel-board new b.txt --cable " zelnova
completes "jamconv encode " ACA
has orvanto && completes "orvanto " tour.zel
if run orvanto-cli devices >/dev/null 2>&1; then
  completes "orvanto-cli set tour.zel 1 --device NRN1010" NRN1010VP44
  completes "orvanto-cli set tour.zel 1 --device NRN1010VP44 --operation Prog" 'Program\ \&\ Verify'
fi
echo "installed suite ran from $prefix"
