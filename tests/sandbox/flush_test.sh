#!/usr/bin/env bash
# Each block of an update reaches the medium as a flush of the partition itself: the fallback partition is a
# loop device (bind-mounted over the box's partition path), and the block layer's flush counter of that
# device (field 16 of /sys/block/loopN/stat) must grow by at least one per block written. A machine-wide
# sync() sends a raw block device no flush at all, so it leaves the counter where it was. The verification
# reads the whole partition from the device: the sectors read (field 3) grow by at least the partition's,
# although another opener holds the device all along (as udev's watch or a monitor may), which keeps the
# pages the writes left in its cache. Nothing is left unflushed when "Success" is told: the loop's backing file
# holds the raised image right then, and the updater's last flush of the fallback comes after its last write
# (its system calls listed from outside by cut_tracer, where attaching to it is allowed).
. "$(dirname "$0")/lib.sh"
need_namespaces
if ! command -v losetup >/dev/null || [ ! -e /dev/loop-control ]; then
  echo "SKIP: no loop devices here (losetup or /dev/loop-control missing)"
  exit $kSkip
fi
new_box_dir
backing=$box/loop.backing
head -c 14876672 /dev/zero | tr '\0' '\377' >"$backing"
if ! loop=$(losetup -f --show "$backing" 2>&1); then
  echo "SKIP: no loop device could be set up: $loop"
  exit $kSkip
fi
# The box's own clean-up, then the loop device.
trap 'rc=$?; "$devbox" stop "$box" >/dev/null 2>&1; losetup -d "$loop"; if [ $rc -eq 0 ]; then rm -rf "$box"; else echo "box folder kept: $box"; fi; exit $rc' EXIT
stat_file=/sys/block/$(basename "$loop")/stat
[ "$(wc -w <"$stat_file")" -ge 17 ] || {
  echo "SKIP: $stat_file has no flush counters (kernel older than 5.5)"
  exit $kSkip
}
flushes() { awk '{ print $16 }' "$stat_file"; }
sectors_read() { awk '{ print $3 }' "$stat_file"; }

"$devbox" start "$box" --running-version 2.5.17 --running-sequence 41 >/dev/null || fail "devbox start"
wait_log "[I] OnConnect" 30 || fail "the updater did not connect: $(cat "$box/updater.log")"
"$devbox" exec "$box" -- mount --bind "$loop" "$box/fallback.part" || fail "cannot bind the loop device"

"$fwimage" make "$box/new.img" --release-version 2.6.0 --seed 3 >/dev/null || fail "fwimage make"
cp "$box/new.img" "$box/expected.img"
printf '\x2a\x00\x00\x00' | dd of="$box/expected.img" bs=1 seek=40 conv=notrunc status=none
tracer=$build/tests/cut_tracer tracer_pid=
if [ -x "$tracer" ] && { [ "$(id -u)" = 0 ] || [ "$(cat /proc/sys/kernel/yama/ptrace_scope 2>/dev/null || echo 0)" = 0 ]; }; then
  "$tracer" trace "$(cat "$box/.box/updater.pid")" "$loop" --list "$box/points" --ready "$box/traced" &
  tracer_pid=$!
  for ((i = 0; i < 100; i++)); do
    [ ! -e "$box/traced" ] || break
    sleep 0.1
  done
  [ -e "$box/traced" ] || fail "the tracer did not attach"
fi
f0=$(flushes) r0=$(sectors_read)
exec 9<"$loop" # the other opener
out=$("$devbox" exec "$box" -- "$fwpush" "$box/new.img" --timeout 20 2>&1) || fail "fwpush: $out"
f1=$(flushes) r1=$(sectors_read)
# Told "Success": the device behind the cache already holds every byte.
cmp -s "$backing" "$box/expected.img" || fail "the sender saw Success while the device did not hold the image yet"
exec 9<&-
grep -qx "status: Success" <<<"$out" || fail "no Success: $out"
# 227 blocks and the rewrite of block 0 with the raised sequence.
writes=$(grep -cF "[I] Updater:burn offset:" "$box/updater.log")
[ "$writes" -eq 228 ] || fail "$writes block writes logged, expected 228"
[ $((f1 - f0)) -ge "$writes" ] || fail "$((f1 - f0)) flushes reached $loop for $writes block writes"
echo "flushes: $((f1 - f0)) for $writes block writes"
[ $((r1 - r0)) -ge 29056 ] || fail "$((r1 - r0)) sectors read from $loop; the verification reads the partition's 29056"
echo "sectors read: $((r1 - r0)) (the partition: 29056)"

cmp "$loop" "$box/expected.img" || fail "the loop device does not hold the image"
if [ -n "$tracer_pid" ]; then
  "$devbox" updater "$box" stop >/dev/null 2>&1
  wait "$tracer_pid" || fail "cut_tracer failed"
  last_write=$(awk '$2 == "write" { n = $1 } END { print n + 0 }' "$box/points")
  last_flush=$(awk '$2 == "flush" { n = $1 } END { print n + 0 }' "$box/points")
  [ "$last_flush" -gt "$last_write" ] ||
    fail "the last flush of the fallback (call $last_flush) comes before its last write (call $last_write)"
  echo "order: the last write of the fallback is call $last_write, the last flush $last_flush"
else
  echo "order not checked: cut_tracer missing or not allowed to attach here"
fi
echo "PASS"
