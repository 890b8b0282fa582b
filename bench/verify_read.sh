#!/usr/bin/env bash
# The verification pass read from the device (bench/verify_read_bench: the old pass from the page cache, the
# product's flush-drop-read, O_DIRECT) on three partitions: a file on the host's disk, a loop device over
# such a file, and the same loop device throttled to READ_BPS bytes a second (default 20 MB/s, a slow eMMC)
# by the blkio controller (cgroup v1 blkio.throttle.read_bps_device, or cgroup v2 io.max where that is what
# the kernel offers). Root for the loop device and the throttle; without them only the file is measured.
#
#   bench/verify_read.sh [BUILD_FOLDER]     default: <repo>/build
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$repo/build}" && pwd)
bench=$build/bench/verify_read_bench
bps=${READ_BPS:-20000000}
[ -x "$bench" ] || {
  echo "verify_read.sh: $bench missing: build first" >&2
  exit 2
}
work=$(mktemp -d /var/tmp/verify-read.XXXXXX)
loop='' cg=''
cleanup() {
  if [ -n "$cg" ]; then rmdir "$cg" 2>/dev/null || true; fi
  if [ -n "$loop" ]; then losetup -d "$loop" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
run() { # LABEL PARTITION [COMMAND PREFIX...]
  local label=$1 part=$2
  shift 2
  echo "=== $label"
  "$@" env VERIFY_BENCH_PARTITION="$part" "$bench" --benchmark_format=console ${BENCH_FILTER:+--benchmark_filter="$BENCH_FILTER"} 2>/dev/null | grep -E '^(Cached|Product|Direct)'
}
head -c 14876672 /dev/zero >"$work/part"
run "file on the host's disk ($(df --output=fstype "$work" | tail -1))" "$work/part"
if ! loop=$(losetup -f --show "$work/part" 2>/dev/null); then
  loop=''
  echo "no loop device here: the device and the throttled device are not measured"
  exit 0
fi
run "loop device $loop" "$loop"
majmin=$(lsblk -dno MAJ:MIN "$loop" | tr -d ' ')
if [ -w /sys/fs/cgroup/blkio/cgroup.procs ]; then
  cg=/sys/fs/cgroup/blkio/verify-read-$$
  mkdir "$cg"
  echo "$majmin $bps" >"$cg/blkio.throttle.read_bps_device"
  in_cgroup() { sh -c 'echo $$ >"$1/cgroup.procs" && shift && exec "$@"' in_cgroup "$cg" "$@"; }
  run "loop device $loop, reads throttled to $bps B/s (cgroup v1 blkio.throttle)" "$loop" in_cgroup
elif grep -qw io /sys/fs/cgroup/cgroup.controllers 2>/dev/null; then
  cg=/sys/fs/cgroup/verify-read-$$
  mkdir "$cg"
  echo "$majmin rbps=$bps" >"$cg/io.max"
  in_cgroup() { sh -c 'echo $$ >"$1/cgroup.procs" && shift && exec "$@"' in_cgroup "$cg" "$@"; }
  run "loop device $loop, reads throttled to $bps B/s (cgroup v2 io.max)" "$loop" in_cgroup
else
  echo "no blkio or io controller: the throttled device is not measured"
fi
