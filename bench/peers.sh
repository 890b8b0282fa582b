#!/usr/bin/env bash
# The same image pushed into the same slow flash by Debian's update agents and by this project, in
# interleaved rounds. A benchmark run by hand as root, not a test.
#
# The flash: one loop device over a file on the disk (under /var/tmp), filled with 0xFF, held to WRITE_BPS
# and READ_BPS by a blkio cgroup of this run's own (cgroup v1 blkio.throttle.write_bps_device and
# read_bps_device); every writer below runs in that cgroup. The image: `fwimage make --seed 1`, as a whole
# 227-block partition (0xFF after its end). Each writer in each round, its order turning from round to round:
#   swupdate -i     a .swu (cpio: sw-description signed with CMS + the image, the raw handler to the device),
#                   the image copied to a temporary folder first; timed from the start to its line "SWUPDATE
#                   successful" (after that line it sleeps a fixed second before it exits);
#   swupdate        the same with installed-directly = true: the image streamed from the .swu into the
#     streamed      device, no temporary copy; timed the same way;
#   rauc install    a plain bundle signed with the same self-made certificate, installed by `rauc service`
#                   (on a private D-Bus daemon, in a mount namespace of its own, with a system.conf naming
#                   the device a raw slot and the no-op boot loader backend); timed around the client;
#   project (a)     the running updater in a devbox whose fallback partition is the same device, sent the
#                   image through the bus as the panel API sends it (update_limits_bench's Update: first
#                   chunk to final status, the partition's cached pages dropped before the last chunk).
# Then, in the box: (e) its cold tail (the last block and block 0 written and synced, the partition read back
# cold with its CRC-64: ColdTail) and (r) the read-back alone (cold sequential read + CRC-64: ColdRead).
# "project without read-back" is a - r. Goals, per round then the median: (a - r) / fastest peer <= 1.0;
# a / (fastest peer + e) <= 1.0. The peers hash the stream and never read the device back; for each writer
# the device's own counters (/sys/block/loopN/stat) give the flush requests and the sectors it wrote and read
# (swupdate's: by its success line).
# What the flash model gets wrong, printed with its figures:
#   - the throttle lets a free burst of about rate x 0.1 s through at the start of each fresh time slice,
#     and every timed run starts after a rest, so each gets that burst: the device is written and read about
#     100 ms faster than its nominal rates say. The run prints the burst-corrected model times and the rates
#     achieved (image size / (b), the project's storage limit: 227 blocks written and synced; size / r)
#     beside the nominal ones, and refuses rates whose burst is more than a quarter of the image. The ratios
#     stay fair: each peer and the project get the same burst.
#   - it charges nothing for a flush (blkio.throttle counts bytes only), though on eMMC each cache flush
#     costs real time: the flush requests of each writer are printed side by side. FLUSH_COST_MS=F adds F ms
#     per flush that reached the device to each writer's time, per round, as a derived figure, labelled so.
# The keys, certificate, .swu files and bundle are made once, before the rounds. A run in which part of the
# writes reached the device from outside the throttled cgroup (the kernel's writeback, a sync() elsewhere)
# is done again; before each timed run the device rests half a second (the throttle's slices start afresh).
#
#   bench/peers.sh [--install] [BUILD_FOLDER]   default: <repo>/build
#     --install                                 install Debian's swupdate and rauc (and what building their
#                                               artifacts takes) with apt-get first, those not installed
#                                               yet; without it a missing peer is skipped
#   REPS=N                                      rounds (default 5)
#   WRITE_BPS=N, READ_BPS=N                     the rates in bytes a second, K/M/G for 10^3/10^6/10^9
#                                               (default 10M and 25M, as bench/update.sh FLASH=slow)
#   FLUSH_COST_MS=F                             also each writer's time with F ms added per flush that
#                                               reached the device (a derived figure; default none)
# Leaves nothing behind: the box, the loop device, the cgroup, the D-Bus daemon and the rauc service are
# removed or ended on exit (only this run's own).
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
install=0
if [ "${1:-}" = --install ]; then
  install=1
  shift
