#!/usr/bin/env bash
# The discovery responder and the device data, from the LAN host, with the real updater in a box whose
# device data come only after the start:
#  - before the device data are ready (none, a 129-byte segment, another marker) nothing answers;
#  - then a probe from port 50000 is answered with exactly the 47-byte reply to that port, a broadcast probe
#    by unicast, and 16-, 14- and 100-byte datagrams that begin with the probe are ignored;
#  - forwarded syslog lines keep the empty identity and the zero MAC read at the start, while discovery
#    answers with the real serial;
#  - SIGTERM while running: exit status 0 promptly, with the responder blocked in its receive.
. "$(dirname "$0")/../sandbox/lib.sh"
. "$(dirname "$0")/lib.sh"
need_namespaces
command -v rsyslogd >/dev/null || { echo "SKIP: rsyslog is not installed (scripts/setup)"; exit $kSkip; }
new_box_dir
probe=KESTRANO-DETECT
serial=SNREAL0000004242
reply='{"model":"KT-5810","serial":"'$serial'"}'
waiting="[I] waiting for device data ready"
device=(device --identity panel-late --mac 02:00:0a:4d:00:99 --serial "$serial")

# ask ARGS...: a probe from the LAN host (1.5 s for replies); its output in `answer`, its status in `rc`.
ask() {
  answer=$("$devbox" lan "$box" -- "$discover" --timeout 1.5 "$@")
  rc=$?
}

"$build/tools/settingsctl" factory --syslog "10.77.0.1:514,udp,6" "$box/record.bin" >/dev/null || fail "settingsctl factory"
"$devbox" start "$box" --no-device-data --settings "$box/record.bin" --syslog udp >/dev/null || fail "devbox start"
wait_log "[I] OnConnect" 30 || fail "the updater did not start"

ask --to 10.77.0.2
[ "$rc" = 1 ] || fail "an answer before the device data: $answer"
# Nothing in the box listens on UDP 43720 (hexadecimal AAC8 in /proc/net/udp) yet.
"$devbox" exec "$box" -- grep -qi '^ *[0-9]*: [0-9A-F]*:AAC8 ' /proc/net/udp &&
  fail "the responder bound its socket before the device data"
for bad in "--size 129" "--marker 689D310A2BA046D4A22EB17539C6D87D"; do
  # shellcheck disable=SC2086
  "$devbox" exec "$box" -- "$devdata" "${device[@]}" $bad || fail "devdata device $bad"
  n=$(($(grep -cF "$waiting" "$box/updater.log") + 1))
  wait_log_count "$waiting" 15 "$((n + 1))" || fail "device $bad: the wait ended"
  ask --to 10.77.0.2
  [ "$rc" = 1 ] || fail "device $bad: answered: $answer"
  echo "ok   device data $bad: not ready, no answer"
done
echo "ok   nothing answers before the device data are ready"

"$devbox" exec "$box" -- "$devdata" "${device[@]}" || fail "devdata device"
for ((i = 0; i < 20; i++)); do
  ask --to 10.77.0.2 --from-port 50000
  [ "$rc" = 0 ] && break
done
[ "$answer" = "10.77.0.2:43720 47 $reply" ] || fail "probe from port 50000: '$answer'"
echo "ok   probe from port 50000: $answer"

ask --show-to
[ "$answer" = "10.77.0.2:43720 to 10.77.0.1 47 $reply" ] || fail "broadcast probe: '$answer'"
echo "ok   broadcast probe answered by unicast"

ask --json
python3 -c 'import json, sys; r = json.loads(sys.argv[1]); assert r == {"from": "10.77.0.2", "port": 43720,
  "to": "10.77.0.1", "length": 47, "text": sys.argv[2]}, r' "$answer" "$reply" || fail "--json reply: '$answer'"
echo "ok   --json: $answer"

