#!/usr/bin/env bash
# Images that a box with an image key installed must refuse, each a way past the trust check:
#  - a pinned old release under another release's identity: row 4's stand-in image with 8 bytes of its
#    signature field (which the digest leaves out) set so that its CRC-64 is row 7's, or a CRC-64 that names
#    no release;
#  - a signed image whose header bytes 44-47 were changed after signing (the CRC-64 leaves them out);
#  - a pinned old release below the rollback floor (floor 5, row 0).
# Each must end with "Error: REASON", publish no versions and leave one below the running sequence in the partition. The
# pinned image as it is still restarts with its own row's versions (no floor), so the refusals are not a
# refusal of every pin.
# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh"
need_namespaces
new_box_dir
"$fwimage" keygen "$box/key" >/dev/null || fail "fwimage keygen"
signature_field=$((0xE30000 - 128 + 32)) # partition offset of the trailer's 64-byte signature field

start_box() { # [OPTION]...: the box with the key installed
  "$devbox" start "$box" --running-version 2.5.17 --running-sequence 41 --image-key "$box/key.pub" "$@" \
    >/dev/null || fail "devbox start $*"
  wait_log "[I] OnConnect" 30 || fail "the updater did not connect: $(cat "$box/updater.log")"
}
stop_box() {
  local out
  out=$("$devbox" stop "$box") || fail "devbox stop: $out"
  grep -qx "updater exit status: 0" <<<"$out" || fail "stop: $out"
}
push() { # IMAGE: runs fwpush in the box; sets out and rc
  rc=0
  out=$("$devbox" exec "$box" -- "$fwpush" "$1" --timeout 20 2>&1) || rc=$?
}
sequence() { "$fwimage" info "$box/fallback.part" | awk '/^sequence:/ { print $2 }'; }
stand_in() { # ROW RELEASE_ID OUT: the stand-in image of a row of the release table, which the table pins
  "$fwimage" make "$3" --release-version "2.3.$1" --seed "$1" --forge-crc "$2" >/dev/null || fail "fwimage make row $1"
}
# Every case runs; the test fails at the end if one did.
failed=0
bad() {
  echo "FAIL: $*"
  failed=$((failed + 1))
}
refused() { # NAME IMAGE REASON
  push "$2"
  local last
  last=$(grep '^status: ' <<<"$out" | tail -n 1)
  if [ $rc -ne 1 ]; then
    bad "$1: fwpush exit $rc, expected 1 (\"Error: $3\"); ${last:-no status}"
  elif [ "$last" != "status: Error: $3" ]; then
    bad "$1: '$last', expected 'status: Error: $3'"
  elif grep -q "downgrade versions" <<<"$out"; then
    bad "$1: versions published: $(grep "downgrade versions" <<<"$out")"
  elif [ "$(sequence)" != 40 ]; then
    bad "$1: the partition carries sequence $(sequence), not one below the running 41"
  else
    echo "ok   $1: Error: $3"
  fi
}

# Row 4's stand-in (its digest is row 4's pin) under row 7's identity, and under no release's.
stand_in 4 0x66C27450F20E3795 "$box/row4.img"
for c in "row7|0xEC4DA82575F5ECA7" "none|0x0123456789ABCDEF"; do
  IFS='|' read -r name crc <<<"$c"
  cp "$box/row4.img" "$box/row4-as-$name.img"
  "$fwimage" crc "$box/row4-as-$name.img" --forge-crc "$crc" --at $signature_field >/dev/null ||
    fail "fwimage crc --forge-crc"
  "$fwimage" info "$box/row4-as-$name.img" >/dev/null || fail "$name: the forged CRC-64 does not match"
  [ "$("$fwimage" info "$box/row4-as-$name.img" | grep '^digest:')" = "$("$fwimage" info "$box/row4.img" | grep '^digest:')" ] ||
    fail "$name: forging through the signature field changed the digest"
done
# A signed image with the word at header offset 44 changed afterwards; its CRC-64 still matches.
"$fwimage" make "$box/word44.img" --release-version 2.6.0 --seed 5 --sign "$box/key" --security-version 5 >/dev/null ||
  fail "fwimage make --sign"
printf '\xef\xbe\xad\xde' | dd of="$box/word44.img" bs=1 seek=44 conv=notrunc status=none
"$fwimage" info "$box/word44.img" >/dev/null || fail "word44: the CRC-64 no longer matches"
stand_in 0 0xF7A74B95BA9CEB7A "$box/row0.img"

echo "--- key installed, no floor"
start_box
cases=(
  "row 4's pinned image under row 7's identity|$box/row4-as-row7.img|Bad firmware signature!"
  "row 4's pinned image under no release's identity|$box/row4-as-none.img|Bad firmware signature!"
  "header bytes 44-47 changed after signing|$box/word44.img|Bad firmware signature!"
)
for c in "${cases[@]}"; do
  IFS='|' read -r name image reason <<<"$c"
  refused "$name" "$image" "$reason"
done
push "$box/row4.img"
[ $rc -eq 4 ] || fail "row 4's pinned image: fwpush exit $rc, expected 4 (\"Restart\"): $out"
grep -q '^downgrade versions: .*"settings": *270730537' <<<"$out" || fail "row 4's pinned image: not row 4's versions: $out"
echo "ok   row 4's pinned image as it is: Restart with row 4's versions"
stop_box

echo "--- key installed, floor 5"
start_box --rollback-floor 5
refused "row 0's pinned image below the floor" "$box/row0.img" "Firmware version not allowed!"
stop_box
[ $failed -eq 0 ] || fail "$failed case(s) failed"
echo "PASS"
