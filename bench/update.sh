#!/usr/bin/env bash
# End-to-end update benchmark, in one devbox run:
#   (a) a whole 227-block update pushed with fwpush (first block sent to final status);
#   (b) the storage limit: the same 227 blocks written by the partition writer, without the bus;
#   (c) the transport limit: 227 request-reply round trips of 65544-byte messages through the same broker.
# Goal: (a) within 1.15 x max(b, c). Also the updater's resident memory, idle and at its peak, from /proc.
# For information, (d): what the last chunk adds after its block (raising the sequence number, reading the
# whole partition back through the CRC-64), which (a) includes and neither limit does.
#
#   bench/update.sh [BUILD_FOLDER]       default: <repo>/build; REPS=N repetitions (default 5)
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$repo/build}" && pwd)
reps=${REPS:-5}
export DEVBOX_BUILD=$build
devbox=$repo/tools/devbox/devbox
for b in app/Updater tools/fwimage tools/fwpush bench/update_limits_bench; do
  [ -x "$build/$b" ] || {
    echo "update.sh: $build/$b missing: build first" >&2
    exit 2
  }
done
"$devbox" check >/dev/null

box=$(mktemp -d /tmp/ubench.XXXXXX)
trap '"$devbox" stop "$box" >/dev/null 2>&1 || true; rm -rf "$box"' EXIT
"$devbox" start "$box" >/dev/null
for ((i = 0; i < 300; i++)); do
  grep -qF "[I] OnConnect" "$box/updater.log" && break
  sleep 0.1
done
pid=$(cat "$box/.box/updater.pid")
sleep 1
rss_kb() { awk -v k="$1:" '$1 == k { print $2 }' "/proc/$pid/status"; }
idle_before=$(rss_kb VmRSS)

"$build/tools/fwimage" make "$box/new.img" --seed 1 >/dev/null
# Every block write ends in a system-wide sync: the image just made, and whatever else the machine wrote
# since the last measurement, would otherwise be flushed by the first block of the one that follows.
sync
# The three measurements take turns, so that each round sees the same load on the machine (every block
# write ends in a system-wide sync, whose time depends on whatever else the machine writes).
as=() bs=() cs=() ds=() ratios=()
for ((r = 0; r < reps; r++)); do
  sync
  out=$("$devbox" exec "$box" -- "$build/tools/fwpush" "$box/new.img" --quiet)
  grep -qx "status: Success" <<<"$out" || {
    echo "update.sh: update failed: $out" >&2
    exit 1
  }
  a=$(awk '/transfer took/ { print $4 * 1000 }' <<<"$out")
  sync
  limits=$("$devbox" exec "$box" -- "$build/bench/update_limits_bench" 2>"$box/limits.log")
  b=$(awk '$1 ~ /^StorageLimit/ && $3 == "ms" { print $2 }' <<<"$limits")
  c=$(awk '$1 ~ /^TransportLimit/ && $3 == "ms" { print $2 }' <<<"$limits")
  d=$(awk '$1 ~ /^StorageTail/ && $3 == "ms" { print $2 }' <<<"$limits")
  [ -n "$b" ] && [ -n "$c" ] && [ -n "$d" ] || {
    echo "update.sh: limits not measured:" >&2
    echo "$limits" >&2
    tail -n 5 "$box/limits.log" >&2
    exit 1
  }
  as+=("$a") bs+=("$b") cs+=("$c") ds+=("$d")
  ratios+=("$(awk -v a="$a" -v b="$b" -v c="$c" 'BEGIN { printf "%.3f", a / ((b > c) ? b : c) }')")
done
peak=$(rss_kb VmHWM)
sleep 1
idle_after=$(rss_kb VmRSS)
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
a=$(median "${as[@]}")
b=$(median "${bs[@]}")
c=$(median "${cs[@]}")
d=$(median "${ds[@]}")
ratio=$(median "${ratios[@]}")

awk -v a="$a" -v b="$b" -v c="$c" -v d="$d" -v r="$ratio" -v n="$reps" -v ib="$idle_before" -v ia="$idle_after" -v pk="$peak" 'BEGIN {
  printf "medians of %d rounds, milliseconds\n", n
  printf "  (a) whole update with fwpush   %8.1f\n", a
  printf "  (b) storage limit (227 blocks) %8.1f\n", b
  printf "  (c) transport limit (227 RTs)  %8.1f\n", c
  printf "  a / max(b, c), per round       %8.3f  (goal <= 1.15: %s)\n", r, (r <= 1.15) ? "met" : "MISSED"
  printf "  (d) last chunk: finalise+verify %8.1f  (in (a), in neither limit)\n", d
  printf "updater resident memory, KiB: idle %d before the updates, %d after; peak %d\n", ib, ia, pk
}'
echo "rounds, ms: a ${as[*]}; b ${bs[*]}; c ${cs[*]}; d ${ds[*]}; ratios ${ratios[*]}"
