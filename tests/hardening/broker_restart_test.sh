#!/usr/bin/env bash
# The broker stops in the middle of an update and comes back 3 s later: the updater reconnects and
# subscribes again, fwpush connects again and resends the unanswered block, and the update ends in "Success".
. "$(dirname "$0")/lib.sh"
need_namespaces
new_box_dir
start_box
"$fwimage" make "$box/new.img" --release-version 2.6.0 --seed 11 >/dev/null || fail "fwimage make"
"$devbox" exec "$box" -- "$fwpush" "$box/new.img" --quiet --timeout 8 --retries 3 --pace 20 >"$box/fwpush.out" 2>&1 &
pusher=$!
wait_burns 40 60 || fail "the update did not get going: $(cat "$box/fwpush.out")"
"$devbox" broker "$box" stop >/dev/null || fail "broker stop"
before=$(grep -c 'Updater:burn offset' "$box/updater.log")
sleep 3
"$devbox" broker "$box" start >/dev/null || fail "broker start"
rc=0
wait "$pusher" || rc=$?
out=$(cat "$box/fwpush.out")
[ $rc -eq 0 ] || fail "fwpush exit $rc: $out"
grep -qx "status: Success" <<<"$out" || fail "no Success: $out"
grep -q "connecting again" <<<"$out" || fail "fwpush did not see the broker go: $out"
grep -q "sending block [0-9]* again" <<<"$out" || fail "no block was resent: $out"
[ "$(grep -c '\[I\] OnConnect' "$box/updater.log")" -ge 2 ] || fail "the updater did not connect again"
grep -qF "[I] Reconnect to mqtt" "$box/updater.log" || fail "no reconnect line"
[ "$before" -lt $kBlocks ] || fail "the update had ended before the broker stopped"
"$fwimage" info "$box/fallback.part" >/dev/null || fail "the written partition does not verify"
stop_out=$("$devbox" stop "$box") || fail "devbox stop: $stop_out"
grep -qx "updater exit status: 0" <<<"$stop_out" || fail "stop: $stop_out"
echo "$out"
echo "PASS: broker stopped after $before of $kBlocks blocks"
