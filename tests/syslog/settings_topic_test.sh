#!/usr/bin/env bash
# Syslog settings on the bus, end to end: the real updater in a box with its record pointing at an rsyslog
# peer on the LAN host (udp or tcp, the second argument), settings published on "settings/syslog/get" as the
# system configurator, and what the peer receives.
#
# Lines are made on demand: a block written (a level-6 "burn offset" line, unique per block) and, once that
# is logged, a rejected chunk (a level-3 "Bad chunk size!" line). One worker sends them in order over one
# socket, so once the level-3 line is in the peer's file the level-6 line is there too, if it was sent. Whether a
# payload reconfigured the client shows in the local port of its socket towards the peer: a reconfiguration
# stops the worker and the next line opens a new socket.
. "$(dirname "$0")/../sandbox/lib.sh"
proto=${2:?usage: settings_topic_test.sh BUILD udp|tcp}
need_namespaces
command -v rsyslogd >/dev/null || { echo "SKIP: rsyslog is not installed (scripts/setup)"; exit $kSkip; }
new_box_dir
busctl=$build/tools/busctl
peer=10.77.0.1:514
nobody=10.77.0.1:1514 # nothing receives there
other=tcp
[ "$proto" = tcp ] && other=udp
log=$box/syslog.log

"$build/tools/settingsctl" factory --syslog "$peer,$proto,6" "$box/record.bin" >/dev/null || fail "settingsctl factory"
"$devbox" start "$box" --settings "$box/record.bin" --syslog "$proto" >/dev/null || fail "devbox start"

publish_settings() {
  "$devbox" exec "$box" -- "$busctl" pub --as SystemConfigurator settings/syslog/get --text "$1" >/dev/null ||
    fail "busctl pub settings: $1"
}

# The local port of the updater's socket towards the peer (PROTOCOL, default the box's), or nothing.
peer_port() {
  local kind=${1:-$proto} states=
  [ "$kind" = tcp ] && states="state established"
  # shellcheck disable=SC2086  # states is empty or the two words of an ss filter
  "$devbox" exec "$box" -- ss -Hn "--$kind" $states "( dport = :514 )" | grep -o '10\.77\.0\.2:[0-9]*' | cut -d: -f2 | head -1
}

next_block=1
printf 'x' >"$box/bad.chunk"
# observe [WAIT]: makes a level-6 and a level-3 line; sets `seen` to what reached the peer: "IE", "E", "I"
# or "-".
observe() {
  local wait=${1:-3} block=$next_block errors i got=
  next_block=$((next_block + 1))
  # shellcheck disable=SC2059  # the format is the escape of the block number's byte
  { printf '\x00'; printf "\\x$(printf %02x "$block")"; printf '\x00\x00\x00\x00\x01\x00'; } >"$box/block.chunk"
  head -c 65536 /dev/zero >>"$box/block.chunk"
  errors=$(grep -c ': Bad chunk size!$' "$log")
  "$devbox" exec "$box" -- "$busctl" pub --as PanelApi updater/camera/chunk/put --file "$box/block.chunk" >/dev/null
  # The block's line comes from the flash worker once the block is written: the rejected chunk goes only
  # after its local line, so that its line is queued after the block's.
  wait_log "Updater:burn offset:$((block * 65536))," 30 || fail "block $block was not written"
  "$devbox" exec "$box" -- "$busctl" pub --as PanelApi updater/camera/chunk/put --file "$box/bad.chunk" >/dev/null
  for ((i = 0; i < wait * 10; i++)); do
    [ "$(grep -c ': Bad chunk size!$' "$log")" -gt "$errors" ] && break
    sleep 0.1
  done
  grep -q "^<70>.*: Updater:burn offset:$((block * 65536)), size:65536\$" "$log" && got=I
  [ "$(grep -c '^<67>.*: Bad chunk size!$' "$log")" -gt "$errors" ] && got=${got}E
  seen=${got:--}
}

# converge WANT: a change applies on a thread of its own; observes until WANT arrives (at most 30 s).
converge() {
  local i
  for ((i = 0; i < 10; i++)); do
    observe
    [ "$seen" = "$1" ] && return 0
  done
  fail "$2: still '$seen' at the peer, expected '$1'"
}

# steady WANT PORT WHAT: after a payload that must change nothing: the same lines, the same socket.
steady() {
  sleep 1.5
  observe
  [ "$seen" = "$1" ] || fail "$3: '$seen' at the peer, expected '$1'"
  [ "$(peer_port)" = "$2" ] || fail "$3: the client was reconfigured (socket port $2 -> $(peer_port))"
  echo "ok   $3"
}

