#!/usr/bin/env bash
# updater-slots in a box, as a fleet client runs it (`devbox exec BOX updater-slots ...`): the status before
# and after an update; withdraw refused while an update is held open (a cut stream leaves it open) and done
# once the update has ended, idempotent; then, with an image key installed, the floor that never moved: an
# image of security version 9 runs (the roles swapped on the box's command line, as a boot loader would),
# commit raises the floor to 9, and an image of security version 5 is refused.
. "$(dirname "$0")/lib.sh"
need_namespaces
new_box_dir
"$devbox" start "$box" --running-version 2.5.17 --running-sequence 41 >/dev/null || fail "devbox start"
wait_log "[I] OnConnect" 30 || fail "the updater did not connect: $(cat "$box/updater.log")"

slots() { # ARGS...: updater-slots in the box, by name; sets out and rc
  rc=0
  out=$("$devbox" exec "$box" -- updater-slots "$@" 2>&1) || rc=$?
}
# Checks the status: KEY=VALUE pairs, each a Python expression on the JSON object j.
status_is() {
  slots status --json
  [ $rc -eq 0 ] || fail "status: exit $rc: $out"
  python3 - "$out" "$@" <<'PY' || fail "status: $out"
import json, sys
j = json.loads(sys.argv[1])
for check in sys.argv[2:]:
    key, want = check.split("=", 1)
    got = eval(key, {"j": j})
    assert str(got) == want, f"{key}: {got!r}, expected {want}"
PY
}
push() { # IMAGE [fwpush options]: sets out and rc
  rc=0
  out=$("$devbox" exec "$box" -- "$fwpush" "$@" --quiet --timeout 20 2>&1) || rc=$?
}

echo "--- status of a fresh box: the running image, an erased fallback"
status_is "j['running']['path']=$box/header.part" "j['running']['version']=2.5.17" "j['running']['sequence']=41" \
  "j['running']['bootable']=True" "j['fallback']['problem']=no image" "j['boots_next']=running" \
  "j['reason']=fallback not bootable" "j['keys_installed']=False"
slots status
grep -q "^boots next: running (fallback not bootable)$" <<<"$out" || fail "status text: $out"

echo "--- after an update: the fallback boots next"
"$fwimage" make "$box/new.img" --release-version 2.6.0 --data-version settings=0x10250506 --seed 3 >/dev/null ||
  fail "fwimage make"
push "$box/new.img"
[ $rc -eq 0 ] || fail "fwpush exit $rc: $out"
status_is "j['fallback']['version']=2.6.0" "j['fallback']['sequence']=42" "j['fallback']['crc64_valid']=True" \
  "j['fallback']['data_versions']['settings']=$((0x10250506))" "j['boots_next']=fallback" "j['reason']=fallback newer"

echo "--- withdraw while an update is held open: refused, nothing written"
cp "$box/fallback.part" "$box/before.part"
rc=0
head -c 3000000 "$box/new.img" | "$devbox" exec "$box" -- "$fwpush" - --quiet --timeout 20 >/dev/null 2>&1 || rc=$?
[ $rc -eq 2 ] || fail "the cut stream: fwpush exit $rc"
slots withdraw
[ $rc -eq 1 ] && grep -q "an update is open" <<<"$out" || fail "withdraw during an update: exit $rc: $out"
# The cut stream rewrote the blocks it sent (block 0 below the running sequence); withdraw added nothing.
differing=$(differing_blocks "$box/before.part" "$box/fallback.part" | tr '\n' ' ')
[ "$differing" = "0 " ] || fail "blocks changed beyond block 0: $differing"

echo "--- once the update has ended: withdrawn, under either tie rule, idempotent"
push "$box/new.img"
[ $rc -eq 0 ] || fail "fwpush exit $rc: $out"
slots withdraw
[ $rc -eq 0 ] && grep -q "^withdrawn: .* sequence 40" <<<"$out" || fail "withdraw: exit $rc: $out"
status_is "j['fallback']['sequence']=40" "j['fallback']['bootable']=True" "j['boots_next']=running" \
  "j['reason']=running newer"
slots status --json --ties other
grep -q '"boots_next":"running"' <<<"$out" || fail "status --ties other: $out"
[ "$("$fwimage" boot-choice "$box/header.part" "$box/fallback.part" --ties other)" = last-booted ] ||
  fail "fwimage boot-choice disagrees: $("$fwimage" boot-choice "$box/header.part" "$box/fallback.part" --ties other)"
