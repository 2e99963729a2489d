#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Checks the manual page of every program built: it formats without a warning, has the sections a
# reader looks for, and names every option that the program's --help shows.
#
#   manual_pages_test.sh BIN_DIR SOURCE_DIR "PROGRAMS BUILT" VERSION
set -euo pipefail

bin=$(cd "$1" && pwd)
source=$2
read -r -a built <<<"${3:-}"
version=${4:-}

command -v groff >/dev/null || { echo "groff is not installed: manual pages not checked"; exit 77; }
[ ${#built[@]} -gt 0 ] || { echo "no program is built"; exit 77; }

tmp=$(mktemp -d "${TMPDIR:-/tmp}/orvanto-man.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

render() { groff -man -Tascii -P-cbou -rLL=2000n -rHY=0 "$1" 2>/dev/null; }

# The options a help text names: -x, --name, and Plessor's /name.
options_of() {
  grep -oE '(^|[][ |,(])(--?[A-Za-z][A-Za-z0-9-]*|/[A-Za-z][A-Za-z0-9]*)' "$1" | sed -E 's/^[][ |,(]//' | sort -u
}

for p in "${built[@]}"; do
  page=$source/man/$p.1
  [ -f "$page" ] || { fail "$p has no manual page man/$p.1"; continue; }

  grep -q "^\.TH [A-Z-]* 1 [0-9-]* \"orvanto $version\" \"Orvanto suite\"\$" "$page" \
    || fail "man/$p.1: its .TH line does not name version $version"
  warnings=$(groff -man -ww -z -Tascii "$page" 2>&1 || true)
  [ -z "$warnings" ] || fail "man/$p.1 does not format cleanly: $warnings"
  render "$page" >"$tmp/$p.txt"
  for section in NAME SYNOPSIS DESCRIPTION "EXIT STATUS" "SEE ALSO"; do
    grep -qx "$section" "$tmp/$p.txt" || fail "man/$p.1 has no $section section"
  done
  grep -q "^ *$p - " "$tmp/$p.txt" || fail "man/$p.1 does not begin its NAME with '$p - '"

  # Help runs in a scratch directory (a program may write a log where it runs), started by its
  # name as a user types it, so that a usage line shows no path.
  set +e
  (cd "$tmp" && PATH="$bin:$PATH" ZEL_EVENT_LOG=/dev/null QT_QPA_PLATFORM=offscreen \
    timeout 20 "$p" --help) >"$tmp/$p.help" 2>&1 </dev/null
  status=$?
  set -e
  if [ "$status" -ne 0 ]; then
    fail "$p --help ended with status $status"
    continue
  fi
  while read -r option; do
    grep -qF -- "$option" "$tmp/$p.txt" || fail "$p --help shows $option, which man/$p.1 does not describe"
  done < <(options_of "$tmp/$p.help")
done

# Pages the other way round: every page belongs to a program of the suite.
suite=" orvanto orvanto-cli plessor jam zel-board jamconv "
for page in "$source"/man/*.1; do
  name=$(basename "$page" .1)
  case $suite in
    *" $name "*) ;;
    *) fail "man/$name.1 describes no program of the suite" ;;
  esac
done

[ "$failures" -eq 0 ] || { echo "$failures problem(s) in the manual pages" >&2; exit 1; }
echo "manual pages of ${built[*]} checked"