fi
[ -d "${1:-$repo/build}" ] || {
  echo "peers.sh: no build folder ${1:-$repo/build}: build first, or name it" >&2
  exit 2
}
build=$(cd "${1:-$repo/build}" && pwd)
reps=${REPS:-5}
[[ $reps =~ ^[1-9][0-9]*$ ]] || {
  echo "peers.sh: REPS is a whole number of rounds, at least 1, not '$reps'" >&2
  exit 2
}
devbox=$repo/tools/devbox/devbox
conf=$build/tools/devbox.conf
die() {
  echo "peers.sh: $*" >&2
  exit 2
}
[ -r "$conf" ] || die "no $conf: build first"
# shellcheck source=/dev/null
fwimage=$(. "$conf" && printf '%s' "$FWIMAGE_BIN")
limits=$build/bench/update_limits_bench
for b in "$fwimage" "$limits"; do [ -x "$b" ] || die "$b missing: build first"; done
[ "$(id -u)" = 0 ] || die "run as root (loop device, cgroup, peers writing a device)"
command -v losetup >/dev/null && [ -e /dev/loop-control ] && [ -w /sys/fs/cgroup/blkio/cgroup.procs ] ||
  die "needs loop devices and the cgroup v1 blkio controller"
"$devbox" check >/dev/null

rate() {
  local v=$1 m=1
  case $v in
  *[kK]) m=1000 v=${v%?} ;;
  *M) m=1000000 v=${v%?} ;;
  *G) m=1000000000 v=${v%?} ;;
  esac
  [[ $v =~ ^[0-9]+$ ]] && [ "$v" -gt 0 ] || die "'$1' is not a rate (bytes a second, e.g. 10M)"
  echo $((v * m))
}
write_bps=$(rate "${WRITE_BPS:-10M}")
read_bps=$(rate "${READ_BPS:-25M}")
flush_cost=${FLUSH_COST_MS:-}
[ -z "$flush_cost" ] || [[ $flush_cost =~ ^[0-9]+(\.[0-9]+)?$ ]] ||
  die "FLUSH_COST_MS is milliseconds a flush (e.g. 2 or 0.5), not '$flush_cost'"
# The throttle's free burst at the start of a fresh slice, about rate x 0.1 s, must stay well below the
# image, or the model says little: more than a quarter of it is refused (checked once the size is known).
burst_s=0.1
check_burst() {
  awk -v r="$2" -v n="$3" -v t="$burst_s" 'BEGIN { exit !(r * t > n / 4) }' || return 0
  die "at $1=$2 B/s the throttle's free burst at the start of each slice (about $(awk -v r="$2" -v t="$burst_s" \
'BEGIN { printf "%d", r * t }') bytes, rate x $burst_s s) is more than a quarter of the image ($3 bytes): the flash model \
would not hold that rate; at most $(awk -v n="$3" -v t="$burst_s" 'BEGIN { printf "%d", n / 4 / t }') B/s"
}

if [ "$install" = 1 ]; then
  # Only what is missing: packages already installed are left at their versions.
  missing=()
  for p in swupdate rauc squashfs-tools cpio openssl dbus-daemon dbus-bin; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    apt-get update -qq >&2
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
  fi
fi
have() { command -v "$1" >/dev/null; }
peers=()
if have swupdate && have cpio && have openssl && have stdbuf; then
  peers+=(swupdate-i swupdate-streamed)
else
  echo "peers.sh: swupdate (or cpio, openssl) missing: not measured (--install installs it)" >&2
fi
if have rauc && have mksquashfs && have openssl && have dbus-daemon && have dbus-send; then
  peers+=(rauc)
else
  echo "peers.sh: rauc (or mksquashfs, dbus-daemon, dbus-send) missing: not measured (--install installs it)" >&2
fi

