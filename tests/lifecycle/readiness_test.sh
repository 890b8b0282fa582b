#!/usr/bin/env bash
# The system-ready gate of the real updater in a box:
#  - SIGTERM or SIGINT while the system is not ready: exit status 255, only the banner and the waiting lines
#    on its log, no settings loaded (the empty storage would be reported), no broker connection;
#  - the segment published 10 s after the start: two waiting messages, then start-up goes on;
#  - a segment with another marker, or one byte short, is not ready.
. "$(dirname "$0")/../sandbox/lib.sh"
. "$(dirname "$0")/lib.sh"
need_namespaces
new_box_dir
waiting="[I] waiting for system ready"
banner="/*************    Updater start    ***********************/"
# The log's lines other than the banner (three lines) and the waiting messages.
# The start lines are the banner, the version and, with placeholder release data, their warning.
version_line="Updater: [I] Updater version $(cat "$build/version.txt")"
placeholder_line="Updater: [W] Release table: placeholders, only the stand-in test images are recognised"
only_waiting_lines() {
  grep -vxF -e "Updater: [C] " -e "" -e "$banner" -e "$version_line" -e "$placeholder_line" -e "Updater: $waiting" \
    "$box/updater.log"
}

for sig in TERM INT; do
  rm -rf "$box/storage"
  "$devbox" start "$box" --no-system-ready >/dev/null || fail "devbox start"
  wait_log "$waiting" 30 || fail "SIG$sig: no waiting message"
  [ -z "$("$devbox" exec "$box" -- ss -Htn state established "( dport = :1883 )")" ] ||
    fail "SIG$sig: a broker connection while waiting for the system"
  kill -s "$sig" "$(updater_pid)"
  status=$(wait_exit 10) || fail "SIG$sig: the updater did not end within 10 s"
  [ "$status" = 255 ] || fail "SIG$sig: exit status $status, expected 255"
  others=$(only_waiting_lines)
  [ -z "$others" ] || fail "SIG$sig: lines besides the banner and the waiting lines: $others"
  [ "$(head -c 13 "$box/updater.log")" = "Updater: [C] " ] || fail "SIG$sig: the log does not start with the banner"
  grep -q 'Updater' "$box/broker.log" && fail "SIG$sig: the broker saw the updater: $(cat "$box/broker.log")"
  "$devbox" stop "$box" >/dev/null
  echo "ok   SIG$sig before the system is ready: status 255, $(grep -cF "$waiting" "$box/updater.log") waiting line(s)"
done

# Published 10 s after the start: waiting messages come every 21 attempts of 200 ms (about 4.2 s).
"$devbox" start "$box" --system-ready-after 10 >/dev/null || fail "devbox start"
wait_log "[I] OnConnect" 60 || fail "no start-up after the late segment"
before=$(sed -n '/OnConnect/q;p' "$box/updater.log" | grep -cF "$waiting")
[ "$before" = 2 ] || fail "$before waiting messages before the start-up, expected 2"
"$devbox" stop "$box" >/dev/null
echo "ok   segment 10 s late: 2 waiting messages, then start-up"

# Not ready: another marker, then the right marker one byte short (32 bytes, no terminator); then ready.
"$devbox" start "$box" --no-system-ready >/dev/null || fail "devbox start"
n=0
for bad in "--marker 2A65D03A57E4425D889BADF242ABD82D" "--size 32"; do
  # shellcheck disable=SC2086
  "$devbox" exec "$box" -- "$devdata" system-ready $bad || fail "devdata system-ready $bad"
  # A waiting message after the publication: 21 attempts saw the segment and found it not ready.
  n=$(($(grep -cF "$waiting" "$box/updater.log") + 1))
  wait_log_count "$waiting" 15 "$((n + 1))" || fail "system-ready $bad: the wait ended"
  [ -z "$(only_waiting_lines)" ] || fail "system-ready $bad: start-up went on: $(only_waiting_lines)"
  echo "ok   system-ready $bad: not ready"
done
"$devbox" exec "$box" -- "$devdata" system-ready || fail "devdata system-ready"
wait_log "[I] OnConnect" 30 || fail "no start-up once the right segment is there"
status=$("$devbox" stop "$box" | sed -n 's/^updater exit status: //p')
[ "$status" = 0 ] || fail "exit status $status after a normal stop"
echo "PASS: readiness gate"
