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
# the device's own counters (/sys/block/loopN/stat) give the flush requests and the sectors it wrote and read.
# The keys, certificate, .swu files and bundle are made once, before the rounds.
#
#   bench/peers.sh [--install] [BUILD_FOLDER]   default: <repo>/build
#     --install                                 install Debian's swupdate and rauc (and what building their
#                                               artifacts takes) with apt-get first; without it a missing
#                                               peer is skipped
#   REPS=N                                      rounds (default 5)
#   WRITE_BPS=N, READ_BPS=N                     the rates in bytes a second, K/M/G for 10^3/10^6/10^9
#                                               (default 10M and 25M, as bench/update.sh FLASH=slow)
# Leaves nothing behind: the box, the loop device, the cgroup, the D-Bus daemon and the rauc service are
# removed or ended on exit (only this run's own).
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
install=0
if [ "${1:-}" = --install ]; then
  install=1
  shift
fi
build=$(cd "${1:-$repo/build}" && pwd)
reps=${REPS:-5}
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

if [ "$install" = 1 ]; then
  apt-get install -y --no-install-recommends swupdate rauc squashfs-tools cpio openssl dbus-daemon >&2
fi
have() { command -v "$1" >/dev/null; }
peers=()
if have swupdate && have cpio && have openssl && have stdbuf; then
  peers+=(swupdate-i swupdate-streamed)
else
  echo "peers.sh: swupdate (or cpio, openssl) missing: not measured (--install installs it)" >&2
fi
if have rauc && have mksquashfs && have openssl && have dbus-daemon; then
  peers+=(rauc)
else
  echo "peers.sh: rauc (or mksquashfs, dbus-daemon) missing: not measured (--install installs it)" >&2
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
    rauc --conf="$r/system.conf" status >/dev/null 2>&1 && break
    sleep 0.1
  done
fi

ms_since() { awk -v a="$1" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.1f", 1000 * (b - a) }'; }
# One writer, printing its milliseconds; the device's counters before and after go to WORK/counters.
run_swupdate() {
  local t0=$EPOCHREALTIME line done=''
  while IFS= read -r line; do
    case $line in *"SWUPDATE successful"*) [ -n "$done" ] || done=$(ms_since "$t0") ;; esac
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
# Flush requests, sectors written, sectors read (fields 16, 7, 3).
counters() { awk '{ print $16, $7, $3 }' "$stat_file"; }

writers=(project "${peers[@]}")
declare -A times flushes written read
for w in "${writers[@]}"; do times[$w]='' flushes[$w]=0 written[$w]=0 read[$w]=0; done
es=() rs=() fast=() q1=() q2=()
for ((k = 0; k < reps; k++)); do
  best=''
  for ((j = 0; j < ${#writers[@]}; j++)); do
    w=${writers[$(((j + k) % ${#writers[@]}))]}
    sync
    read -r f0 w0 r0 < <(counters)
    ms=$(writer "$w")
    read -r f1 w1 r1 < <(counters)
    times[$w]+="$ms "
    flushes[$w]=$((f1 - f0)) written[$w]=$((w1 - w0)) read[$w]=$((r1 - r0))
    if [ "$w" = project ]; then
      a=$ms
    elif [ -z "$best" ] || awk -v x="$ms" -v y="$best" 'BEGIN { exit !(x < y) }'; then
      best=$ms
    fi
  done
  e=$(measure ColdTail) rb=$(measure ColdRead)
  es+=("$e") rs+=("$rb")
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
echo "rounds, ms:"
for w in "${writers[@]}"; do echo "  $w: ${times[$w]}"; done
echo "  e: ${es[*]}; r: ${rs[*]}"
[ ${#fast[@]} -eq 0 ] || echo "  (a - r) / fastest: ${q1[*]}; a / (fastest + e): ${q2[*]}"
