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
# FLASH=slow models a panel's flash: each box's fallback partition is a loop device over a file on the disk
# (under /var/tmp), bound over the box's partition, and the updaters and the limit measurements run in a
# blkio cgroup of their own (cgroup v1 blkio.throttle.write_bps_device / read_bps_device) that holds that
# device to WRITE_BPS and READ_BPS, so the writes, their flushes and the verification's read pay the model's
# rates. The update is then storage-bound: the goal is a / (b + e) <= 1.05 per round (median).
# With SIGNED=1 (always with FLASH=slow), a box with an image key installed takes the same image signed by a
# key made for the run, in the same rounds (the two boxes alternate who goes first); "signed / unsigned" is
# its (a) over the unsigned box's (a) per round.
#
#   bench/update.sh [BUILD_FOLDER]     default: <repo>/build; the updater measured is the one its
#                                      tools/devbox.conf names (UPDATER=PATH measures another binary)
#   REPS=N                             rounds (default 5)
#   BASELINE=PATH|GIT_REF              the updater to compare against: a binary, or a git ref of this
#                                      repository built into a scratch folder (e.g. BASELINE=main)
#   FLASH=host|slow                    the partitions as files on the host (default), or the flash model
#   WRITE_BPS=N, READ_BPS=N            the model's rates in bytes a second, K/M/G for 10^3/10^6/10^9
#                                      (default 10M and 25M)
#   SIGNED=0|1                         also the signed update (default 0 on the host, always with slow flash)
# Also the updater's resident memory, idle and at its peak, from /proc. The slow-flash mode needs root, loop
# devices and the cgroup v1 blkio controller; it detaches its loop devices and removes its cgroup on exit.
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

# A rate with an optional decimal suffix, in bytes a second.
rate() {
  local v=$1 m=1
  case $v in
  *[kK]) m=1000 v=${v%?} ;;
  *M) m=1000000 v=${v%?} ;;
  *G) m=1000000000 v=${v%?} ;;
  esac
  [[ $v =~ ^[0-9]+$ ]] && [ "$v" -gt 0 ] || {
    echo "update.sh: '$1' is not a rate (bytes a second, e.g. 10M)" >&2
    exit 2
  }
  echo $((v * m))
}
flash=${FLASH:-host}
signed=${SIGNED:-0}
case $flash in
host) ;;
slow)
  signed=1
  write_bps=$(rate "${WRITE_BPS:-10M}")
  read_bps=$(rate "${READ_BPS:-25M}")
  command -v losetup >/dev/null && [ -e /dev/loop-control ] && [ -w /sys/fs/cgroup/blkio/cgroup.procs ] || {
    echo "update.sh: FLASH=slow needs root, loop devices and the cgroup v1 blkio controller" >&2
    exit 2
  }
  ;;
*)
  echo "update.sh: FLASH is host or slow, not '$flash'" >&2
  exit 2
  ;;
esac
case $signed in 0 | 1) ;; *)
  echo "update.sh: SIGNED is 0 or 1, not '$signed'" >&2
  exit 2
  ;;
esac

work=$(mktemp -d /tmp/ubench.XXXXXX)
boxes=() loops=() disk='' cg=''
cleanup() {
  local b i
  for b in "${boxes[@]}"; do "$devbox" stop "$b" >/dev/null 2>&1 || true; done
  for b in "${loops[@]}"; do losetup -d "$b" 2>/dev/null || true; done
  if [ -n "$cg" ]; then
    for ((i = 0; i < 50; i++)); do
      rmdir "$cg" 2>/dev/null && break
      sleep 0.1
    done
  fi
  rm -rf "$work" ${disk:+"$disk"}
}
trap cleanup EXIT
if [ "$flash" = slow ]; then
  disk=$(mktemp -d /var/tmp/ubench-flash.XXXXXX)
  cg=/sys/fs/cgroup/blkio/bench-update-$$
  mkdir "$cg"
fi
# Runs a command in the throttled cgroup.
in_cgroup() { sh -c 'echo $$ >"$1/cgroup.procs" && shift && exec "$@"' in_cgroup "$cg" "$@"; }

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

