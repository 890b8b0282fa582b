#!/usr/bin/env bash
# The box's syslog peer: over udp and over tcp a line sent from the box arrives raw, one per line, in
# DIR/syslog.log; the peer listens only on the LAN host and is gone after stop; the host's /dev/log is left
# alone; bad start options are refused before anything starts.
. "$(dirname "$0")/../sandbox/lib.sh"
need_namespaces
command -v rsyslogd >/dev/null || { echo "SKIP: rsyslog is not installed (scripts/setup)"; exit $kSkip; }
new_box_dir
host_devlog=$(stat -c %i /dev/log 2>/dev/null || echo none)

for args in "--syslog udp6" "--syslog" "--system-ready-after soon" "--settings $box/absent.bin"; do
  # shellcheck disable=SC2086
  out=$("$devbox" start "$box" $args 2>&1) && fail "start $args was accepted"
  [ -r "$box/.box/ns" ] && fail "start $args left a box behind"
  echo "ok   start $args refused: $out"
done

for proto in udp tcp; do
  "$devbox" start "$box" --no-updater --syslog "$proto" >/dev/null || fail "devbox start --syslog $proto"
  dev=/dev/$proto/10.77.0.1/514
  line="<70>2026-01-02T03:04:05+00:00 10.77.0.2 peer-test [T]: raw $proto text, with  two blanks"
  "$devbox" exec "$box" -- bash -c "printf '%s\n' \"\$1\" >$dev && printf '<67>second %s\n' $proto >$dev" peer "$line" ||
    fail "$proto: cannot send to the peer"
  for ((i = 0; i < 100; i++)); do
    [ "$(wc -l <"$box/syslog.log")" -ge 2 ] && break
    sleep 0.1
  done
  [ "$(sed -n 1p "$box/syslog.log")" = "$line" ] || fail "$proto: first line '$(sed -n 1p "$box/syslog.log")'"
  [ "$(sed -n 2p "$box/syslog.log")" = "<67>second $proto" ] || fail "$proto: second line '$(sed -n 2p "$box/syslog.log")'"
  [ "$(wc -l <"$box/syslog.log")" = 2 ] || fail "$proto: more lines than were sent: $(cat "$box/syslog.log")"
  [ -z "$("$devbox" exec "$box" -- ss -Hlun "sport = :514")$("$devbox" exec "$box" -- ss -Hltn "sport = :514")" ] ||
    fail "$proto: port 514 open on the device side"
  pid=$(cat "$box/.box/syslog.pid")
  "$devbox" stop "$box" >/dev/null
  kill -0 "$pid" 2>/dev/null && fail "$proto: rsyslogd still runs after stop"
  echo "ok   $proto: lines arrive raw"
done
[ "$(stat -c %i /dev/log 2>/dev/null || echo none)" = "$host_devlog" ] || fail "the host's /dev/log changed"
echo "PASS: syslog peer"
