#!/usr/bin/env bash
# The whole A/B cycle in the box, as a panel lives it: an update, `devbox reboot` (the boot contract applied
# as the panel's boot loader would), the new image running (updater-slots status), commit, a second update
# into the other partition, reboot; reverted to the old image after the reboot (and back again, by a reboot
# whose output is cut short); an update withdrawn before the reboot; a refused image; neither
# partition bootable. Then with an image key: the floor raised by commit, the boot loader holding the key;
# a box whose running image is signed.
. "$(dirname "$0")/lib.sh"
need_namespaces
command -v jq >/dev/null || fail "jq is not installed (scripts/setup)"
new_box_dir
in_box() { "$devbox" exec "$box" -- "$@"; }
status() { in_box updater-slots status --json; }
# field JQ: one value of the status
field() { status | jq -r "$1"; }
push() { in_box "$fwpush" "$1" --quiet; }
# expect_running PATH VERSION SEQUENCE
expect_running() {
  local got
  got=$(field '"\(.running.path) \(.running.version) \(.running.sequence)"')
  [ "$got" = "$1 $2 $3" ] || fail "running: '$got', expected '$1 $2 $3' (status: $(status))"
}
box_reboot() {
  out=$("$devbox" reboot "$box" 2>&1) || fail "devbox reboot: $out"
  grep -q "^devbox: boot: $1: " <<<"$out" || fail "reboot did not choose $1: $out"
  wait_log "Updater version" 30 || fail "the updater did not start again after the reboot"
}
A=$box/header.part B=$box/fallback.part

echo "--- update, reboot, the new image runs, commit"
# As the system user, without capabilities: the partitions' modes must follow their roles.
"$devbox" start "$box" --user updater --running-version 2.5.17 --running-sequence 41 >/dev/null || fail "devbox start"
expect_running "$A" 2.5.17 41
"$fwimage" make "$box/v260.img" --release-version 2.6.0 --seed 2 >/dev/null
push "$box/v260.img" || fail "push of 2.6.0"
[ "$(field .boots_next)" = fallback ] || fail "a verified image does not boot next: $(status)"
box_reboot other
expect_running "$B" 2.6.0 42
[ "$(field .fallback.path)" = "$A" ] || fail "the old running partition is not the fallback: $(status)"
grep -q " header=$B fallback=$A " "$box/cmdline" || fail "roles not swapped: $(cat "$box/cmdline")"
[ "$(stat -c %a "$B")" = 640 ] && [ "$(stat -c %a "$A")" = 660 ] || fail "modes do not follow the roles: $(stat -c '%n %a' "$A" "$B")"
in_box updater-slots commit >/dev/null || fail "commit without keys (a no-op) failed"

echo "--- a second update into the other partition, reboot"
"$fwimage" make "$box/v270.img" --release-version 2.7.0 --seed 3 >/dev/null
cp "$B" "$box/b-before"
push "$box/v270.img" || fail "push of 2.7.0"
cmp -s "$B" "$box/b-before" || fail "the second update touched the running partition"
grep -qF "current SW version: 2.06.0 --> new SW version: 2.07.0" "$box/updater.log" ||
  fail "the running version does not follow the header: $(grep -F 'SW version' "$box/updater.log")"
box_reboot other
expect_running "$A" 2.7.0 43

echo "--- revert once the new image runs: the old image boots again, and back"
in_box updater-slots revert >/dev/null || fail "revert"
in_box updater-slots revert >/dev/null || fail "revert again (already booting next)"
[ "$(field .fallback.sequence)" = 44 ] && [ "$(field .boots_next)" = fallback ] || fail "the old image does not boot next: $(status)"
box_reboot other
expect_running "$B" 2.6.0 44
in_box updater-slots revert >/dev/null || fail "revert to 2.7.0"
# A reboot whose reader goes away after its first line still finishes: the updater runs again.
"$devbox" reboot "$box" 2>&1 | head -1 >/dev/null
wait_log "Updater version" 30 || fail "the updater did not start again after a reboot whose output was cut"
out=$("$devbox" status "$box") && grep -q "^updater: running" <<<"$out" || fail "the updater does not run after the cut reboot: $out"
expect_running "$A" 2.7.0 45
"$devbox" updater "$box" stop >/dev/null
rc=0
out=$("$devbox" status "$box") || rc=$?
[ $rc -eq 1 ] && grep -q "^updater: not running" <<<"$out" || fail "status of a stopped updater: exit $rc: $out"
"$devbox" updater "$box" start >/dev/null || fail "devbox updater start"