# With slow flash: the box `$1`'s fallback partition becomes a throttled loop device, its updater joins the
# throttled cgroup.
slow_flash() {
  local backing loop majmin
  backing=$disk/$(basename "$1").part
  head -c "$(stat -c %s "$1/fallback.part")" /dev/zero | tr '\0' '\377' >"$backing"
  loop=$(losetup -f --show "$backing")
  loops+=("$loop")
  majmin=$(lsblk -dno MAJ:MIN "$loop" | tr -d ' ')
  echo "$majmin $write_bps" >"$cg/blkio.throttle.write_bps_device"
  echo "$majmin $read_bps" >"$cg/blkio.throttle.read_bps_device"
  DEVBOX_BUILD=$1.build "$devbox" exec "$1" -- mount --bind "$loop" "$1/fallback.part"
  cat "$1/.box/updater.pid" >"$cg/cgroup.procs"
}

# Starts a box for the updater `$2` in folder `$1` (more start options after them), waits for its
# connection; prints nothing.
start_box() {
  local dir=$1 bin=$2
  shift 2
  conf_for "$dir.build" "$bin"
  DEVBOX_BUILD=$dir.build "$devbox" start "$dir" "$@" >/dev/null
  boxes+=("$dir")
  local i
  for ((i = 0; i < 300; i++)); do
    grep -qF "[I] OnConnect" "$dir/updater.log" && break
    sleep 0.1
  done
  if [ "$flash" = slow ]; then slow_flash "$dir"; fi
}
box=$work/box
start_box "$box" "$updater"
pid=$(cat "$box/.box/updater.pid")
if [ -n "$baseline" ]; then
  start_box "$work/base-box" "$baseline"
fi
if [ "$signed" = 1 ]; then
  "$fwimage" keygen "$work/key" >/dev/null
  start_box "$work/signed-box" "$updater" --image-key "$work/key.pub"
fi
sleep 1
rss_kb() { awk -v k="$1:" '$1 == k { print $2 }' "/proc/$pid/status"; }
idle_before=$(rss_kb VmRSS)

"$fwimage" make "$work/new.img" --seed 1 >/dev/null
if [ "$signed" = 1 ]; then
  cp "$work/new.img" "$work/signed.img"
  "$fwimage" sign "$work/signed.img" --key "$work/key" >/dev/null
fi
sync