cp "$box/fallback.part" "$box/withdrawn.part"
slots withdraw
[ $rc -eq 0 ] && grep -q "^already withdrawn" <<<"$out" || fail "second withdraw: exit $rc: $out"
cmp -s "$box/withdrawn.part" "$box/fallback.part" || fail "the second withdraw wrote"
slots commit
[ $rc -eq 0 ] && grep -q "no image keys installed" <<<"$out" || fail "commit without keys: exit $rc: $out"
"$devbox" stop "$box" >/dev/null || fail "devbox stop"

echo "--- the floor: security version 9 runs, commit, then 5 is refused"
rm -rf "$box"
new_box_dir
"$fwimage" keygen "$box/key" >/dev/null || fail "fwimage keygen"
"$devbox" start "$box" --image-key "$box/key.pub" --rollback-floor 5 >/dev/null || fail "devbox start"
wait_log "[I] OnConnect" 30 || fail "the updater did not connect: $(cat "$box/updater.log")"
"$fwimage" make "$box/nine.img" --release-version 2.7.0 --seed 9 --sign "$box/key" --security-version 9 >/dev/null ||
  fail "fwimage make"
"$fwimage" make "$box/five.img" --release-version 2.6.5 --seed 5 --sign "$box/key" --security-version 5 >/dev/null ||
  fail "fwimage make"
push "$box/nine.img"
[ $rc -eq 0 ] || fail "fwpush exit $rc: $out"
status_is "j['fallback']['signed_by']=1" "j['fallback']['security_version']=9" "j['fallback']['bootable']=True" \
  "j['running']['problem']=not signed" "j['rollback_floor']=5" "j['keys_installed']=True"
# Committing the unsigned image that runs is refused, and changes nothing.
slots commit
[ $rc -eq 1 ] && grep -q "is not bootable: not signed" <<<"$out" || fail "commit of an unsigned image: exit $rc: $out"
# The new image boots: the roles swap on the box's command line (rewritten in place, not replaced: the file
# is bound over /proc/cmdline), and the updater starts again.
"$devbox" updater "$box" stop >/dev/null || fail "devbox updater stop"
swapped=$(sed "s|header=$box/header.part fallback=$box/fallback.part|header=$box/fallback.part fallback=$box/header.part|" \
  "$box/cmdline")
printf '%s\n' "$swapped" >"$box/cmdline"
"$devbox" updater "$box" start >/dev/null || fail "devbox updater start"
wait_log "[I] OnConnect" 30 || fail "the updater did not connect again: $(cat "$box/updater.log")"
status_is "j['running']['version']=2.7.0" "j['running']['security_version']=9" "j['boots_next']=running"
# A damaged floor: the floor cannot be used (exit 3), said once.
floor_mode=$(stat -c %a "$box/rollback-floor")
cp -p "$box/rollback-floor" "$box/floor-good"
echo five >"$box/rollback-floor"
slots commit
[ $rc -eq 3 ] && grep -q "rollback floor file .* is refused" <<<"$out" || fail "commit over a damaged floor: exit $rc: $out"
[ "$(grep -c "Rollback floor: .* does not hold a number" <<<"$out")" = 1 ] || fail "the floor's fault is not said once: $out"
cp -p "$box/floor-good" "$box/rollback-floor"
slots commit
[ $rc -eq 0 ] && grep -q "raised to 9" <<<"$out" || fail "commit: exit $rc: $out"
[ "$(cat "$box/rollback-floor")" = 9 ] || fail "the floor file holds '$(cat "$box/rollback-floor")', not 9"
[ "$(stat -c %a "$box/rollback-floor")" = "$floor_mode" ] || fail "commit changed the floor's mode from $floor_mode: $(stat -c %a "$box/rollback-floor")"
slots commit
[ $rc -eq 0 ] && grep -q "already 9" <<<"$out" || fail "second commit: exit $rc: $out"
push "$box/five.img"
[ $rc -eq 1 ] && grep -q "status: Error: Firmware version not allowed!" <<<"$out" ||
  fail "an image of security version 5 after commit: exit $rc: $out"
status_is "j['rollback_floor']=9" "j['fallback']['problem']=below the rollback floor" "j['boots_next']=running"
echo "PASS"
