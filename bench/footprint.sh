#!/usr/bin/env bash
# Footprint of the updater in a devbox, with remote forwarding on (UDP, every level, to a listener on the LAN
# host): stripped size, idle resident memory, peak resident memory during a full update, threads at idle,
# idle CPU over IDLE_SECONDS (default 60), and the same memory figures of bench's bare_reference (libmosquitto,
# libstdc++, five idle threads) in the same box.
# Goals: idle RSS <= 6.6 MB, peak <= idle + 1 MiB, idle CPU < 0.3 % of one core.
#
#   bench/footprint.sh [BUILD_FOLDER]      default: <repo>/build
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$repo/build}" && pwd)
idle_s=${IDLE_SECONDS:-60}
export DEVBOX_BUILD=$build
devbox=$repo/tools/devbox/devbox
for b in app/Updater tools/fwimage tools/fwpush tools/busctl tests/bus_flood tests/lan_peer bench/bare_reference; do
  [ -x "$build/$b" ] || {
    echo "footprint.sh: $build/$b missing: build first" >&2
    exit 2
  }
done
"$devbox" check >/dev/null
box=$(mktemp -d /tmp/ufoot.XXXXXX)
trap '"$devbox" stop "$box" >/dev/null 2>&1 || true; rm -rf "$box"' EXIT
field() { awk -v k="$1:" '$1 == k { print $2 }' "/proc/$2/status"; }
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
mb() { awk -v k="$1" 'BEGIN { printf "%.2f MB", k * 1024 / 1e6 }'; }

strip -o "$box/updater.stripped" "$build/app/Updater"
echo "updater binary: $(stat -c %s "$build/app/Updater") bytes, stripped $(stat -c %s "$box/updater.stripped") bytes"

"$devbox" start "$box" >/dev/null
for ((i = 0; i < 300; i++)); do
  grep -qF "[I] OnConnect" "$box/updater.log" && break
  sleep 0.1
done
pid=$(cat "$box/.box/updater.pid")
"$devbox" lan "$box" -- "$build/tests/lan_peer" udp-listen 5514 "$box/syslog.txt" &
sleep 0.2
"$devbox" exec "$box" -- "$build/tools/busctl" pub --as SystemConfigurator settings/syslog/get \
  --text '{"server":"10.77.0.1:5514","protocol":"udp","level":7}' >/dev/null
for ((i = 0; i < 50; i++)); do
  "$devbox" exec "$box" -- "$build/tests/bus_flood" chunks 8 --timeout 5 >/dev/null
  grep -q "Bad chunk size!" "$box/syslog.txt" 2>/dev/null && break
  sleep 0.1
done
grep -q "Bad chunk size!" "$box/syslog.txt" || {
  echo "footprint.sh: remote forwarding did not come on" >&2
  exit 1
}
sleep 2
idle_rss=$(field VmRSS "$pid")
echo "idle (forwarding on): rss $idle_rss KiB ($(mb "$idle_rss")), threads $(field Threads "$pid"), fds $(find "/proc/$pid/fd" -mindepth 1 | wc -l)"

hz=$(getconf CLK_TCK)
t0=$(cpu_ticks "$pid")
sleep "$idle_s"
t1=$(cpu_ticks "$pid")
awk -v t=$((t1 - t0)) -v hz="$hz" -v s="$idle_s" 'BEGIN { printf "idle CPU over %d s: %d ticks of 1/%d s = %.3f %% of one core\n", s, t, hz, 100 * t / hz / s }'

# Peak: the high-water mark reset, then one full update (and the sampled maximum, as a cross-check).
echo 5 >"/proc/$pid/clear_refs"
"$build/tools/fwimage" make "$box/new.img" --release-version 2.6.0 --seed 3 >/dev/null
"$devbox" exec "$box" -- "$build/tools/fwpush" "$box/new.img" --quiet --timeout 30 >"$box/fwpush.out" 2>&1 &
pusher=$!
sampled=0
while kill -0 "$pusher" 2>/dev/null; do
  r=$(field VmRSS "$pid")
  [ "$r" -le "$sampled" ] || sampled=$r
  sleep 0.02
done
wait "$pusher" || {
  echo "footprint.sh: the update failed: $(cat "$box/fwpush.out")" >&2
  exit 1
}
peak=$(field VmHWM "$pid")
echo "update: $(grep -h 'transfer took\|^status' "$box/fwpush.out" | tr '\n' ' ')"
echo "peak during the update: VmHWM $peak KiB ($(mb "$peak")), $((peak - idle_rss)) KiB above idle; sampled VmRSS max $sampled KiB"
sleep 1
echo "after the update: rss $(field VmRSS "$pid") KiB, threads $(field Threads "$pid")"

"$devbox" exec "$box" -- "$build/bench/bare_reference" &
bare=$!
sleep 3
bare_rss=$(field VmRSS "$bare")
echo "bare reference: rss $bare_rss KiB ($(mb "$bare_rss")), threads $(field Threads "$bare"); updater idle / bare = $(awk -v a="$idle_rss" -v b="$bare_rss" 'BEGIN { printf "%.2f", a / b }')"
kill -TERM "$bare"
wait "$bare" 2>/dev/null || true
