#!/usr/bin/env bash
# The updater waiting for the system in a devbox while "SystemAvailability" is hostile: resident memory with
# no segment and with a 1 GiB sparse segment in its place, and the time from SIGTERM to the end of the process
# with the segment missing, sparse, a FIFO or a symbolic link.
# Goals: resident memory within 1 MiB of the no-segment figure; SIGTERM honoured within 1 s in every state.
#
#   bench/hostile_segments.sh [BUILD_FOLDER]      default: <repo>/build (root)
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$repo/build}" && pwd)
export DEVBOX_BUILD=$build
devbox=$repo/tools/devbox/devbox
"$devbox" check >/dev/null
box=$(mktemp -d /tmp/uhostile.XXXXXX)
trap '"$devbox" stop "$box" >/dev/null 2>&1 || true; rm -rf "$box"' EXIT
seg=/dev/shm/SystemAvailability
rss() { awk '$1 == "VmRSS:" { print $2 }' "/proc/$(cat "$box/.box/updater.pid")/status"; }

declare -A plant=(
  [missing]=":"
  [sparse]="truncate -s 1G $seg"
  [fifo]="mkfifo $seg"
  [link]="$build/tools/devdata system-ready && mv $seg $seg.real && ln -s $seg.real $seg"
)
worst_ms=0
for state in missing sparse fifo link; do
  "$devbox" start "$box" --no-system-ready >/dev/null
  "$devbox" exec "$box" -- bash -euc "${plant[$state]}"
  sleep 3 # 15 attempts
  kib=$(rss)
  case $state in missing) base_kib=$kib ;; sparse) sparse_kib=$kib ;; esac
  start=$(date +%s%N)
  kill -TERM "$(cat "$box/.box/updater.pid")"
  while [ ! -r "$box/.box/updater.status" ]; do
    [ $(($(date +%s%N) - start)) -lt 10000000000 ] || { echo "$state: SIGTERM not honoured within 10 s"; exit 1; }
    sleep 0.01
  done
  ms=$((($(date +%s%N) - start) / 1000000))
  [ "$ms" -gt "$worst_ms" ] && worst_ms=$ms
  echo "$state: VmRSS $kib KiB, SIGTERM to exit $ms ms (status $(cat "$box/.box/updater.status"))"
  "$devbox" stop "$box" >/dev/null || true
done
echo "resident memory with a 1 GiB sparse segment: $((sparse_kib - base_kib)) KiB above none (goal <= 1024 KiB)"
echo "slowest SIGTERM: $worst_ms ms (goal <= 1000 ms; includes 10 ms polling)"
