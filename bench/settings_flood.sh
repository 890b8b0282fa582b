#!/usr/bin/env bash
# A whole update alone and under a flood of 60,000-byte syslog settings payloads from SystemConfigurator
# (tests/bus_flood settings-flood: valid settings padded with an unknown member, as fast as the connection
# takes them), in one box, REPS rounds of each, interleaved. Prints fwpush's transfer time of each round,
# the medians and their ratio (goal: under the flood at most twice the time alone), and whether the broker
# dropped messages for the updater.
#
#   bench/settings_flood.sh [BUILD_FOLDER]      default: <repo>/build; root (namespaces)
#   REPS=N (default 5), SIZE=BYTES (default 60000)
set -u
repo=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=../tests/hardening/lib.sh
. "$repo/tests/hardening/lib.sh" "${1:-$repo/build}"
reps=${REPS:-5}
size=${SIZE:-60000}
need_namespaces
new_box_dir
start_box
"$fwimage" make "$box/new.img" --release-version 2.6.0 --seed 7 >/dev/null || fail "fwimage make"
# transfer: one update; prints fwpush's transfer seconds.
transfer() {
  push "$box/new.img" --quiet --timeout 60
  [ $rc -eq 0 ] && grep -qx "status: Success" <<<"$out" || fail "the update (exit $rc): $out"
  sed -n 's/^fwpush: transfer took \([0-9.]*\) s$/\1/p' <<<"$out"
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
transfer >/dev/null # the first update's buffers, as on the device
alone=() flooded=()
for ((i = 0; i < reps; i++)); do
  alone+=("$(transfer)")
  "$devbox" exec "$box" -- "$bus_flood" settings-flood 6 --size "$size" --as SystemConfigurator \
    >"$box/flood.out" 2>&1 &
  flood=$!
  sleep 1
  flooded+=("$(transfer)")
  kill -0 "$flood" 2>/dev/null || echo "note: round $i: the update outlasted the flood"
  wait "$flood" || fail "the flood: $(cat "$box/flood.out")"
  echo "round $i: alone ${alone[i]} s, under the flood ${flooded[i]} s ($(cat "$box/flood.out"))"
done
a=$(printf '%s\n' "${alone[@]}" | median)
f=$(printf '%s\n' "${flooded[@]}" | median)
echo "median: alone $a s, under the flood $f s; ratio $(awk -v a="$a" -v f="$f" 'BEGIN { printf "%.2f", f / a }') (goal <= 2)"
echo "broker lines about messages dropped for the updater: $(grep -c "dropped for client Updater" "$box/broker.log")"