# Runs one benchmark of update_limits_bench in box `$1` (with the image `$3`, default the unsigned one) and
# prints "MS" or "MS TAIL_MS" (Update). With slow flash it runs in the throttled cgroup.
run=()
[ "$flash" = host ] || run=(in_cgroup)
measure() {
  local out ms
  out=$("${run[@]}" env DEVBOX_BUILD="$1.build" "$devbox" exec "$1" -- env UPDATE_BENCH_IMAGE="${3:-$work/new.img}" \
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
as=() bs=() cs=() es=() tails=() r1=() r2=() r3=() base_as=() base_tails=() gains=()
sas=() stails=() sr=()
measure_signed() {
  read -r sa stail < <(measure "$work/signed-box" Update "$work/signed.img") && [ -n "$stail" ] || exit 1
}
for ((r = 0; r < reps; r++)); do
  if [ "$signed" = 1 ] && ((r % 2 == 1)); then measure_signed; fi
  read -r a tail < <(measure "$box" Update) && [ -n "$tail" ] || exit 1
  if [ "$signed" = 1 ] && ((r % 2 == 0)); then measure_signed; fi
  if [ "$signed" = 1 ]; then
    sas+=("$sa") stails+=("$stail") sr+=("$(ratio "$sa" "$a")")
  fi
  if [ -n "$baseline" ]; then
    read -r ba btail < <(measure "$work/base-box" Update) && [ -n "$btail" ] || exit 1
    base_as+=("$ba") base_tails+=("$btail")
    gains+=("$(awk -v a="$a" -v b="$ba" 'BEGIN { printf "%.3f", (b - a) / b }')")
  fi
  b=$(measure "$box" StorageLimit) && c=$(measure "$box" TransportLimit) && e=$(measure "$box" ColdTail) || exit 1
  as+=("$a") tails+=("$tail") bs+=("$b") cs+=("$c") es+=("$e")
  r1+=("$(ratio "$a" "$(max "$b" "$c")")") r2+=("$(ratio "$tail" "$e")")
  r3+=("$(awk -v a="$a" -v b="$b" -v e="$e" 'BEGIN { printf "%.3f", a / (b + e) }')")
done
peak=$(rss_kb VmHWM)
sleep 1
idle_after=$(rss_kb VmRSS)
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
verdict() { awk -v x="$1" -v g="$2" 'BEGIN { print (x <= g) ? "met" : "MISSED" }'; }

if [ "$flash" = slow ]; then
  size=$(stat -c %s "$box/fallback.part")
  printf 'flash model: the fallback partitions loop devices throttled to %d B/s writes, %d B/s reads (cgroup v1 blkio.throttle);\n' "$write_bps" "$read_bps"
  printf '  at those rates the partition (%d bytes) takes %.1f ms to write, %.1f ms to read\n' "$size" \
    "$(awk -v n="$size" -v r="$write_bps" 'BEGIN { print 1000 * n / r }')" "$(awk -v n="$size" -v r="$read_bps" 'BEGIN { print 1000 * n / r }')"
fi
printf 'medians of %d rounds, milliseconds\n' "$reps"
printf '  (a) whole update                  %8.1f  (%s)\n' "$(median "${as[@]}")" "$updater"
printf '      of it, last chunk to status   %8.1f  (partition cold)\n' "$(median "${tails[@]}")"
printf '  (b) storage limit, 227 blocks     %8.1f  (write + fdatasync each)\n' "$(median "${bs[@]}")"
printf '  (c) transport limit, 227 RTs      %8.1f\n' "$(median "${cs[@]}")"
printf '  (e) cold tail: 2 blocks + read    %8.1f  (sequential cold read + CRC-64)\n' "$(median "${es[@]}")"
printf '  a / max(b, c), per round          %8.3f  (goal <= 1.1: %s)\n' "$(median "${r1[@]}")" "$(verdict "$(median "${r1[@]}")" 1.1)"
printf '  tail / e, per round               %8.3f  (goal <= 1.1: %s)\n' "$(median "${r2[@]}")" "$(verdict "$(median "${r2[@]}")" 1.1)"
if [ "$flash" = slow ]; then
  printf '  a / (b + e), per round            %8.3f  (goal <= 1.05: %s)\n' "$(median "${r3[@]}")" "$(verdict "$(median "${r3[@]}")" 1.05)"
fi
if [ "$signed" = 1 ]; then
  goal=1.1
  [ "$flash" = host ] || goal=1.03
  printf '  signed (a), image key installed   %8.1f  (of it, last chunk to status %.1f)\n' "$(median "${sas[@]}")" "$(median "${stails[@]}")"
  printf '  signed / unsigned (a), per round  %8.3f  (goal <= %s: %s)\n' "$(median "${sr[@]}")" "$goal" "$(verdict "$(median "${sr[@]}")" "$goal")"
fi
if [ -n "$baseline" ]; then
  printf '  baseline (a)                      %8.1f  (%s)\n' "$(median "${base_as[@]}")" "$baseline"
  printf '  baseline last chunk to status     %8.1f\n' "$(median "${base_tails[@]}")"
  printf '  a faster than baseline, per round %7.1f %%  (goal >= 10 %%)\n' \
    "$(awk -v g="$(median "${gains[@]}")" 'BEGIN { print 100 * g }')"
fi
printf 'updater resident memory, KiB: idle %d before the updates, %d after; peak %d\n' "$idle_before" "$idle_after" "$peak"
echo "rounds, ms: a ${as[*]}; tail ${tails[*]}; b ${bs[*]}; c ${cs[*]}; e ${es[*]}"
echo "rounds: a / max(b, c) ${r1[*]}; tail / e ${r2[*]}; a / (b + e) ${r3[*]}"
[ "$signed" = 0 ] || echo "signed rounds: a, ms ${sas[*]}; tail, ms ${stails[*]}; signed / unsigned ${sr[*]}"
[ -z "$baseline" ] || echo "baseline rounds, ms: a ${base_as[*]}; tail ${base_tails[*]}"
