#!/usr/bin/env bash
# SIGTERM at a random moment of an update, 20 times (ROUNDS=N to change): exit status 0 every time, and the
# partition holds only whole blocks: each the image's (block 0 with the running or the raised sequence) or still
# erased.
. "$(dirname "$0")/lib.sh"
need_namespaces
new_box_dir
rounds=${ROUNDS:-20}
mkdir -p "$box"
head -c $((14876672 - 116)) /dev/urandom >"$box/payload"
"$fwimage" make "$box/new.img" --payload "$box/payload" >/dev/null || fail "fwimage make"
head -c 14876672 /dev/zero | tr '\0' '\377' >"$box/erased.img"
cp "$box/new.img" "$box/raised.img"
printf '\x2a\x00\x00\x00' | dd of="$box/raised.img" bs=1 seek=40 conv=notrunc status=none
# Until the verified end raises it, block 0 carries one below the running image's sequence (41 - 1).
cp "$box/new.img" "$box/running.img"
printf '\x28\x00\x00\x00' | dd of="$box/running.img" bs=1 seek=40 conv=notrunc status=none
summary=
for ((round = 1; round <= rounds; round++)); do
  cp "$box/erased.img" "$box/fallback.part"
  start_box
  "$devbox" exec "$box" -- "$fwpush" "$box/new.img" --quiet --timeout 20 --pace 10 >"$box/fwpush.out" 2>&1 &
  pusher=$!
  wait_burns 1 30 || fail "round $round: the update did not start"
  # Anywhere from the first block to past the end of the update (227 blocks take about 2.5 s at this pace).
  sleep "$((RANDOM % 2800 / 1000)).$(printf %03d $((RANDOM % 1000)))"
  stop_out=$("$devbox" stop "$box")
  stop_rc=$?
  wait "$pusher" 2>/dev/null
  [ $stop_rc -eq 0 ] && grep -qx "updater exit status: 0" <<<"$stop_out" ||
    fail "round $round: stop returned $stop_rc: $stop_out"
  torn=$("$block_check" "$box/fallback.part" "$box/new.img" "$box/erased.img" "$box/raised.img" "$box/running.img" 2>&1) ||
    fail "round $round: torn blocks: $(head -3 <<<"$torn" | tr '\n' ' ')"
  written=$(grep -c 'Updater:burn offset' "$box/updater.log")
  summary+=" $written"
done
echo "PASS: $rounds rounds, exit status 0 each, no torn block; blocks written per round:$summary"