# respond BYTES ARGS...: a probe to a responder of the test's own on the LAN host's loopback that answers
# with the Python bytes literal BYTES; the answer in `answer`.
respond() {
  "$devbox" lan "$box" -- timeout 60 python3 -c '
import socket, sys
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("127.0.0.1", 43720))
while True:
    _, peer = s.recvfrom(64)
    s.sendto(eval(sys.argv[1]), peer)
' "$1" &
  local responder=$!
  shift
  for ((i = 0; i < 20; i++)); do
    ask --to 127.0.0.1 "$@"
    [ "$rc" = 0 ] && break
  done
  kill "$responder" 2>/dev/null
  wait "$responder" 2>/dev/null
}

# A reply that is not UTF-8: one JSON line that a JSON reader takes, with UTF-8 kept, the bytes that are not
# UTF-8 as U+FFFD, the datagram's length.
respond 'b"caf\xc3\xa9 \xff\xfe \"q\" \\ \x01 \xe2\x82"' --json
python3 - "$answer" <<'PY' || fail "--json reply that is not UTF-8: '$answer'"
import json, sys
r = json.loads(sys.argv[1].encode())
assert r["length"] == 19 and r["text"] == "caf\u00e9 \ufffd\ufffd \"q\" \\ \x01 \ufffd", r
PY
echo "ok   --json, a reply that is not UTF-8: $answer"

# A reply of terminal control sequences, a line end, a NUL, a backslash and bytes beyond ASCII, as text: one
# line of printable ASCII with all 40 bytes, nothing reaching the terminal as it came.
respond 'b"\x1b]0;pwned\x07\x1b[31mRED\x1b[0m\nsecond\x00line \\ \xc3\xa9\x7f"'
[ "$answer" = '127.0.0.1:43720 40 \x1b]0;pwned\x07\x1b[31mRED\x1b[0m\x0asecond\x00line \\ \xc3\xa9\x7f' ] ||
  fail "a reply of control bytes as text: '$answer'"
echo "ok   text, a reply of control bytes, escaped: $answer"

for bad in "$probe"$'\n' "${probe:0:14}" "$probe$(printf 'x%.0s' $(seq 85))"; do
  ask --to 10.77.0.2 --probe "$bad"
  [ "$rc" = 1 ] || fail "a ${#bad}-byte datagram was answered: $answer"
  echo "ok   ${#bad}-byte datagram ignored"
done
ask --to 10.77.0.2
[ "$rc" = 0 ] || fail "the responder stopped answering"

# The source name was built once at the start, from the zero-filled device data.
"$devbox" exec "$box" -- "$build/tools/busctl" pub --as PanelApi updater/camera/chunk/put --text x >/dev/null ||
  fail "busctl pub"
for ((i = 0; i < 100; i++)); do
  grep -q ': Bad chunk size!$' "$box/syslog.log" && break
  sleep 0.1
done
line=$(grep ': Bad chunk size!$' "$box/syslog.log" | tail -1)
[[ $line == "<67>"*" 10.77.0.2 KT-5810__000000000000 [Updater]: Bad chunk size!" ]] ||
  fail "forwarded line after the device data: '$line'"
! grep -q 'panel-late\|02000A4D0099' "$box/syslog.log" || fail "the late device data reached the source name"
echo "ok   forwarded lines keep the empty identity and zero MAC: $line"

# SIGTERM while running: the responder is blocked in its receive (it has just answered).
pid=$(updater_pid)
start=$(date +%s%N)
kill -TERM "$pid"
status=$(wait_exit 30) || fail "the updater did not end within 30 s of SIGTERM"
ms=$((($(date +%s%N) - start) / 1000000))
[ "$status" = 0 ] || fail "exit status $status after SIGTERM while running"
# 200 ms of polling plus generous slack for a loaded machine.
[ "$ms" -le 3000 ] || fail "the updater took $ms ms to end"
echo "ok   SIGTERM while running: status 0 after $ms ms"
echo "PASS: discovery and device data"
