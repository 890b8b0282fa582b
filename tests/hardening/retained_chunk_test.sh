#!/usr/bin/env bash
# A chunk kept by the broker: PanelApi sends block 0 of an update once with the retain flag (mosquitto_pub
# -r), then the whole image (fwpush), which ends "Success". The broker delivers the kept block 0 again at
# every subscription of the chunk topic; none of those deliveries may touch the accepted fallback: after the
# "Success", after an updater restart and after a reconnection (the broker restarted, the block kept there
# again before the updater is back), the partition holds the same bytes, those of the image but for its
# sequence, and each delivery gives one "retained chunk ignored" line. A second update then ends "Success".
. "$(dirname "$0")/lib.sh"
need_namespaces
new_box_dir
start_box
"$fwimage" make "$box/new.img" --release-version 2.6.0 --seed 30 >/dev/null || fail "fwimage make"
# Block 0 as a chunk message: flags 0, block index 0 (24 bits), data length 65536, then the block.
{
  printf '\000\000\000\000\000\000\001\000'
  head -c 65536 "$box/new.img"
} >"$box/block0.chunk"
conf=$box/xdg # mosquitto_pub's options, with PanelApi's login, for root's eyes only
mkdir -m 0700 "$conf"
printf -- '-u PanelApi\n-P %s\n' "$(cat "$box/root/etc/updater/bus/PanelApi")" >"$conf/mosquitto_pub"
retain_block0() {
  "$devbox" exec "$box" -- env XDG_CONFIG_HOME="$conf" mosquitto_pub -r -q 1 -t updater/camera/chunk/put \
    -f "$box/block0.chunk" || fail "mosquitto_pub -r"
}
ignored() { grep -c "\[W\] UpdaterHandler: retained chunk ignored (block 0, 65544 bytes)" "$box/updater.log"; }
# wait_ignored N: until the log holds N such lines (the broker's deliveries come in their own time).
wait_ignored() {
  local i
  for ((i = 0; i < 300; i++)); do
    [ "$(ignored)" -ge "$1" ] && return 0
    sleep 0.1
  done
  return 1
}
unchanged() {
  cmp -s "$box/accepted.part" "$box/fallback.part" ||
    fail "$1: the fallback changed in blocks $(differing_blocks "$box/accepted.part" "$box/fallback.part" | tr '\n' ' ')"
  echo "ok   $1: the fallback is unchanged"
}

retain_block0
push "$box/new.img" --quiet --timeout 30
[ $rc -eq 0 ] && grep -qx "status: Success" <<<"$out" || fail "the update did not succeed (exit $rc): $out"
cp "$box/fallback.part" "$box/accepted.part"
# The accepted partition is the image but for the sequence in its header's first 116 bytes.
bad=$(cmp -l "$box/new.img" "$box/accepted.part" | awk '$1 > 116' | head -3)
[ -z "$bad" ] || fail "the accepted partition differs from the image beyond its header: $bad"
"$fwimage" info "$box/accepted.part" >/dev/null || fail "the accepted partition does not verify"
sleep 1 # a late delivery would have come by now
unchanged "after Success"
[ "$(ignored)" = 0 ] || fail "the block sent live was taken for a replay"

"$devbox" updater "$box" stop >/dev/null
"$devbox" updater "$box" start >/dev/null || fail "the updater did not start again"
wait_log "[I] OnConnect" 30 || fail "the updater did not connect again"
wait_ignored 1 || sleep 2 # a build that writes it has done so by now
unchanged "after an updater restart"
[ "$(ignored)" = 1 ] || fail "after the restart: $(ignored) retained deliveries logged, not 1"

# A reconnection: the updater is held while the broker restarts (the broker keeps nothing across a restart,
# persistence being off, so the block is retained there again), then it finds its connection gone.
pid=$("$devbox" stats "$box") || fail "the updater is not running"
pid=${pid%% *}
pid=${pid#pid=}
kill -STOP "$pid"
"$devbox" broker "$box" stop >/dev/null || fail "broker stop"
"$devbox" broker "$box" start >/dev/null || fail "broker start"
retain_block0
connects=$(grep -c "\[I\] OnConnect" "$box/updater.log")
kill -CONT "$pid"
wait_ignored 2 || sleep 10 # the reconnection takes 4.5 s
[ "$(grep -c "\[I\] OnConnect" "$box/updater.log")" -gt "$connects" ] || fail "no reconnection"
unchanged "after a reconnection"
[ "$(ignored)" = 2 ] || fail "after the reconnection: $(ignored) retained deliveries logged, not 2"

"$fwimage" make "$box/next.img" --release-version 2.6.1 --seed 31 >/dev/null || fail "fwimage make"
push "$box/next.img" --quiet --timeout 30
[ $rc -eq 0 ] && grep -qx "status: Success" <<<"$out" || fail "the next update (exit $rc): $out"
echo "ok   the next update: Success"
still_running
echo "PASS ($(ignored) retained deliveries ignored)"