work=$(mktemp -d /var/tmp/bench-peers.XXXXXX)
box=$work/box loop='' cg='' dbus_pid='' rauc_pid='' box_started=0
cleanup() {
  local i
  [ -z "$rauc_pid" ] || kill "$rauc_pid" 2>/dev/null || true
  [ -z "$dbus_pid" ] || kill "$dbus_pid" 2>/dev/null || true
  [ "$box_started" = 0 ] || DEVBOX_BUILD=$build "$devbox" stop "$box" >/dev/null 2>&1 || true
  [ -z "$rauc_pid" ] || wait "$rauc_pid" 2>/dev/null || true
  [ -z "$loop" ] || losetup -d "$loop" 2>/dev/null || true
  if [ -n "$cg" ]; then
    for ((i = 0; i < 50; i++)); do
      rmdir "$cg" 2>/dev/null && break
      sleep 0.1
    done
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# The image and the flash.
"$fwimage" make "$work/new.img" --seed 1 >/dev/null
DEVBOX_BUILD=$build "$devbox" start "$box" >/dev/null
box_started=1
size=$(stat -c %s "$box/fallback.part")
check_burst WRITE_BPS "$write_bps" "$size"
check_burst READ_BPS "$read_bps" "$size"
{
  cat "$work/new.img"
  head -c $((size - $(stat -c %s "$work/new.img"))) /dev/zero | tr '\0' '\377'
} >"$work/part.img"
head -c "$size" /dev/zero | tr '\0' '\377' >"$work/flash"
loop=$(losetup -f --show "$work/flash")
stat_file=/sys/block/$(basename "$loop")/stat
majmin=$(lsblk -dno MAJ:MIN "$loop" | tr -d ' ')
cg=/sys/fs/cgroup/blkio/bench-peers-$$
mkdir "$cg"
echo "$majmin $write_bps" >"$cg/blkio.throttle.write_bps_device"
echo "$majmin $read_bps" >"$cg/blkio.throttle.read_bps_device"
in_cgroup() { sh -c 'echo $$ >"$1/cgroup.procs" && shift && exec "$@"' in_cgroup "$cg" "$@"; }
for ((i = 0; i < 300; i++)); do
  grep -qF "[I] OnConnect" "$box/updater.log" && break
  sleep 0.1
done
DEVBOX_BUILD=$build "$devbox" exec "$box" -- mount --bind "$loop" "$box/fallback.part"
cat "$box/.box/updater.pid" >"$cg/cgroup.procs"

# The peers' artifacts, once.
if [ ${#peers[@]} -gt 0 ]; then
  cat >"$work/cert.cnf" <<'EOF'
[req]
distinguished_name = dn
prompt = no
x509_extensions = ext
[dn]
CN = bench-peers
[ext]
basicConstraints = critical,CA:TRUE
keyUsage = critical,digitalSignature,keyCertSign
extendedKeyUsage = emailProtection,codeSigning
subjectKeyIdentifier = hash
EOF
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/key.pem" -out "$work/cert.pem" -days 30 \
    -config "$work/cert.cnf" 2>/dev/null
fi
# make_swu NAME EXTRA_IMAGE_LINE: WORK/NAME.swu for the device.
make_swu() {
  local d=$work/$1
  mkdir -p "$d"
  ln "$work/part.img" "$d/part.img"
  cat >"$d/sw-description" <<EOF
software =
{
	version = "1.0.0";
	hardware-compatibility: [ "1.0" ];
	images: (
		{
			filename = "part.img";
			device = "$loop";
			type = "raw";
			sha256 = "$(sha256sum "$work/part.img" | cut -d' ' -f1)";$2
		}
	);
}
EOF
  openssl cms -sign -in "$d/sw-description" -out "$d/sw-description.sig" -signer "$work/cert.pem" \
    -inkey "$work/key.pem" -outform DER -nosmimecap -binary
  (cd "$d" && printf '%s\n' sw-description sw-description.sig part.img | cpio -o -H crc 2>/dev/null) >"$work/$1.swu"
}
if [[ " ${peers[*]} " == *" swupdate-i "* ]]; then
  make_swu copied ''
  make_swu streamed $'\n\t\t\tinstalled-directly = true;'
  mkdir "$work/swtmp" # its sockets and temporary copies, instead of /tmp
fi
if [[ " ${peers[*]} " == *" rauc "* ]]; then
  r=$work/rauc
  mkdir -p "$r/content" "$r/mnt" "$r/data"
  ln "$work/part.img" "$r/content/part.img"
  cat >"$r/content/manifest.raucm" <<'EOF'
[update]
compatible=bench-panel
version=1.0.0

[bundle]
format=plain

[image.part]
filename=part.img
EOF
  rauc bundle --cert="$work/cert.pem" --key="$work/key.pem" "$r/content" "$r/bundle.raucb" >/dev/null 2>&1
  head -c 65536 /dev/zero >"$r/booted.part"
  cat >"$r/system.conf" <<EOF
[system]
compatible=bench-panel
bootloader=noop
bundle-formats=plain
mountprefix=$r/mnt
data-directory=$r/data

[keyring]
path=$work/cert.pem

[slot.part.0]
device=$r/booted.part
type=raw
bootname=A

[slot.part.1]
device=$loop
type=raw
bootname=B
EOF
  cat >"$r/dbus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$r/bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="root"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
EOF
  dbus_pid=$(dbus-daemon --config-file="$r/dbus.conf" --fork --print-pid)
  export DBUS_SYSTEM_BUS_ADDRESS=unix:path=$r/bus
  in_cgroup unshare -m --propagation private rauc --conf="$r/system.conf" service --override-boot-slot=A \
    >"$r/service.log" 2>&1 &
  rauc_pid=$!
  for ((i = 0; i < 100; i++)); do
    dbus-send --system --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:de.pengutronix.rauc 2>/dev/null | grep -q 'boolean true' && break
    sleep 0.1
  done
fi

# Flush requests, sectors written, sectors read (fields 16, 7, 3), and the bytes written to the device from
# within the throttled cgroup.
counters() {
  printf '%s %s\n' "$(awk '{ print $16, $7, $3 }' "$stat_file")" \
    "$(awk -v d="$majmin" '$1 == d && $2 == "Write" { print $3 }' "$cg/blkio.throttle.io_service_bytes")"
}
ms_since() { awk -v a="$1" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.1f", 1000 * (b - a) }'; }
# One writer, printing its milliseconds. swupdate's device counters are taken at its success line too
# (WORK/at-success), so that what reached the device by then is what it is credited with.
run_swupdate() {
  local t0=$EPOCHREALTIME line done=''
  while IFS= read -r line; do
    case $line in *"SWUPDATE successful"*) [ -n "$done" ] || {
      done=$(ms_since "$t0")
      counters >"$work/at-success"
    } ;;
    esac
    printf '%s\n' "$line" >>"$work/swupdate.log"
  done < <(in_cgroup env TMPDIR="$work/swtmp" stdbuf -oL swupdate -v -H panel:1.0 -k "$work/cert.pem" -i "$1" 2>&1)
  [ -n "$done" ] || {
    tail -n 20 "$work/swupdate.log" >&2
    die "swupdate did not succeed with $1"
  }
  echo "$done"
}
run_rauc() {
  local t0=$EPOCHREALTIME
  rauc --conf="$r/system.conf" install "$r/bundle.raucb" >"$work/rauc.log" 2>&1 || {
    cat "$work/rauc.log" "$r/service.log" >&2
    die "rauc install failed"
  }
  ms_since "$t0"
}
# update_limits_bench's benchmark `$1` in the box, its milliseconds.
measure() {
  local out ms
  out=$(in_cgroup env DEVBOX_BUILD="$build" "$devbox" exec "$box" -- env UPDATE_BENCH_IMAGE="$work/part.img" \
    "$limits" --benchmark_filter="^$1/" --benchmark_counters_tabular=false 2>"$work/limits.log") || true
  ms=$(awk -v n="$1" 'index($1, n "/") == 1 && $3 == "ms" { print $2 }' <<<"$out")
  [ -n "$ms" ] || {
    echo "$out" >&2
    tail -n 5 "$work/limits.log" "$box/updater.log" >&2
    die "$1 not measured"
  }
  echo "$ms"
}
writer() {
  case $1 in
  swupdate-i) run_swupdate "$work/copied.swu" ;;
  swupdate-streamed) run_swupdate "$work/streamed.swu" ;;
  rauc) run_rauc ;;
  project) measure Update ;;
  esac
}

