#!/usr/bin/env bash
# End-to-end update benchmark, in devboxes, in interleaved rounds (bench/update_limits_bench does the work):
#   (a) a whole 227-block update of the running updater, first chunk sent to final status, with the fallback
#       partition's cached pages dropped just before the last chunk, so the verification reads it from the
#       medium as on the panel; its tail (last chunk sent to status) is reported on its own;
#   (b) the storage limit: 227 blocks written into the same partition, one write and one fdatasync each;
#   (c) the transport limit: 227 request-reply round trips of 65544-byte messages through the same broker;
#   (e) the cold tail: what the last chunk needs at the least (its block and block 0 written and synced, the
#       partition read back from the medium in one sequential pass with the CRC-64 of the same bytes).
# Goal: tail / e <= 1.1, the ratio taken per round, then its median. On the host a / max(b, c) is printed for
# information only: the update's goal is on the flash model (FLASH=slow).
# With BASELINE, a second updater is measured in the same rounds, in a box of its own, taking turns with the
# first, and "a faster than before by" is (a_baseline - a) / a_baseline per round.
#
# FLASH=slow models a panel's flash: each box's fallback partition is a loop device over a file on the disk
# (under /var/tmp), bound over the box's partition, and the updaters and the limit measurements run in a
# blkio cgroup of their own (cgroup v1 blkio.throttle.write_bps_device / read_bps_device) that holds that
# device to WRITE_BPS and READ_BPS, so the writes and the verification's read pay the model's rates. The
# update is then storage-bound: the goal is a / (b + e) <= 1.05 per round (median); (r), the cold read-back
# alone, gives the achieved read rate.
# What the model gets wrong, printed with its figures:
#   - the throttle lets a free burst of about rate x 0.1 s through at the start of each fresh time slice, and
#     every measurement starts after a rest, so each one gets that burst: the partition is written and read
#     about 100 ms faster than its nominal rates say. The run prints the burst-corrected model times and the
#     rates achieved (partition size / b, size / r) beside the nominal ones, and refuses rates whose burst
#     is more than a quarter of the partition (the model would then say little). The ratios stay fair: a,
#     b, e and r (and each peer in bench/peers.sh) get the same burst.
#   - it charges nothing for a flush (blkio.throttle counts bytes only), though on eMMC each cache flush
#     costs real time: the run prints the flush requests that reached the device during (a) and (b)
#     (/sys/block/loopN/stat), to set beside the peers' (bench/peers.sh). FLUSH_COST_MS=F adds F ms per such
#     flush to (a) and (b) as a derived figure, labelled so.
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
#   SIGNED=0|1                         also the signed update (default 0 on the host; always with slow
#                                      flash, where SIGNED=0 is refused)
#   FLUSH_COST_MS=F                    with slow flash: also (a) and (b) with F ms added per flush that
#                                      reached the device (a derived figure; default none)
# Also the updater's resident memory, idle and at its peak, from /proc. The slow-flash mode needs root, loop
# devices and the cgroup v1 blkio controller; it detaches its loop devices and removes its cgroup on exit.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
reps=${REPS:-5}
[[ $reps =~ ^[1-9][0-9]*$ ]] || {
  echo "update.sh: REPS is a whole number of rounds, at least 1, not '$reps'" >&2
  exit 2
}

# The settings first: a bad one stops the run before anything starts.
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
case $flash in
host) signed=${SIGNED:-0} ;;
slow) signed=${SIGNED:-1} ;;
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
flush_cost=${FLUSH_COST_MS:-}
if [ -n "$flush_cost" ]; then
  [[ $flush_cost =~ ^[0-9]+(\.[0-9]+)?$ ]] || {
    echo "update.sh: FLUSH_COST_MS is milliseconds a flush (e.g. 2 or 0.5), not '$flush_cost'" >&2
    exit 2
  }
  [ "$flash" = slow ] || {
    echo "update.sh: FLUSH_COST_MS needs FLASH=slow (the flushes are counted on the flash model's devices)" >&2
    exit 2
  }
fi
if [ "$flash" = slow ]; then
  [ "$signed" = 1 ] || {
    echo "update.sh: FLASH=slow always measures the signed update beside the unsigned one; SIGNED=0 is not a choice there" >&2
    exit 2
  }
  write_bps=$(rate "${WRITE_BPS:-10M}")
  read_bps=$(rate "${READ_BPS:-25M}")
  command -v losetup >/dev/null && [ -e /dev/loop-control ] && [ -w /sys/fs/cgroup/blkio/cgroup.procs ] || {
    echo "update.sh: FLASH=slow needs root, loop devices and the cgroup v1 blkio controller" >&2
    exit 2
  }
