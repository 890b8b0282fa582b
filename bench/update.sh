#!/usr/bin/env bash
# End-to-end update benchmark, in devboxes, in interleaved rounds (bench/update_limits_bench does the work):
#   (a) a whole 227-block update of the running updater, first chunk sent to final status, with the fallback
#       partition's cached pages dropped just before the last chunk, so the verification reads it from the
#       medium as on the panel; its tail (last chunk sent to status) is reported on its own;
#   (b) the storage limit: 227 blocks written into the same partition, one write and one fdatasync each;
#   (c) the transport limit: 227 request-reply round trips of 65544-byte messages through the same broker;
#   (e) the cold tail: what the last chunk needs at the least (its block and block 0 written and synced, the
#       partition read back from the medium in one sequential pass with the CRC-64 of the same bytes).
# Goals: a / max(b, c) <= 1.1; tail / e <= 1.1. Both ratios are taken per round, then their median.
# With BASELINE, a second updater is measured in the same rounds, in a box of its own, taking turns with the
# first, and "a faster than before by" is (a_baseline - a) / a_baseline per round.
#
#   bench/update.sh [BUILD_FOLDER]     default: <repo>/build; the updater measured is the one its
#                                      tools/devbox.conf names (UPDATER=PATH measures another binary)
#   REPS=N                             rounds (default 5)
#   BASELINE=PATH|GIT_REF              the updater to compare against: a binary, or a git ref of this
#                                      repository built into a scratch folder (e.g. BASELINE=main)
# Also the updater's resident memory, idle and at its peak, from /proc.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$repo/build}" && pwd)
reps=${REPS:-5}
devbox=$repo/tools/devbox/devbox
conf=$build/tools/devbox.conf
[ -r "$conf" ] || {
  echo "update.sh: no $conf: build first" >&2
  exit 2
}
conf_value() {
  # shellcheck source=/dev/null
  (. "$conf" && eval "printf '%s' \"\$$1\"")
}
fwimage=$(conf_value FWIMAGE_BIN)
limits=$build/bench/update_limits_bench
updater=${UPDATER:-$(conf_value UPDATER_BIN)}
for b in "$updater" "$fwimage" "$limits"; do
  [ -x "$b" ] || {
    echo "update.sh: $b missing: build first" >&2
    exit 2
  }
done
"$devbox" check >/dev/null

