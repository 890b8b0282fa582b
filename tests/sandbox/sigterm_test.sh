#!/usr/bin/env bash
# SIGTERM while an update runs: the updater finishes the block it is writing, exits with status 0, and the
# partition holds only whole blocks (each either the image's or still erased).
. "$(dirname "$0")/lib.sh"
need_namespaces
new_box_dir
"$devbox" start "$box" >/dev/null || fail "devbox start"
wait_log "[I] OnConnect" 30 || fail "the updater did not connect"
# Content in every block (none stays erased), sent slowly enough that the signal lands mid-update.
head -c $((14876672 - 116)) /dev/urandom >"$box/payload"
"$fwimage" make "$box/new.img" --payload "$box/payload" >/dev/null || fail "fwimage make"
"$devbox" exec "$box" -- "$fwpush" "$box/new.img" --quiet --timeout 20 --pace 20 >"$box/fwpush.out" 2>&1 &
pusher=$!
for ((i = 0; i < 600; i++)); do
  [ "$(grep -c 'Updater:burn offset' "$box/updater.log")" -ge 30 ] && break
  sleep 0.05
done
[ "$(grep -c 'Updater:burn offset' "$box/updater.log")" -ge 30 ] || fail "the update did not get going"
stop_out=$("$devbox" stop "$box")
stop_rc=$?
wait "$pusher" 2>/dev/null
[ $stop_rc -eq 0 ] || fail "devbox stop returned $stop_rc: $stop_out"
grep -qx "updater exit status: 0" <<<"$stop_out" || fail "stop: $stop_out"
written=$(grep -c 'Updater:burn offset' "$box/updater.log")
[ "$written" -lt 227 ] || fail "the whole update ran before the signal; nothing was interrupted"
# Every block is whole: the image's block (block 0 one below the running sequence, 40, as it is written until the
# verified end) or an erased one; the written ones are exactly the logged ones.
printf '\x28\x00\x00\x00' | dd of="$box/new.img" bs=1 seek=40 conv=notrunc status=none
head -c 14876672 /dev/zero | tr '\0' '\377' >"$box/erased.img"
on_partition=$(differing_blocks "$box/fallback.part" "$box/erased.img" | wc -l)
torn=$(comm -12 <(differing_blocks "$box/fallback.part" "$box/new.img" | sort) \
  <(differing_blocks "$box/fallback.part" "$box/erased.img" | sort) | head -3 | tr '\n' ' ')
[ -z "$torn" ] || fail "blocks neither written nor erased: $torn"
[ "$on_partition" -eq "$written" ] || fail "$written blocks logged as written, $on_partition on the partition"
echo "PASS: stopped after $written of 227 blocks"
