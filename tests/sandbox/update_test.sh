#!/usr/bin/env bash
# Whole updates through a box with the real updater, fwimage and fwpush: a verified update ("Success", the
# partition equal to the image but for the raised sequence), a half-sent image and a corrupted image ("Error:
# Bad firmware crc!"), both leaving the partition one below the running sequence, and an image that needs a data
# downgrade (the versions JSON, then "Restart").
. "$(dirname "$0")/lib.sh"
need_namespaces
new_box_dir
"$devbox" start "$box" --running-version 2.5.17 --running-sequence 41 >/dev/null || fail "devbox start"
wait_log "[I] OnConnect" 30 || fail "the updater did not connect: $(cat "$box/updater.log")"
# The process is named Updater: its comm, and what pidof finds.
pid=$(cat "$box/.box/updater.pid")
[ "$("$devbox" exec "$box" -- cat "/proc/$pid/comm")" = "Updater" ] || fail "comm: $(cat "/proc/$pid/comm")"
"$devbox" exec "$box" -- pidof Updater | grep -qw "$pid" || fail "pidof Updater does not find pid $pid"
# SIGPIPE (13) is ignored: the MQTT library writes to its socket without MSG_NOSIGNAL, so a broker that goes
# away mid-send would otherwise end the process.
sig_ign=$(awk '/^SigIgn:/ { print $2 }' "/proc/$pid/status")
(((0x$sig_ign >> 12) & 1)) || fail "SIGPIPE is not ignored (SigIgn $sig_ign)"

push() { # IMAGE: runs fwpush in the box; sets out and rc
  rc=0
  out=$("$devbox" exec "$box" -- "$fwpush" "$1" --timeout 20 2>&1) || rc=$?
}

echo "--- verified update"
"$fwimage" make "$box/new.img" --release-version 2.6.0 --sequence 7 --seed 5 >/dev/null || fail "fwimage make"
push "$box/new.img"
[ $rc -eq 0 ] || fail "fwpush exit $rc: $out"
grep -qx "status: Success" <<<"$out" || fail "no Success: $out"
grep -q "downgrade versions" <<<"$out" && fail "versions published for an update that needs no downgrade"
# The partition is the image, but for the sequence: the running 41 plus one, at bytes 40 to 43.
cp "$box/new.img" "$box/expected.img"
printf '\x2a\x00\x00\x00' | dd of="$box/expected.img" bs=1 seek=40 conv=notrunc status=none
cmp "$box/fallback.part" "$box/expected.img" || fail "partition differs from the image (blocks: $(differing_blocks "$box/fallback.part" "$box/expected.img" | head -5 | tr '\n' ' '))"
"$fwimage" info "$box/fallback.part" | grep -qx "sequence:       42" || fail "sequence not 42"
"$fwimage" info "$box/fallback.part" >/dev/null || fail "the written partition does not verify"
grep -qF "[I] Updater:current SW version: 2.05.17 --> new SW version: 2.06.0" "$box/updater.log" ||
  fail "no version line in the log"

echo "--- half-sent image: block 0 carries one below the running sequence, not the sender's"
"$fwimage" make "$box/high.img" --release-version 2.6.1 --sequence 0xFFFFFFFF --seed 6 >/dev/null || fail "fwimage make"
block5="[I] Updater:burn offset:327680, size:65536"
before=$(grep -cF "$block5" "$box/updater.log" || true)
"$devbox" exec "$box" -- "$fwpush" "$box/high.img" --timeout 20 --pace 100 --quiet >/dev/null 2>&1 &
sender=$!
for ((i = 0; i < 300; i++)); do
  [ "$(grep -cF "$block5" "$box/updater.log" || true)" -gt "$before" ] && break
  sleep 0.1
done
kill "$sender" 2>/dev/null || true
wait "$sender" 2>/dev/null || true
[ "$(grep -cF "$block5" "$box/updater.log" || true)" -gt "$before" ] || fail "block 5 of the half-sent image was never written"
"$fwimage" info "$box/fallback.part" | grep -qx "sequence:       40" ||
  fail "a half-sent image carries a sequence other than the running 41 minus 1: $("$fwimage" info "$box/fallback.part" | grep sequence)"

echo "--- corrupted image"
cp "$box/new.img" "$box/bad.img"
printf '\x00' | dd of="$box/bad.img" bs=1 seek=$((100 * 65536 + 123)) conv=notrunc status=none
push "$box/bad.img"
[ $rc -eq 1 ] || fail "fwpush exit $rc for a corrupted image, expected 1: $out"
grep -qx "status: Error: Bad firmware crc!" <<<"$out" || fail "no CRC error: $out"
grep -qF "[E] Bad firmware crc!" "$box/updater.log" || fail "the error is not in the log"
"$fwimage" info "$box/fallback.part" | grep -qx "sequence:       40" ||
  fail "a failed verification left a sequence other than the running 41 minus 1: $("$fwimage" info "$box/fallback.part" | grep sequence)"

echo "--- block 0 that is no firmware header"
cp "$box/new.img" "$box/nomagic.img"
printf '\x8f' | dd of="$box/nomagic.img" bs=1 seek=4 conv=notrunc status=none
push "$box/nomagic.img"
[ $rc -eq 1 ] || fail "fwpush exit $rc for a bad header, expected 1: $out"
grep -qx "status: Error: Block is invalid!" <<<"$out" || fail "no header error: $out"

echo "--- image that needs a data downgrade"
"$fwimage" make "$box/old.img" --release-version 2.5.3 --data-version settings=0x10250505 --data-version timeSettings=4 \
  --seed 9 >/dev/null || fail "fwimage make"
push "$box/old.img"
[ $rc -eq 4 ] || fail "fwpush exit $rc for a Restart, expected 4: $out"
versions=$(grep "^downgrade versions: " <<<"$out") || fail "no versions JSON shown: $out"
grep -q '"settings": *270861573' <<<"$versions" || fail "settings version missing: $versions"
grep -q '"timeSettings": *4[,}]' <<<"$versions" || fail "timeSettings version missing: $versions"
grep -q '"route": *0[,}]' <<<"$versions" || fail "unset versions are not published as 0: $versions"
[ "$(tail -n 1 <<<"$out")" = "status: Restart" ] || fail "Restart is not the last line: $out"
grep -qF "[I] Auto downgrade" "$box/updater.log" || fail "no auto downgrade line"

stop_out=$("$devbox" stop "$box") || fail "devbox stop: $stop_out"
grep -qx "updater exit status: 0" <<<"$stop_out" || fail "stop: $stop_out"
echo "PASS"
