#!/usr/bin/env bash
# Argument and input errors of the host tools: clear messages and the documented exit statuses.
. "$(dirname "$0")/lib.sh"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$fwimage" make "$tmp/ok.img" >/dev/null || fail "fwimage make"
head -c 100 /dev/zero >"$tmp/short"
head -c $((14876672 - 115)) /dev/zero >"$tmp/big-payload"
head -c $((14876672 + 1)) /dev/zero >"$tmp/big.img"

# expected-status | message part | command...
cases=(
  "2|wants MAJOR.MINOR.PATCH|$fwimage make $tmp/x --version 2.6"
  "2|wants MAJOR.MINOR.PATCH|$fwimage make $tmp/x --version 2.6.x"
  "2|unknown data-version name 'setting'|$fwimage make $tmp/x --data-version setting=1"
  "2|wants a 32-bit number|$fwimage make $tmp/x --data-version route=0x100000000"
  "2|wants a 32-bit number|$fwimage make $tmp/x --sequence -1"
  "2|needs a value|$fwimage make $tmp/x --seed"
  "2|unknown option|$fwimage make $tmp/x --size 5"
  "2|does not fit the partition|$fwimage make $tmp/x --payload $tmp/big-payload"
  "2|cannot open|$fwimage make $tmp/x --payload $tmp/none"
  "2|less than a 116-byte header|$fwimage info $tmp/short"
  "2|no command given|$fwimage"
  "2|no image given|$fwpush"
  "2|wants seconds|$fwpush $tmp/ok.img --timeout 0"
  "2|wants a count|$fwpush $tmp/ok.img --retries -2"
  "2|unknown option|$fwpush $tmp/ok.img --speed 3"
  "2|cannot open|$fwpush $tmp/none.img"
  "2|more than the partition|$fwpush $tmp/big.img"
  "2|no local account named 'Nobody'|$fwpush $tmp/ok.img --as Nobody"
)
for c in "${cases[@]}"; do
  IFS='|' read -r want msg cmd <<<"$c"
  rc=0
  # shellcheck disable=SC2086
  err=$($cmd 2>&1 >/dev/null) || rc=$?
  [ "$rc" = "$want" ] || fail "'$cmd': exit $rc, expected $want ($err)"
  grep -qF -- "$msg" <<<"$err" || fail "'$cmd': message lacks '$msg': $err"
done

"$fwimage" info "$tmp/ok.img" >/dev/null || fail "a fresh image does not verify"
printf '\x01' | dd of="$tmp/ok.img" bs=1 seek=44 conv=notrunc status=none
"$fwimage" info "$tmp/ok.img" >/dev/null || fail "bytes 40 to 47 must not count"
printf '\x01' | dd of="$tmp/ok.img" bs=1 seek=14876671 conv=notrunc status=none
rc=0
out=$("$fwimage" info "$tmp/ok.img") || rc=$?
[ $rc -eq 1 ] || fail "fwimage info on a changed image: exit $rc, expected 1"
grep -q "DOES NOT MATCH" <<<"$out" || fail "no mismatch shown: $out"
echo "PASS"
