#!/usr/bin/env bash
# Discovery under abuse, from the LAN host: probes with forged sources that would reflect the reply onto many
# hosts or nowhere (a zero, broadcast or multicast address, port 0) get no reply at all, and a flood of probes
# gets no more than the reply rate (UPDATER_DISCOVERY_REPLY_RATE per second, plus one second's worth), the
# refused replies counted in one log line; while one host floods, another address (a second one of the LAN
# host) still gets at least 4 of 5 replies, and so it does while 41 other addresses flood in turn. Afterwards an
# ordinary probe is answered again. Replies sent are
# counted by the box's own UDP counter (OutDatagrams of /proc/net/snmp; nothing else in the box sends UDP).
. "$(dirname "$0")/lib.sh"
need_namespaces
new_box_dir
rate=${UPDATER_DISCOVERY_REPLY_RATE:-50}
discover=$build/tools/discover
reply='{"model":"KT-5810","serial":"SIM0000000000001"}'
start_box

# out_datagrams: the UDP datagrams the box has sent so far.
out_datagrams() {
  # shellcheck disable=SC2016  # an awk program
  "$devbox" exec "$box" -- awk '$1 == "Udp:" { if (!n++) { for (i = 2; i <= NF; i++) if ($i == "OutDatagrams") c = i } else print $c }' /proc/net/snmp
}

for ((i = 0; i < 50; i++)); do
  answer=$("$devbox" lan "$box" -- "$discover" --to 10.77.0.2 --timeout 1) && break
done
[ "$answer" = "10.77.0.2:43720 47 $reply" ] || fail "no answer to a plain probe: '$answer'"
sleep 1.5 # the replies to earlier tries are out

# Probe to, forged source, source port, replies expected. The first row shows that the counter sees a reply.
while read -r to source port expected; do
  before=$(out_datagrams)
  "$devbox" lan "$box" -- "$lan_peer" discovery-spoof "$to" "$source" "$port" || fail "lan_peer discovery-spoof"
  sleep 0.5
  sent=$(($(out_datagrams) - before))
  [ "$sent" = "$expected" ] || fail "probe to $to from $source:$port: $sent replies, expected $expected"
  echo "ok   probe to $to from $source:$port: $sent replies"
done <<'ROWS'
10.77.0.2 10.77.0.1 50001 1
10.77.0.2 10.77.0.1 0 0
255.255.255.255 0.0.0.0 50000 0
10.77.0.255 0.0.0.0 50000 0
10.77.0.2 255.255.255.255 50000 0
10.77.0.2 10.77.0.255 50000 0
10.77.0.2 224.0.0.1 50000 0
10.77.0.2 239.255.255.250 1900 0
ROWS

read_stats
threads0=$threads fds0=$fds
"$devbox" lan "$box" -- ip addr add 10.77.0.3/24 dev eth0 || fail "a second address on the LAN host"
# A flood long enough to outlast the other host's five probes (a second), which start once it is going.
"$devbox" lan "$box" -- "$lan_peer" discovery-flood 10.77.0.2 400000 "$reply" "$rate" >"$box/flood.out" 2>&1 &
flooder=$!
sleep 0.3
other=$("$devbox" lan "$box" -- "$lan_peer" discovery-from 10.77.0.3 10.77.0.2 5 "$reply") ||
  fail "lan_peer discovery-from"
kill -0 "$flooder" 2>/dev/null || fail "the flood ended before the other host's probes: $(cat "$box/flood.out")"
wait "$flooder" || fail "discovery flood: replies beyond $rate per second, or none: $(cat "$box/flood.out")"
cat "$box/flood.out"
echo "ok   the other host during the flood: $other"
[ "${other%% *}" -ge 4 ] || fail "the other host during the flood: $other"
for ((i = 0; i < 100; i++)); do
  grep -q "\[I\] DiscoveryResponder: [0-9]* replies dropped (limit $rate per second)" "$box/updater.log" && break
  sleep 0.1
done
lines=$(grep -c "DiscoveryResponder: .* replies dropped" "$box/updater.log")
[ "$lines" = 1 ] || fail "$lines lines about dropped replies: $(grep "replies dropped" "$box/updater.log")"
echo "ok   $(grep -o "DiscoveryResponder: .*" "$box/updater.log")"
# A crowd: the flood from 41 addresses of the LAN host in turn, more than the responder's table once held, so
# that each came back as a new source with a fresh budget: the other address still gets its replies.
# shellcheck disable=SC2016  # expanded by the LAN host's shell
"$devbox" lan "$box" -- sh -c 'for i in $(seq 100 140); do ip addr add 10.77.0.$i/24 dev eth0 || exit 1; done' ||
  fail "the crowd's addresses on the LAN host"
"$devbox" lan "$box" -- "$lan_peer" discovery-flood 10.77.0.2 400000 "$reply" "$rate" $(seq -f '10.77.0.%g' 100 140) \
  >"$box/crowd.out" 2>&1 &
flooder=$!
sleep 0.3
other=$("$devbox" lan "$box" -- "$lan_peer" discovery-from 10.77.0.3 10.77.0.2 5 "$reply") ||
  fail "lan_peer discovery-from"
kill -0 "$flooder" 2>/dev/null || fail "the crowd's flood ended before the other host's probes: $(cat "$box/crowd.out")"
wait "$flooder" || fail "crowd flood: replies beyond $rate per second, or none: $(cat "$box/crowd.out")"
cat "$box/crowd.out"
echo "ok   the other host during the crowd's flood: $other"
[ "${other%% *}" -ge 4 ] || fail "the other host during the crowd's flood: $other"

answer=''
for ((i = 0; i < 10; i++)); do
  answer=$("$devbox" lan "$box" -- "$discover" --to 10.77.0.2 --timeout 1) && break
done
[ "$answer" = "10.77.0.2:43720 47 $reply" ] || fail "no answer to a plain probe after the flood: '$answer'"
echo "ok   a plain probe after the flood: $answer"
read_stats
[ "$threads" -le "$threads0" ] && [ "$fds" -le "$fds0" ] || fail "threads $threads0 -> $threads, fds $fds0 -> $fds"
still_running
echo "PASS"
