#!/usr/bin/env bash
# Hostile readiness segments and device data, against the real updater in a box:
#  - a "SystemAvailability" that is a symbolic link, has another owner or is writable by others is not
#    ready (even with the right marker), with one refusal line per kind however many attempts see it;
#  - a 1 GiB sparse segment costs no memory (only the marker is read; resident memory in plain builds);
#  - a FIFO in its place neither hangs the wait nor blocks SIGTERM: exit status 255 promptly;
#  - device data texts with a newline (identity) or quotes (serial) never reach the wire: the syslog peer
#    gets no forged record, the discovery reply keeps its 47-byte form with the missing-serial text;
#  - a syslog server text with a newline is printed escaped in the "1.connect to" line.
# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh"
need_namespaces
command -v rsyslogd >/dev/null || { echo "SKIP: rsyslog is not installed (scripts/setup)"; exit $kSkip; }
new_box_dir
devdata=$build/tools/devdata
discover=$build/tools/discover
seg=/dev/shm/SystemAvailability
waiting="[I] waiting for system ready"
in_box() { "$devbox" exec "$box" -- bash -euc "$1"; }
count() { grep -cF -- "$1" "$box/updater.log"; }
# Waits until 21 more attempts have been made (one more waiting line), up to 30 s.
next_waiting_line() {
  local i want=$(($(count "$waiting") + 1))
  for ((i = 0; i < 300; i++)); do
    [ "$(count "$waiting")" -ge "$want" ] && return 0
    sleep 0.1
  done
  fail "$1: no waiting line (the wait hangs or ended)"
}

"$devbox" start "$box" --no-system-ready >/dev/null || fail "devbox start"
wait_log "$waiting" 30 || fail "no waiting line"

# Each case plants a segment carrying the right marker in a form that must be refused.
cases=(
  "link|$devdata system-ready && mv $seg /dev/shm/real && ln -s /dev/shm/real $seg|a symbolic link"
  "owner|$devdata system-ready && chown 4242 $seg|not owned by root"
  "mode|$devdata system-ready && chmod o+w $seg|writable by others"
)
for c in "${cases[@]}"; do
  IFS='|' read -r name plant reason <<<"$c"
  in_box "rm -f $seg /dev/shm/real; $plant" || fail "$name: cannot plant the segment"
  line="[E] Segment 'SystemAvailability' refused: $reason"
  wait_log "$line" 10 || fail "$name: no refusal line: $(tail -3 "$box/updater.log")"
  next_waiting_line "$name"
  grep -qF "OnConnect" "$box/updater.log" && fail "$name: the refused segment let start-up go on"
  [ "$(count "$line")" = 1 ] || fail "$name: $(count "$line") refusal lines, expected one"
  echo "ok   $name: not ready, one line: $line"
done

# Sparse and oversized, another marker: still waiting, and no copy of the gigabyte.
in_box "rm -f $seg && truncate -s 1G $seg"
next_waiting_line sparse
next_waiting_line sparse
read_stats
echo "     1 GiB sparse segment: VmHWM $hwm_kb KiB, VmRSS $rss_kb KiB"
if [ "$check_memory" = 1 ]; then
  [ "$hwm_kb" -lt 65536 ] || fail "sparse: peak resident memory $hwm_kb KiB"
fi
echo "ok   1 GiB sparse segment: not ready, not copied"

in_box "rm -f $seg && mkfifo $seg"
wait_log "[E] Segment 'SystemAvailability' refused: not a regular file" 10 || fail "fifo: no refusal line"
next_waiting_line fifo
kill -TERM "$(cat "$box/.box/updater.pid")"
for ((i = 0; i < 100; i++)); do
  [ -r "$box/.box/updater.status" ] && break
  sleep 0.05
done
[ -r "$box/.box/updater.status" ] || fail "fifo: SIGTERM not honoured within 5 s"
[ "$(cat "$box/.box/updater.status")" = 255 ] || fail "fifo: exit status $(cat "$box/.box/updater.status")"
"$devbox" stop "$box" >/dev/null
echo "ok   FIFO: not ready, SIGTERM honoured (status 255)"

# Device data texts and the syslog server text on the wire.
"$build/tools/settingsctl" factory --syslog "10.77.0.1:514,tcp,6" "$box/record.bin" >/dev/null || fail "settingsctl factory"
serial='S","x":"12345678'
"$devbox" start "$box" --settings "$box/record.bin" --syslog tcp --identity $'A1\n<0>forged' --serial "$serial" \
  >/dev/null || fail "devbox start"
wait_log "[I] OnConnect" 30 || fail "the updater did not start"
wait_log "[E] Device data: identity text refused" 10 || fail "no identity refusal line"
reply='{"model":"KT-5810","serial":"----------------"}'
for ((i = 0; i < 20; i++)); do
  answer=$("$devbox" lan "$box" -- "$discover" --timeout 1.5 --to 10.77.0.2) && break
done
[ "$answer" = "10.77.0.2:43720 47 $reply" ] || fail "discovery reply: '$answer'"
[ "$(count "[E] Device data: serial number refused")" = 1 ] || fail "no single serial refusal line"
echo "ok   quoted serial: $answer"

# A rejected chunk makes a line to forward (lines logged while the client starts may be dropped).
printf 'x' >"$box/bad.chunk"
poke() { "$devbox" exec "$box" -- "$build/tools/busctl" pub --as PanelApi updater/camera/chunk/put --file "$box/bad.chunk" >/dev/null; }
for ((i = 0; i < 40; i++)); do
  poke
  sleep 0.5
  grep -qF 'Bad chunk size!' "$box/syslog.log" && break
done
grep -q '^<0>' "$box/syslog.log" && fail "a forged record reached the peer: $(grep '^<0>' "$box/syslog.log")"
grep -qF 'KT-5810__02000A4D0002 [Updater]: ' "$box/syslog.log" ||
  fail "no line with the empty identity at the peer: $(head -3 "$box/syslog.log")"
echo "ok   identity with a newline: no forged record, the source name without it"

"$devbox" exec "$box" -- "$build/tools/busctl" pub --as SystemConfigurator settings/syslog/get \
  --text '{"server":"bad\nhost:514","protocol":"udp","level":6}' >/dev/null || fail "busctl pub"
for ((i = 0; i < 40; i++)); do
  poke
  sleep 0.5
  grep -q '^1\.connect to' "$box/updater.out" && break
done
line=$(grep '^1\.connect to' "$box/updater.out" | head -1)
[[ $line == '1.connect to bad\x0ahost failed: '* ]] || fail "the server text is not escaped: $(cat "$box/updater.out")"
grep -q '^host failed' "$box/updater.out" && fail "a line forged by the server text"
echo "ok   server text escaped: $line"

status=$("$devbox" stop "$box" | sed -n 's/^updater exit status: //p')
[ "$status" = 0 ] || fail "exit status $status after a normal stop"
echo "PASS: hostile readiness segments and device data"