fi

[ -d "${1:-$repo/build}" ] || {
  echo "update.sh: no build folder ${1:-$repo/build}: build first, or name it" >&2
  exit 2
}
build=$(cd "${1:-$repo/build}" && pwd)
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
# The throttle's free burst at the start of a fresh slice, about rate x 0.1 s, must stay well below the
# partition, or the model says little: more than a quarter of it is refused.
burst_s=0.1
check_burst() {
  local what=$1 bps=$2 size=$3
  awk -v r="$bps" -v n="$size" -v t="$burst_s" 'BEGIN { exit !(r * t > n / 4) }' || return 0
  printf 'update.sh: at %s=%d B/s the throttle'"'"'s free burst at the start of each slice (about %d bytes, rate x %s s)\n' \
    "$what" "$bps" "$(awk -v r="$bps" -v t="$burst_s" 'BEGIN { printf "%d", r * t }')" "$burst_s" >&2
  printf '  is more than a quarter of the partition (%d bytes): the flash model would not hold that rate; at most %d B/s\n' \
    "$size" "$(awk -v n="$size" -v t="$burst_s" 'BEGIN { printf "%d", n / 4 / t }')" >&2
  exit 2
}
declare -A loop_of
slow_flash() {
  local backing loop majmin size
  backing=$disk/$(basename "$1").part
  size=$(stat -c %s "$1/fallback.part")
  check_burst WRITE_BPS "$write_bps" "$size"
  check_burst READ_BPS "$read_bps" "$size"
  head -c "$size" /dev/zero | tr '\0' '\377' >"$backing"
  loop=$(losetup -f --show "$backing")
  loops+=("$loop")
  loop_of[$1]=$loop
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
# The device rests half a second first, so that every measurement starts the throttle's time slices afresh:
# each one then gets the same free burst at its start (about rate x 0.1 s), which keeps the ratios fair.
run=()
[ "$flash" = host ] || run=(in_cgroup)
measure() {
  local out ms
  [ "$flash" = host ] || sleep 0.5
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

# The flush requests the box `$1`'s fallback device has completed (field 16 of its stat); 0 on the host.
flush_count() {
  if [ "$flash" = slow ]; then awk '{ print $16 }' "/sys/block/$(basename "${loop_of[$1]}")/stat"; else echo 0; fi
}

# The measurements take turns, so that every round sees the same load on the machine.
as=() bs=() cs=() es=() rs=() tails=() r1=() r2=() r3=() base_as=() base_tails=() gains=()
sas=() stails=() sr=() fas=() fbs=()
measure_signed() {
  read -r sa stail < <(measure "$work/signed-box" Update "$work/signed.img") && [ -n "$stail" ] || exit 1
}
for ((r = 0; r < reps; r++)); do
  if [ "$signed" = 1 ] && ((r % 2 == 1)); then measure_signed; fi
  f0=$(flush_count "$box")
  read -r a tail < <(measure "$box" Update) && [ -n "$tail" ] || exit 1
  fas+=($(($(flush_count "$box") - f0)))
  if [ "$signed" = 1 ] && ((r % 2 == 0)); then measure_signed; fi
  if [ "$signed" = 1 ]; then
    sas+=("$sa") stails+=("$stail") sr+=("$(ratio "$sa" "$a")")
  fi
  if [ -n "$baseline" ]; then
    read -r ba btail < <(measure "$work/base-box" Update) && [ -n "$btail" ] || exit 1
    base_as+=("$ba") base_tails+=("$btail")
    gains+=("$(awk -v a="$a" -v b="$ba" 'BEGIN { printf "%.3f", (b - a) / b }')")
  fi
  f0=$(flush_count "$box")
  b=$(measure "$box" StorageLimit) || exit 1
  fbs+=($(($(flush_count "$box") - f0)))
  c=$(measure "$box" TransportLimit) && e=$(measure "$box" ColdTail) || exit 1
  if [ "$flash" = slow ]; then
    rb=$(measure "$box" ColdRead) || exit 1
    rs+=("$rb")
  fi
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
  ms_at() { awk -v n="$1" -v r="$2" -v t="${3:-0}" 'BEGIN { printf "%.1f", 1000 * (n / r - t) }'; }
  mbs() { awk -v n="$1" -v ms="$2" 'BEGIN { printf "%.1f", n / ms / 1000 }'; }
  printf 'flash model: the fallback partitions loop devices throttled to %d B/s writes, %d B/s reads (cgroup v1 blkio.throttle);\n' "$write_bps" "$read_bps"
  printf '  the partition (%d bytes) takes %s ms to write, %s ms to read at those rates (nominal);\n' "$size" \
    "$(ms_at "$size" "$write_bps")" "$(ms_at "$size" "$read_bps")"
  printf '  %s ms and %s ms in the model, whose throttle lets about rate x %s s through free at the start of each\n' \
    "$(ms_at "$size" "$write_bps" "$burst_s")" "$(ms_at "$size" "$read_bps" "$burst_s")" "$burst_s"
  printf '  fresh slice (every measurement starts after a rest, so each gets it: the ratios stay fair)\n'
  printf '  achieved: writes %s MB/s (size / b), reads %s MB/s (size / r), against %s and %s MB/s nominal\n' \
    "$(mbs "$size" "$(median "${bs[@]}")")" "$(mbs "$size" "$(median "${rs[@]}")")" \
    "$(awk -v r="$write_bps" 'BEGIN { printf "%.1f", r / 1e6 }')" "$(awk -v r="$read_bps" 'BEGIN { printf "%.1f", r / 1e6 }')"
  printf '  the model charges nothing for a flush (the throttle counts bytes only); on eMMC each cache flush costs\n'
  printf '  real time: flushes that reached the device, median a round: (a) %s, (b) %s (peers: bench/peers.sh)\n' \
    "$(median "${fas[@]}")" "$(median "${fbs[@]}")"
fi
printf 'medians of %d rounds, milliseconds\n' "$reps"
printf '  (a) whole update                  %8.1f  (%s)\n' "$(median "${as[@]}")" "$updater"
printf '      of it, last chunk to status   %8.1f  (partition cold)\n' "$(median "${tails[@]}")"
printf '  (b) storage limit, 227 blocks     %8.1f  (write + fdatasync each)\n' "$(median "${bs[@]}")"
printf '  (c) transport limit, 227 RTs      %8.1f\n' "$(median "${cs[@]}")"
printf '  (e) cold tail: 2 blocks + read    %8.1f  (sequential cold read + CRC-64)\n' "$(median "${es[@]}")"
if [ "$flash" = slow ]; then
  printf '  (r) cold read-back alone          %8.1f  (sequential cold read + CRC-64)\n' "$(median "${rs[@]}")"
  if [ -n "$flush_cost" ]; then
    # Derived, not measured: what (a) and (b) would take if each flush that reached the device cost F ms.
    fa_ms=() fb_ms=()
    for ((r = 0; r < reps; r++)); do
      fa_ms+=("$(awk -v t="${as[r]}" -v n="${fas[r]}" -v f="$flush_cost" 'BEGIN { printf "%.1f", t + n * f }')")
      fb_ms+=("$(awk -v t="${bs[r]}" -v n="${fbs[r]}" -v f="$flush_cost" 'BEGIN { printf "%.1f", t + n * f }')")
    done
    printf '  %-32s  %8.1f  (%s flushes)\n' "(a) + $flush_cost ms a flush, derived" "$(median "${fa_ms[@]}")" "$(median "${fas[@]}")"
    printf '  %-32s  %8.1f  (%s flushes)\n' "(b) + $flush_cost ms a flush, derived" "$(median "${fb_ms[@]}")" "$(median "${fbs[@]}")"
  fi
  # On the flash model the update is storage-bound by design: its goal is a / (b + e) below.
  printf '  a / max(b, c), per round          %8.3f  (no goal on the flash model)\n' "$(median "${r1[@]}")"
else
  printf '  a / max(b, c), per round          %8.3f  (for information: the update'"'"'s goal is on the flash model, FLASH=slow)\n' "$(median "${r1[@]}")"
fi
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
echo "rounds, ms: a ${as[*]}; tail ${tails[*]}; b ${bs[*]}; c ${cs[*]}; e ${es[*]}${rs[*]:+; r ${rs[*]}}"
if [ "$flash" = slow ]; then
  echo "rounds: a / max(b, c) ${r1[*]}; tail / e ${r2[*]}; a / (b + e) ${r3[*]}"
  echo "rounds, flushes that reached the device: a ${fas[*]}; b ${fbs[*]}"
else
  echo "rounds: a / max(b, c) ${r1[*]}; tail / e ${r2[*]}"
fi
[ "$signed" = 0 ] || echo "signed rounds: a, ms ${sas[*]}; tail, ms ${stails[*]}; signed / unsigned ${sr[*]}"
[ -z "$baseline" ] || echo "baseline rounds, ms: a ${base_as[*]}; tail ${base_tails[*]}"
