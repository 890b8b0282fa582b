#!/usr/bin/env bash
# Cross-builds crc_cross_check.cpp for AArch64 (CRC32 instructions and PMULL) and for 32-bit ARM (table
# kernels) and runs each under user-mode emulation, so every kernel is tested on an x86 host too.
# Exits 77 (skipped) when no cross compiler or emulator is installed.
set -u
src=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
files=("$src/tests/crc_cross/crc_cross_check.cpp" "$src"/util/crc32.cpp "$src"/util/crc64.cpp
  "$src"/util/crc_select.cpp "$src"/util/crc_arm.cpp "$src"/util/crc_x86.cpp)
ran=0 fail=0
for target in "aarch64-linux-gnu qemu-aarch64" "arm-linux-gnueabihf qemu-arm"; do
  # shellcheck disable=SC2086  # the pair is split into $1 (triplet) and $2 (emulator) on purpose
  set -- $target
  if ! command -v "$1-g++" >/dev/null || ! command -v "$2" >/dev/null; then
    echo "SKIP $1: $1-g++ or $2 not installed"
    continue
  fi
  if ! "$1-g++" -std=c++20 -O2 -Wall -Wextra -Wshadow -Werror -static -I"$src" "${files[@]}" -o "$tmp/check-$1"; then
    echo "FAIL $1: does not build"; fail=1; continue
  fi
  echo "== $1"
  # -cpu max offers every optional instruction the kernels test for.
  "$2" -cpu max "$tmp/check-$1" || fail=1
  ran=1
done
[ "$fail" -ne 0 ] && exit 1
[ "$ran" -eq 0 ] && exit 77
exit 0
