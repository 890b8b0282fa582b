#!/usr/bin/env bash
# Floods, each bounded in count, on box-internal addresses only: 10,000 malformed chunk messages and 10,000
# syslog settings payloads (valid and invalid in turn), each paced by the answers; an unpaced flood of
# 60,000-byte settings payloads from SystemConfigurator during an update, which must end "Success" while the
# flood still goes on (the broker drops what its queue for the updater cannot hold, chunks included, when
# the updater reads more slowly than the flood comes); 50,000 discovery datagrams
# (probes and junk, unpaced: replies up to the reply rate) from the LAN host. Every answer is checked;
# afterwards resident memory is within 1 MiB of before, the threads are back to their idle count, the last valid settings are in force, and a full
# update succeeds. COUNT_SCALE=N divides the counts (for a quick look).
. "$(dirname "$0")/lib.sh"
need_namespaces
new_box_dir
scale=${COUNT_SCALE:-1}
start_box
# Forwarding on from the start (errors only, to a listener on the LAN host), so that its worker and socket
# are part of the figures before; the settings flood ends with the same settings.
settings='{"server":"10.77.0.1:5514","protocol":"udp","level":3}'
"$devbox" lan "$box" -- "$lan_peer" udp-listen 5514 "$box/syslog.txt" &
sleep 0.2
"$devbox" exec "$box" -- "$busctl" pub --as SystemConfigurator settings/syslog/get --text "$settings" >/dev/null ||
  fail "busctl pub"
# forwarded: waits until an error line reaches the listener (sending malformed chunks to make some).
forwarded() {
  local i
  : >"$box/syslog.txt"
  for ((i = 0; i < 600; i++)); do
    "$devbox" exec "$box" -- "$bus_flood" chunks 8 --timeout 5 >/dev/null || fail "no answer to malformed chunks"
    grep -q "Updater\]: Bad chunk size!" "$box/syslog.txt" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}
forwarded || fail "no forwarding to the listener"
good_update 40 # the first update's buffers are part of the working set, as on the device
sleep 1
read_stats
rss0=$rss_kb threads0=$threads fds0=$fds
echo "before: rss ${rss0} KiB, threads $threads0, fds $fds0"

# after NAME: the figures after a flood, against those before.
after() {
  local i
  # The settings flood leaves reconfigurations to finish on their own thread; give them a moment.
  for ((i = 0; i < 50; i++)); do
    read_stats
    [ "$threads" -le "$threads0" ] && break
    sleep 0.1
  done
  echo "after $1: rss $rss_kb KiB ($((rss_kb - rss0)) KiB), threads $threads, fds $fds"
  [ "$threads" -le "$threads0" ] || fail "$1: $threads threads, $threads0 before"
  [ "$fds" -le "$fds0" ] || fail "$1: $fds open fds, $fds0 before"
  if [ "$check_memory" = 1 ]; then
    [ $((rss_kb - rss0)) -le 1024 ] || fail "$1: resident memory grew by $((rss_kb - rss0)) KiB"
  fi
  still_running
}

echo "--- $((10000 / scale)) malformed chunk messages"
"$devbox" exec "$box" -- "$bus_flood" chunks $((10000 / scale)) || fail "chunk flood"
after chunks

echo "--- $((10000 / scale)) settings payloads, valid and invalid in turn"
"$devbox" exec "$box" -- "$bus_flood" settings $((10000 / scale)) --final "$settings" || fail "settings flood"
# The final settings are in force: error lines reach the listener; info lines (level 6) do not.
t0=$(date +%s.%N)
forwarded || fail "the last valid settings are not in force after 60 s"
echo "the last settings in force $(awk -v a="$t0" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }') s after the flood"
after settings

echo "--- 60,000-byte settings payloads for 15 s, an update during them"
"$devbox" exec "$box" -- "$bus_flood" settings-flood 15 --as SystemConfigurator --final "$settings" \
  >"$box/settings-flood.out" 2>&1 &
flood_pid=$!
sleep 1
"$fwimage" make "$box/flood.img" --release-version 2.6.0 --seed 42 >/dev/null || fail "fwimage make"
push "$box/flood.img" --quiet --timeout 5
kill -0 "$flood_pid" 2>/dev/null && flood_running=1 || flood_running=0
wait "$flood_pid" || fail "settings flood: $(cat "$box/settings-flood.out")"
echo "$(cat "$box/settings-flood.out"); the update: $(tr '\n' ' ' <<<"$out")"
[ $rc -eq 0 ] && grep -qx "status: Success" <<<"$out" || fail "the update under the settings flood (exit $rc): $out"
[ "$flood_running" = 1 ] || fail "the update under the settings flood ended only after the flood: $out"
# A loaded machine may still hold the updater up now and then (a resent block costs fwpush's 5 s), so drops
# are shown, not judged: the update's end before the flood's is what tells.
echo "broker lines about messages dropped for the updater: $(grep -c "dropped for client Updater" "$box/broker.log")"
forwarded || fail "the last valid settings are not in force after the 60,000-byte flood"
after "settings flood during an update"

echo "--- $((50000 / scale)) discovery datagrams"
reply='{"model":"KT-5810","serial":"SIM0000000000001"}'
"$devbox" lan "$box" -- "$lan_peer" discovery-flood 10.77.0.2 $((50000 / scale)) "$reply" \
  "${UPDATER_DISCOVERY_REPLY_RATE:-50}" || fail "discovery flood"
after discovery

: >"$box/syslog.txt"
good_update 41
grep -q "Updater\]: Update is ok!" "$box/syslog.txt" && fail "an info line was forwarded at level 3"
stop_out=$("$devbox" stop "$box") || fail "devbox stop: $stop_out"
grep -qx "updater exit status: 0" <<<"$stop_out" || fail "stop: $stop_out"
echo "PASS"
