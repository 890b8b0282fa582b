#!/usr/bin/env bash
# Signed images through a box with an image key installed (devbox --image-key) and a rollback floor of 5:
# a signed image updates ("Success", the partition equal to the image but for the raised sequence); unsigned,
# wrongly signed, tampered-after-signing, unknown-key and forged-CRC images all end with "Error: Bad firmware
# signature!", publish no versions and keep the running sequence; a pinned old release restarts with its
# versions once the floor is 0 (below the floor it is not allowed, as a signed image below it); a stray chunk
# after an outcome is refused.
. "$(dirname "$0")/lib.sh"
need_namespaces
new_box_dir
"$fwimage" keygen "$box/key" >/dev/null || fail "fwimage keygen"
"$fwimage" keygen "$box/other" >/dev/null || fail "fwimage keygen"
"$devbox" start "$box" --running-version 2.5.17 --running-sequence 41 --image-key "$box/key.pub" \
  --rollback-floor 5 >/dev/null || fail "devbox start"
wait_log "[I] OnConnect" 30 || fail "the updater did not connect: $(cat "$box/updater.log")"
grep -qF "[I] Image keys: 1 public key(s)" "$box/updater.log" || fail "the key is not installed: $(cat "$box/updater.log")"

push() { # IMAGE: runs fwpush in the box; sets out and rc
  rc=0
  out=$("$devbox" exec "$box" -- "$fwpush" "$1" --timeout 20 2>&1) || rc=$?
}
sequence() { "$fwimage" info "$box/fallback.part" | awk '/^sequence:/ { print $2 }'; }
flip() { # FILE OFFSET: changes one byte
  local b
  b=$(od -An -tu1 -j "$2" -N1 "$1" | tr -d ' ')
  printf '%b' "\\x$(printf %02x $(((b + 1) % 256)))" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none
}
refused() { # NAME IMAGE REASON: the image ends with "Error: REASON", no versions, the running sequence
  push "$2"
  [ $rc -eq 1 ] || fail "$1: fwpush exit $rc, expected 1: $out"
  grep -qx "status: Error: $3" <<<"$out" || fail "$1: no '$3': $out"
  ! grep -q "downgrade versions" <<<"$out" || fail "$1: versions published: $out"
  [ "$(sequence)" = 40 ] || fail "$1: the partition carries sequence $(sequence), not one below the running 41"
}
trailer=$((0xE30000 - 128))

echo "--- signed image"
"$fwimage" make "$box/signed.img" --release-version 2.6.0 --seed 5 --sign "$box/key" --security-version 5 >/dev/null ||
  fail "fwimage make --sign"
"$fwimage" info "$box/signed.img" --pub "$box/key.pub" >/dev/null || fail "fwimage info: the signature does not verify"
push "$box/signed.img"
[ $rc -eq 0 ] || fail "fwpush exit $rc: $out"
grep -qx "status: Success" <<<"$out" || fail "no Success: $out"
cp "$box/signed.img" "$box/expected.img"
printf '\x2a\x00\x00\x00' | dd of="$box/expected.img" bs=1 seek=40 conv=notrunc status=none
cmp "$box/fallback.part" "$box/expected.img" || fail "partition differs from the signed image"

echo "--- a stray chunk after the outcome"
# Block 5, all zeros: were it written, the partition would differ from the image.
{
  printf '\x00\x05\x00\x00\x00\x00\x01\x00'
  head -c 65536 /dev/zero
} >"$box/stray.chunk"
"$devbox" exec "$box" -- "$build/tools/busctl" sub --as PanelApi --count 1 --timeout 20 updater/camera/status \
  >"$box/stray.status" 2>&1 &
listener=$!
sleep 1
"$devbox" exec "$box" -- "$build/tools/busctl" pub --as PanelApi updater/camera/chunk/put --file "$box/stray.chunk" ||
  fail "busctl pub"
wait "$listener" || fail "no status for the stray chunk: $(cat "$box/stray.status")"
grep -q "Error: Block is invalid!" "$box/stray.status" || fail "stray chunk not refused: $(cat "$box/stray.status")"
cmp "$box/fallback.part" "$box/expected.img" || fail "the stray chunk changed the verified partition"

echo "--- refused images"
"$fwimage" make "$box/unsigned.img" --release-version 2.6.1 --seed 6 >/dev/null || fail "fwimage make"
refused unsigned "$box/unsigned.img" "Bad firmware signature!"

cp "$box/signed.img" "$box/wrong.img"
flip "$box/wrong.img" $((trailer + 32 + 7))
"$fwimage" crc "$box/wrong.img" >/dev/null || fail "fwimage crc"
refused "wrongly signed" "$box/wrong.img" "Bad firmware signature!"

cp "$box/signed.img" "$box/tampered.img"
flip "$box/tampered.img" $((100 * 65536 + 123))
"$fwimage" crc "$box/tampered.img" >/dev/null || fail "fwimage crc"
"$fwimage" info "$box/tampered.img" >/dev/null || fail "the tampered image's CRC-64 does not match"
refused "tampered after signing" "$box/tampered.img" "Bad firmware signature!"

"$fwimage" make "$box/unknown.img" --release-version 2.6.2 --seed 7 --sign "$box/other" --security-version 9 >/dev/null ||
  fail "fwimage make --sign"
refused "unknown key" "$box/unknown.img" "Bad firmware signature!"

# Row 4's second identity on an image that is not that release.
"$fwimage" make "$box/forged.img" --release-version 2.3.4 --seed 40 --forge-crc 0x5528B2D6C47FA317 >/dev/null ||
  fail "fwimage make --forge-crc"
refused "forged CRC-64 of a known release" "$box/forged.img" "Bad firmware signature!"

"$fwimage" make "$box/old.img" --release-version 2.6.3 --seed 8 --sign "$box/key" --security-version 4 >/dev/null ||
  fail "fwimage make --sign"
refused "below the floor" "$box/old.img" "Firmware version not allowed!"

echo "--- pinned old release"
# The stand-in release of row 4 that the release table pins.
"$fwimage" make "$box/pinned.img" --release-version 2.3.4 --seed 4 --forge-crc 0x66C27450F20E3795 >/dev/null ||
  fail "fwimage make --forge-crc"
# An unsigned release counts as security version 0: below the floor 5 it is not allowed.
push "$box/pinned.img"
[ $rc -eq 1 ] && [ "$(grep '^status: ' <<<"$out" | tail -n 1)" = "status: Error: Firmware version not allowed!" ] ||
  fail "pinned below the floor: fwpush exit $rc: $out"
[ "$(sequence)" = 40 ] || fail "pinned below the floor: sequence $(sequence), expected 40"
# The floor is read at every verification: at 0 the pinned release restarts with its versions.
echo 0 >"$box/rollback-floor"
push "$box/pinned.img"
[ $rc -eq 4 ] || fail "pinned: fwpush exit $rc, expected 4 (\"Restart\"): $out"
versions=$(grep "^downgrade versions: " <<<"$out") || fail "pinned: no versions: $out"
grep -q '"settings": *270730537' <<<"$versions" || fail "pinned: not row 4's versions: $versions"
[ "$(tail -n 1 <<<"$out")" = "status: Restart" ] || fail "pinned: Restart is not the last line: $out"
[ "$(sequence)" = 42 ] || fail "pinned: sequence $(sequence), expected 42"

stop_out=$("$devbox" stop "$box") || fail "devbox stop: $stop_out"
grep -qx "updater exit status: 0" <<<"$stop_out" || fail "stop: $stop_out"
echo "PASS"