work=$(mktemp -d /tmp/ubench.XXXXXX)
boxes=()
cleanup() {
  local b
  for b in "${boxes[@]}"; do "$devbox" stop "$b" >/dev/null 2>&1 || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# A build folder of its own for a box whose updater is `$2`: the same devbox.conf with only UPDATER_BIN changed.
conf_for() {
  mkdir -p "$1/tools"
  grep -v '^UPDATER_BIN=' "$conf" >"$1/tools/devbox.conf"
  printf "UPDATER_BIN='%s'\n" "$2" >>"$1/tools/devbox.conf"
}

baseline=
if [ -n "${BASELINE:-}" ]; then
  if [ -x "$BASELINE" ] && [ -f "$BASELINE" ]; then
    baseline=$(realpath "$BASELINE")
  else
    echo "update.sh: building the updater of '$BASELINE' in $work/base" >&2
    mkdir -p "$work/base/src"
    git -C "$repo" archive --format=tar "$BASELINE" | tar -x -C "$work/base/src"
    cmake -S "$work/base/src" -B "$work/base/build" -DUPDATER_BUILD_TESTS=OFF -DUPDATER_BUILD_BENCH=OFF >/dev/null
    cmake --build "$work/base/build" -j "${JOBS:-4}" --target updater >/dev/null
    # shellcheck source=/dev/null
    baseline=$(. "$work/base/build/tools/devbox.conf" && printf '%s' "$UPDATER_BIN")
  fi
fi

# Starts a box for the updater `$2` in folder `$1`, waits for its connection; prints nothing.
start_box() {
  conf_for "$1.build" "$2"
  DEVBOX_BUILD=$1.build "$devbox" start "$1" >/dev/null
  boxes+=("$1")
  local i
  for ((i = 0; i < 300; i++)); do
    grep -qF "[I] OnConnect" "$1/updater.log" && break
    sleep 0.1
  done
}
box=$work/box
start_box "$box" "$updater"
pid=$(cat "$box/.box/updater.pid")
if [ -n "$baseline" ]; then
  start_box "$work/base-box" "$baseline"
fi
sleep 1
rss_kb() { awk -v k="$1:" '$1 == k { print $2 }' "/proc/$pid/status"; }
idle_before=$(rss_kb VmRSS)

"$fwimage" make "$work/new.img" --seed 1 >/dev/null
sync

# Runs one benchmark of update_limits_bench in box `$1` and prints "MS" or "MS TAIL_MS" (Update).
measure() {
  local out ms
  out=$(DEVBOX_BUILD=$1.build "$devbox" exec "$1" -- env UPDATE_BENCH_IMAGE="$work/new.img" \
    "$limits" --benchmark_filter="^$2/" --benchmark_counters_tabular=false 2>"$work/limits.log") || true
  ms=$(awk -v n="$2" 'index($1, n "/") == 1 && $3 == "ms" { print $2 }' <<<"$out")
  [ -n "$ms" ] || {
    echo "update.sh: $2 not measured in $1:" >&2
    echo "$out" >&2
    tail -n 5 "$work/limits.log" "$1/updater.log" >&2
    exit 1
  }
  if [ "$2" = Update ]; then
    printf '%s %s\n' "$ms" "$(grep -o 'tail_ms=[0-9.]*' <<<"$out" | cut -d= -f2)"
  else
    echo "$ms"
  fi
}
ratio() { awk -v x="$1" -v y="$2" 'BEGIN { printf "%.3f", x / y }'; }
max() { awk -v x="$1" -v y="$2" 'BEGIN { print (x > y) ? x : y }'; }

# The measurements take turns, so that every round sees the same load on the machine.
as=() bs=() cs=() es=() tails=() r1=() r2=() base_as=() base_tails=() gains=()
for ((r = 0; r < reps; r++)); do
  read -r a tail < <(measure "$box" Update) && [ -n "$tail" ] || exit 1
  if [ -n "$baseline" ]; then
    read -r ba btail < <(measure "$work/base-box" Update) && [ -n "$btail" ] || exit 1
    base_as+=("$ba") base_tails+=("$btail")
    gains+=("$(awk -v a="$a" -v b="$ba" 'BEGIN { printf "%.3f", (b - a) / b }')")
  fi
  b=$(measure "$box" StorageLimit) && c=$(measure "$box" TransportLimit) && e=$(measure "$box" ColdTail) || exit 1
  as+=("$a") tails+=("$tail") bs+=("$b") cs+=("$c") es+=("$e")
  r1+=("$(ratio "$a" "$(max "$b" "$c")")") r2+=("$(ratio "$tail" "$e")")
done
peak=$(rss_kb VmHWM)
sleep 1
idle_after=$(rss_kb VmRSS)
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
verdict() { awk -v x="$1" -v g="$2" 'BEGIN { print (x <= g) ? "met" : "MISSED" }'; }

printf 'medians of %d rounds, milliseconds\n' "$reps"
printf '  (a) whole update                  %8.1f  (%s)\n' "$(median "${as[@]}")" "$updater"
printf '      of it, last chunk to status   %8.1f  (partition cold)\n' "$(median "${tails[@]}")"
printf '  (b) storage limit, 227 blocks     %8.1f  (write + fdatasync each)\n' "$(median "${bs[@]}")"
printf '  (c) transport limit, 227 RTs      %8.1f\n' "$(median "${cs[@]}")"
printf '  (e) cold tail: 2 blocks + read    %8.1f  (sequential cold read + CRC-64)\n' "$(median "${es[@]}")"
printf '  a / max(b, c), per round          %8.3f  (goal <= 1.1: %s)\n' "$(median "${r1[@]}")" "$(verdict "$(median "${r1[@]}")" 1.1)"
printf '  tail / e, per round               %8.3f  (goal <= 1.1: %s)\n' "$(median "${r2[@]}")" "$(verdict "$(median "${r2[@]}")" 1.1)"
if [ -n "$baseline" ]; then
  printf '  baseline (a)                      %8.1f  (%s)\n' "$(median "${base_as[@]}")" "$baseline"
  printf '  baseline last chunk to status     %8.1f\n' "$(median "${base_tails[@]}")"
  printf '  a faster than baseline, per round %7.1f %%  (goal >= 10 %%)\n' \
    "$(awk -v g="$(median "${gains[@]}")" 'BEGIN { print 100 * g }')"
fi
printf 'updater resident memory, KiB: idle %d before the updates, %d after; peak %d\n' "$idle_before" "$idle_after" "$peak"
echo "rounds, ms: a ${as[*]}; tail ${tails[*]}; b ${bs[*]}; c ${cs[*]}; e ${es[*]}"
[ -z "$baseline" ] || echo "baseline rounds, ms: a ${base_as[*]}; tail ${base_tails[*]}"
