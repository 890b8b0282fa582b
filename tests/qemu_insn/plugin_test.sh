#!/usr/bin/env bash
# The qemu_insn plugin against programs of known instruction counts (known_work.c, cross-built for 32-bit
# ARM): three threads counting at once lose no instruction and none lands on another's tag, and marks that do
# not pair up are reported as faults.
#   plugin_test.sh SOURCE_ROOT PLUGIN
# Exits 77 (skipped) when no ARM cross compiler or qemu-arm is installed.
set -euo pipefail
src=$1 plugin=$2
if ! command -v arm-linux-gnueabihf-gcc >/dev/null || ! command -v qemu-arm >/dev/null; then
  echo "SKIP: arm-linux-gnueabihf-gcc or qemu-arm not installed"
  exit 77
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
arm-linux-gnueabihf-gcc -std=gnu11 -O2 -Wall -Wextra -Werror -static -pthread -I"$src" \
  "$src/tests/qemu_insn/known_work.c" -o "$tmp/known_work"

fail=0
count() {  # MODE: runs known_work MODE under the plugin, its log in $tmp/MODE.log
  qemu-arm -cpu cortex-a7 -plugin "$plugin" -d plugin -D "$tmp/$1.log" "$tmp/known_work" "$1"
}
# The "windows W insns I" of a tag in log $1, or "none".
tag() { awk -v t="$2" '$2 == "tag" && $3 == t { print $5, $7; found = 1 } END { if (!found) print "none" }' "$1"; }
faults() { awk '$2 == "faults" { print $3 }' "$1"; }
expect() {  # WHAT GOT WANT
  if [ "$2" = "$3" ]; then
    echo "ok   $1: $2"
  else
    echo "FAIL $1: $2, expected $3"
    fail=1
  fi
}

count threads
for t in 2 4 6; do
  read -r windows work < <(tag "$tmp/threads.log" "$t")
  read -r zero_windows zero < <(tag "$tmp/threads.log" "$((t + 1))")
  expect "thread of tag $t: windows" "$windows/$zero_windows" "8/8"
  # Each window: 2 x 1,000,000 more than the same window with no iteration.
  expect "thread of tag $t: instructions beyond the empty windows" "$((work - zero))" 16000000
done
expect "threads: faults" "$(faults "$tmp/threads.log")" 0

count unpaired
expect "unpaired marks: faults" "$(faults "$tmp/unpaired.log")" 2
expect "unpaired marks: the close without an open counts nothing" "$(tag "$tmp/unpaired.log" 10)" none
expect "unpaired marks: windows of the reopened tag" "$(tag "$tmp/unpaired.log" 11 | cut -d' ' -f1)" 1
[ "$fail" -eq 0 ]
