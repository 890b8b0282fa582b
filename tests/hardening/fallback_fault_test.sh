#!/usr/bin/env bash
# The fallback partition cannot be written: first mounted read-only, then on a small tmpfs that fills up.
# Each time: the retry and failure lines, one line per update naming the partition and the system's reason
# (not one per attempt or block), the reflash reason on the status topic, the process still serving; with
# the partition back, a good update succeeds.
. "$(dirname "$0")/lib.sh"
need_namespaces
new_box_dir
start_box
"$fwimage" make "$box/new.img" --release-version 2.6.0 --seed 21 >/dev/null || fail "fwimage make"
reason="Couldn't reflash block! Possible reason: firmware file is invalid."

# expect_refused RETRIES_BEFORE CASE WHY: the update ends with the reflash reason; the log holds the retry and
# failure lines, and WHY once more than before.
expect_refused() {
  local retries_before=$1 why="[E] Updater: partition '$box/fallback.part': $3" whys
  whys=$(grep -cF "$why" "$box/updater.log")
  push "$box/new.img" --quiet --timeout 20
  [ $rc -eq 1 ] || fail "$2: fwpush exit $rc, expected 1: $out"
  grep -qxF "status: Error: $reason" <<<"$out" || fail "$2: no reflash reason: $out"
  grep -qF "[E] $reason" "$box/updater.log" || fail "$2: the reason is not logged"
  [ "$(grep -c '\[E\] Error on burn, retry\.\.\.' "$box/updater.log")" -gt "$retries_before" ] ||
    fail "$2: no retry line"
  grep -qF "[E] Burn failed!!!" "$box/updater.log" || fail "$2: no failure line"
  [ "$(grep -cF "$why" "$box/updater.log")" -eq $((whys + 1)) ] ||
    fail "$2: not one line '$why': $(grep -F "[E] Updater: partition" "$box/updater.log")"
  still_running
}

echo "--- read-only partition"
"$devbox" fallback "$box" readonly || fail "devbox fallback readonly"
expect_refused 0 "read-only" "open failed: Read-only file system"
[ "$(grep -c 'Updater:burn offset' "$box/updater.log")" -eq 0 ] || fail "read-only: a block was written"
# One retry line per failure line: two attempts per block. The sender stops at the first error; a block or
# two that it sent on the replies (which go out before the write) fail the same way.
failures=$(grep -c '\[E\] Burn failed!!!' "$box/updater.log")
[ "$(grep -c '\[E\] Error on burn, retry\.\.\.' "$box/updater.log")" -eq "$failures" ] ||
  fail "read-only: retry and failure lines do not pair"
[ "$failures" -le 3 ] || fail "read-only: $failures blocks refused; the sender did not stop at the error"
"$devbox" fallback "$box" restore || fail "devbox fallback restore"
good_update 22

echo "--- full file system (tmpfs of 1 MiB)"
retries=$(grep -c '\[E\] Error on burn, retry\.\.\.' "$box/updater.log")
burned=$(grep -c 'Updater:burn offset' "$box/updater.log")
"$devbox" fallback "$box" full 1m || fail "devbox fallback full"
expect_refused "$retries" "full" "write failed: No space left on device"
written=$(($(grep -c 'Updater:burn offset' "$box/updater.log") - burned))
# 1 MiB holds 16 blocks at most; some fit before the file system is full.
[ "$written" -ge 1 ] && [ "$written" -le 16 ] || fail "full: $written blocks written before the failure"
"$devbox" fallback "$box" restore || fail "devbox fallback restore"
good_update 23

stop_out=$("$devbox" stop "$box") || fail "devbox stop: $stop_out"
grep -qx "updater exit status: 0" <<<"$stop_out" || fail "stop: $stop_out"
echo "PASS: read-only refused at block 0; full file system refused after $written blocks"
