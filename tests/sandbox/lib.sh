# shellcheck shell=bash
# shellcheck disable=SC2034  # fwimage, fwpush, ... are used by the tests that source this file
# Shared set-up of the sandbox system tests; sourced by each test with the build folder as $1.
# Each test gets its own box folder and stops its box on every exit path.
set -u
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)
export DEVBOX_BUILD=$build
devbox=$repo/tools/devbox/devbox
fwimage=$build/tools/fwimage
fwpush=$build/tools/fwpush
kSkip=77

fail() {
  echo "FAIL: $*"
  exit 1
}

# Skips the test (loudly) where no namespaces can be made.
need_namespaces() {
  local why
  if ! why=$("$devbox" check 2>&1); then
    echo "SKIP: the sandbox needs mount and network namespaces: $why"
    exit $kSkip
  fi
}

# A short box folder (partition paths on the kernel command line are limited), stopped and removed at exit
# unless the test failed (then it stays for a look).
new_box_dir() {
  box=$(mktemp -d /tmp/ubox.XXXXXX)
  # shellcheck disable=SC2154  # rc is assigned first thing in the trap itself
  trap 'rc=$?; "$devbox" stop "$box" >/dev/null 2>&1; if [ $rc -eq 0 ]; then rm -rf "$box"; else echo "box folder kept: $box"; fi; exit $rc' EXIT
}

# Waits up to $2 seconds for the pattern $1 in the updater's log.
wait_log() {
  local i
  for ((i = 0; i < $2 * 10; i++)); do
    grep -qF -- "$1" "$box/updater.log" && return 0
    sleep 0.1
  done
  return 1
}

# Exact block comparison: prints the indexes of the 64 KiB blocks of files $1 and $2 that differ.
differing_blocks() {
  cmp -l "$1" "$2" 2>/dev/null | awk '{ b = int(($1 - 1) / 65536); if (!(b in seen)) { seen[b] = 1; print b } }'
}