echo "--- an update withdrawn before the reboot: the old image still runs"
"$fwimage" make "$box/v280.img" --release-version 2.8.0 --seed 4 >/dev/null
push "$box/v280.img" || fail "push of 2.8.0"
in_box updater-slots withdraw >/dev/null || fail "withdraw"
in_box updater-slots withdraw >/dev/null || fail "withdraw again (already withdrawn)"
[ "$(field .boots_next)" = running ] || fail "a withdrawn image still boots next: $(status)"
box_reboot last-booted
expect_running "$A" 2.7.0 45
# The boot loader that breaks ties the other way does not boot it either.
[ "$(in_box "$fwimage" boot-choice "$A" "$B" --ties other)" = last-booted ] || fail "the withdrawn image wins a tie"

echo "--- a refused image: the old image still runs"
cp "$box/v280.img" "$box/bad.img"
printf '\x55' | dd of="$box/bad.img" bs=1 seek=100000 conv=notrunc 2>/dev/null
rc=0
push "$box/bad.img" 2>/dev/null || rc=$?
[ $rc -eq 1 ] || fail "a damaged image: fwpush exit $rc, expected 1"
box_reboot last-booted
expect_running "$A" 2.7.0 45

echo "--- neither partition bootable: a clear error, the updater stays stopped"
cp "$A" "$box/a-good"
printf '\x55' | dd of="$A" bs=1 seek=200000 conv=notrunc 2>/dev/null
rc=0
out=$("$devbox" reboot "$box" 2>&1) || rc=$?
[ $rc -eq 1 ] || fail "reboot with nothing bootable: exit $rc, expected 1: $out"
grep -q "neither partition is bootable" <<<"$out" || fail "no clear error: $out"
[ ! -r "$box/.box/updater.pid" ] || fail "an updater runs although nothing could boot"
cp "$box/a-good" "$A"
box_reboot last-booted
"$devbox" stop "$box" >/dev/null || fail "devbox stop"

echo "--- with an image key: commit raises the floor, the boot loader checks the signature"
"$fwimage" keygen "$box/key" >/dev/null
"$devbox" start "$box" --image-key "$box/key.pub" --rollback-floor 3 >/dev/null || fail "devbox start with a key"
floor_path=$(grep -o "^UPDATER_ROLLBACK_FLOOR=.*" "$build/tools/devbox.conf" | cut -d"'" -f2)
"$fwimage" make "$box/s5.img" --release-version 2.6.0 --seed 5 --sign "$box/key" --security-version 5 >/dev/null
push "$box/s5.img" || fail "push of a signed image"
box_reboot other
expect_running "$B" 2.6.0 42
[ "$(field .running.security_version)" = 5 ] || fail "security version not shown: $(status)"
in_box updater-slots commit >/dev/null || fail "commit with keys"
[ "$(in_box cat "$floor_path" | tr -d '[:space:]')" = 5 ] || fail "the floor is not 5 after commit: $(in_box cat "$floor_path")"
[ "$(field .rollback_floor)" = 5 ] || fail "status does not show the raised floor: $(status)"
# The old image is unsigned: under the key there is no way back to it.
rc=0
out=$(in_box updater-slots revert 2>&1) || rc=$?
[ $rc -eq 1 ] && grep -q "not bootable: not signed" <<<"$out" || fail "revert to an unsigned image: exit $rc: $out"
"$fwimage" make "$box/s4.img" --release-version 2.6.1 --seed 6 --sign "$box/key" --security-version 4 >/dev/null
rc=0
push "$box/s4.img" 2>/dev/null || rc=$?
[ $rc -eq 1 ] || fail "an image below the raised floor: fwpush exit $rc, expected 1"
# An unsigned image put into the fallback behind the updater, with a winning sequence and a matching CRC-64:
# the box's boot loader holds the key and does not boot it.
"$fwimage" make "$A" --release-version 2.9.0 --sequence 50 --seed 7 >/dev/null
box_reboot last-booted
expect_running "$B" 2.6.0 42
"$devbox" stop "$box" >/dev/null || fail "devbox stop"

echo "--- a box whose running image is signed (--running-key): it boots under the key"
rm -f "$B" # an erased fallback: only the running image can boot
"$devbox" start "$box" --image-key "$box/key.pub" --running-key "$box/key" --rollback-floor 3 >/dev/null ||
  fail "devbox start with a signed running image"
[ "$(field '"\(.running.bootable) \(.running.security_version) \(.running.signed_by)"')" = "true 3 1" ] ||
  fail "the running image is not signed at the floor: $(status)"
box_reboot last-booted
echo "PASS"