# The throttle holds back only what is written from within the cgroup: when the kernel's writeback (or a
# sync() elsewhere on the machine) writes a writer's cached pages out first, they pass unthrottled. Such a
# run does not count: it is done again, up to three times (the redone runs are reported).
# Before each timed run the device is left idle for half a second, so that every run starts the throttle's
# time slices afresh and gets the same free burst at their start.
settle() { sleep 0.5; }
writers=(project "${peers[@]}")
declare -A times flushes flush_rounds costed written read redone
for w in "${writers[@]}"; do
  times[$w]='' flushes[$w]=0 flush_rounds[$w]='' costed[$w]='' written[$w]=0 read[$w]=0 redone[$w]=0
done
es=() rs=() bs=() fast=() q1=() q2=()
for ((k = 0; k < reps; k++)); do
  best=''
  for ((j = 0; j < ${#writers[@]}; j++)); do
    w=${writers[$(((j + k) % ${#writers[@]}))]}
    for ((attempt = 0; ; attempt++)); do
      sync
      settle
      read -r f0 w0 r0 t0 < <(counters)
      rm -f "$work/at-success"
      ms=$(writer "$w")
      if [ -e "$work/at-success" ]; then
        read -r f1 w1 r1 t1 <"$work/at-success"
      else
        read -r f1 w1 r1 t1 < <(counters)
      fi
      [ $((t1 - t0)) -lt "$size" ] || break
      [ "$attempt" -lt 3 ] || die "$w: $((t1 - t0)) of its bytes passed the throttle in four runs, not the $size of the image"
      redone[$w]=$((redone[$w] + 1))
    done
    [ "$w" = project ] || cmp -s "$loop" "$work/part.img" || die "$w: the device does not hold the image"
    times[$w]+="$ms "
    flushes[$w]=$((f1 - f0)) written[$w]=$((w1 - w0)) read[$w]=$((r1 - r0))
    flush_rounds[$w]+="$((f1 - f0)) "
    [ -z "$flush_cost" ] ||
      costed[$w]+="$(awk -v t="$ms" -v n="$((f1 - f0))" -v f="$flush_cost" 'BEGIN { printf "%.1f", t + n * f }') "
    if [ "$w" = project ]; then
      a=$ms
    elif [ -z "$best" ] || awk -v x="$ms" -v y="$best" 'BEGIN { exit !(x < y) }'; then
      best=$ms
    fi
  done
  settle
  e=$(measure ColdTail)
  settle
  rb=$(measure ColdRead)
  settle
  b=$(measure StorageLimit)
  es+=("$e") rs+=("$rb") bs+=("$b")
  if [ -n "$best" ]; then
    fast+=("$best")
    q1+=("$(awk -v a="$a" -v r="$rb" -v p="$best" 'BEGIN { printf "%.3f", (a - r) / p }')")
    q2+=("$(awk -v a="$a" -v e="$e" -v p="$best" 'BEGIN { printf "%.3f", a / (p + e) }')")
  fi
done

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
verdict() { awk -v x="$1" -v g="$2" 'BEGIN { print (x <= g) ? "met" : "MISSED" }'; }
# shellcheck disable=SC2086 # the rounds are words
med() { median ${times[$1]}; }
printf 'flash: %s throttled to %d B/s writes, %d B/s reads (cgroup v1 blkio.throttle); image %d bytes\n' \
  "$loop" "$write_bps" "$read_bps" "$size"
ms_at() { awk -v n="$1" -v r="$2" -v t="${3:-0}" 'BEGIN { printf "%.1f", 1000 * (n / r - t) }'; }
mbs() { awk -v n="$1" -v ms="$2" 'BEGIN { printf "%.1f", n / ms / 1000 }'; }
printf '  the image takes %s ms to write, %s ms to read at those rates (nominal); %s ms and %s ms in the model,\n' \
  "$(ms_at "$size" "$write_bps")" "$(ms_at "$size" "$read_bps")" \
  "$(ms_at "$size" "$write_bps" "$burst_s")" "$(ms_at "$size" "$read_bps" "$burst_s")"
printf '  whose throttle lets about rate x %s s through free at the start of each fresh slice (every timed run\n' "$burst_s"
printf '  starts after a rest, so each writer gets it: the ratios stay fair)\n'
printf '  achieved: writes %s MB/s (size / b), reads %s MB/s (size / r), against %s and %s MB/s nominal\n' \
  "$(mbs "$size" "$(median "${bs[@]}")")" "$(mbs "$size" "$(median "${rs[@]}")")" \
  "$(awk -v r="$write_bps" 'BEGIN { printf "%.1f", r / 1e6 }')" "$(awk -v r="$read_bps" 'BEGIN { printf "%.1f", r / 1e6 }')"
printf '  the model charges nothing for a flush (the throttle counts bytes only); on eMMC each cache flush costs\n'
printf '  real time: compare the writers'"'"' flush counts below\n'
printf 'medians of %d rounds, milliseconds; the device'"'"'s counters of the last round: flushes, KiB written, KiB read\n' "$reps"
label() {
  case $1 in
  swupdate-i) echo "swupdate -i (to its success line)" ;;
  swupdate-streamed) echo "swupdate streamed (installed-directly)" ;;
  rauc) echo "rauc install (plain bundle)" ;;
  project) echo "project (a), whole update" ;;
  esac
}
for w in "${writers[@]}"; do
  printf '  %-40s %8.1f   %4d flushes %6d KiB written %6d KiB read\n' "$(label "$w")" "$(med "$w")" \
    "${flushes[$w]}" $((written[$w] / 2)) $((read[$w] / 2))
done
printf '  %-40s %8.1f\n' "project (b), storage limit" "$(median "${bs[@]}")"
printf '  %-40s %8.1f\n' "project (r), cold read-back + CRC-64" "$(median "${rs[@]}")"
printf '  %-40s %8.1f\n' "project without read-back, a - r" \
  "$(awk -v a="$(med project)" -v r="$(median "${rs[@]}")" 'BEGIN { print a - r }')"
printf '  %-40s %8.1f\n' "project (e), cold tail" "$(median "${es[@]}")"
if [ ${#fast[@]} -gt 0 ]; then
  printf '  %-40s %8.1f\n' "fastest peer, per round" "$(median "${fast[@]}")"
  printf '  (a - r) / fastest peer, per round %14.3f  (goal <= 1.0: %s)\n' "$(median "${q1[@]}")" "$(verdict "$(median "${q1[@]}")" 1.0)"
  printf '  a / (fastest peer + e), per round %14.3f  (goal <= 1.0: %s)\n' "$(median "${q2[@]}")" "$(verdict "$(median "${q2[@]}")" 1.0)"
  for w in "${peers[@]}"; do
    printf '  project (a) / %-26s %8.3f\n' "$w" "$(awk -v a="$(med project)" -v p="$(med "$w")" 'BEGIN { printf "%.3f", a / p }')"
  done
else
  echo "no peer measured"
fi
if [ -n "$flush_cost" ]; then
  echo "derived, not measured: each writer's time with $flush_cost ms added per flush that reached the device, per round"
  for w in "${writers[@]}"; do
    # shellcheck disable=SC2086 # the rounds are words
    printf '  %-50s %8.1f\n' "$(label "$w") + flushes" "$(median ${costed[$w]})"
  done
fi
for w in "${writers[@]}"; do
  [ "${redone[$w]}" = 0 ] || echo "  $w: ${redone[$w]} run(s) done again: part of its writes went out unthrottled"
done
echo "rounds, ms:"
for w in "${writers[@]}"; do echo "  $w: ${times[$w]}"; done
echo "  e: ${es[*]}; r: ${rs[*]}; b: ${bs[*]}"
echo "rounds, flushes that reached the device:"
for w in "${writers[@]}"; do echo "  $w: ${flush_rounds[$w]}"; done
[ ${#fast[@]} -eq 0 ] || echo "  (a - r) / fastest: ${q1[*]}; a / (fastest + e): ${q2[*]}"