# The start: the record's section in force once its application (on a thread of its own) has run; the banner
# (level 2, before the client exists) not forwarded.
wait_log "[I] OnConnect" 30 || fail "the updater did not connect to the broker"
converge IE "start"
line=$(grep ': Updater:burn offset:' "$log" | tail -1)
# One line exactly: PRI 70 (facility 8, level 6), local time with the offset as +hh:mm, the eth0 address,
# the source name from the published device data.
re='^<70>([0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2})([+-][0-9]{2}:[0-9]{2}) 10\.77\.0\.2 KT-5810_panel-sim_02000A4D0002 \[Updater\]: Updater:burn offset:[0-9]+, size:65536$'
[[ $line =~ $re ]] || fail "line format: '$line'"
[ "${BASH_REMATCH[2]}" = "$(date +%:z)" ] || fail "time zone offset ${BASH_REMATCH[2]}, expected $(date +%:z)"
skew=$(($(date +%s) - $(date -d "${BASH_REMATCH[1]}${BASH_REMATCH[2]}" +%s)))
[ "${skew#-}" -le 120 ] || fail "timestamp ${BASH_REMATCH[1]} is $skew s away from now"
! grep -q 'Updater start' "$log" || fail "the start banner was forwarded"
echo "ok   start: $line"

port=$(peer_port)
[ -n "$port" ] || fail "no $proto socket towards the peer"

publish_settings "{\"server\":\"$peer\",\"protocol\":\"$proto\",\"level\":6}"
steady IE "$port" "identical payload"

publish_settings "{\"server\":\"$peer\",\"protocol\":\"$proto\",\"level\":3}"
converge E "level 3"
[ "$(peer_port)" != "$port" ] || fail "level 3: applied without a reconfiguration of the client"
echo "ok   level 3: only levels up to 3 forwarded"

# Only the server given: protocol udp and level 6 from the defaults.
publish_settings "{\"server\":\"$peer\"}"
if [ "$proto" = udp ]; then
  converge IE "only server"
else
  # Over udp the LAN host refuses them (nothing receives udp there): the client's local warning says so.
  refused=$(grep -c '\[W\] RemoteSyslog: error: Connection refused' "$box/updater.log")
  for ((i = 0; i < 20; i++)); do
    observe 1
    [ "$(grep -c '\[W\] RemoteSyslog: error: Connection refused' "$box/updater.log")" -gt "$refused" ] && break
  done
  [ "$(grep -c '\[W\] RemoteSyslog: error: Connection refused' "$box/updater.log")" -gt "$refused" ] ||
    fail "only server: no line refused over udp"
  observe
  [ "$seen" = - ] || fail "only server: lines still reach the tcp peer"
  publish_settings "{\"server\":\"$peer\",\"protocol\":\"$proto\",\"level\":6}"
  converge IE "back to tcp"
fi
echo "ok   only server: udp, level 6"

# An empty object: an empty server, forwarding stops and the socket is closed.
publish_settings '{}'
for ((i = 0; i < 100 && ${#port}; i++)); do
  sleep 0.1
  port=$(peer_port)
done
[ -z "$port" ] || fail "empty object: the socket towards the peer stays open"
observe
[ "$seen" = - ] || fail "empty object: lines still forwarded"
echo "ok   empty object: forwarding stopped"
publish_settings "{\"server\":\"$peer\",\"protocol\":\"$proto\",\"level\":6}"
converge IE "restart after the empty object"
port=$(peer_port)

publish_settings "{\"server\":\"$nobody\",\"protocol\":\"$proto\",\"level\":8}"
steady IE "$port" "level 8 ignored"
publish_settings "server=$nobody"
steady IE "$port" "not JSON ignored"
# What the section holds now is still the record's: the same payload again changes nothing.
publish_settings "{\"server\":\"$peer\",\"protocol\":\"$proto\",\"level\":6}"
steady IE "$port" "section untouched by the ignored payloads"

# A four-character protocol: nothing is written into the section and the client is not reconfigured. The
# section still equals what the client runs: that payload again changes nothing, and a correction of the
# refused one takes effect.
publish_settings "{\"server\":\"$nobody\",\"protocol\":\"tcp6\",\"level\":3}"
steady IE "$port" "tcp6 not applied"
publish_settings "{\"server\":\"$peer\",\"protocol\":\"$proto\",\"level\":6}"
steady IE "$port" "tcp6: the section untouched"
publish_settings "{\"server\":\"$peer\",\"protocol\":\"$proto\",\"level\":3}"
converge E "tcp6: its correction takes effect"
echo "ok   tcp6: its correction takes effect"
publish_settings "{\"server\":\"$peer\",\"protocol\":\"$proto\",\"level\":6}"
converge IE "back to level 6"
port=$(peer_port)

# A 256-character server: nothing written, no reconfiguration.
long=$(printf 'a%.0s' $(seq 256))
publish_settings "{\"server\":\"$long\",\"protocol\":\"$other\",\"level\":3}"
steady IE "$port" "256-character server not applied"
publish_settings "{\"server\":\"$peer\",\"protocol\":\"$proto\",\"level\":6}"
steady IE "$port" "256-character server: the section untouched"
publish_settings "{\"server\":\"$peer\",\"protocol\":\"$proto\",\"level\":3}"
converge E "256-character server: its correction takes effect"
echo "ok   256-character server: its correction takes effect"

grep -v '^<\(67\|70\)>[^ ]* 10\.77\.0\.2 KT-5810_panel-sim_02000A4D0002 \[Updater\]: ' "$log" | head -3 | grep . &&
  fail "lines of another form at the peer (above)"
echo "PASS: settings topic over $proto ($(wc -l <"$log") lines at the peer)"
