#!/usr/bin/env bash
# One huge payload on the syslog settings topic must not hold up the bus: a settings payload of 70,000 keys
# (about 1 MB, valid JSON whose last members are valid settings) is refused unread, and a chunk sent right
# after it is answered at once (within a generous 5 s here; bus_flood prints the figure). The refused
# settings are not applied; the same settings in a 56 KB payload of 4,000 keys are.
. "$(dirname "$0")/lib.sh"
need_namespaces
new_box_dir
start_box
settings='{"server":"10.77.0.1:5514","protocol":"udp","level":3}'
"$devbox" lan "$box" -- "$lan_peer" udp-listen 5514 "$box/syslog.txt" &
sleep 0.2

# forwarded SECONDS: whether error lines reach the listener within SECONDS (malformed chunks make some).
forwarded() {
  local i
  : >"$box/syslog.txt"
  for ((i = 0; i < $1 * 5; i++)); do
    "$devbox" exec "$box" -- "$bus_flood" chunks 8 --timeout 5 >/dev/null || fail "no answer to malformed chunks"
    grep -q "Updater\]: Bad chunk size!" "$box/syslog.txt" 2>/dev/null && return 0
    sleep 0.2
  done
  return 1
}

out=$("$devbox" exec "$box" -- "$bus_flood" big-settings 70000 --final "$settings" --timeout 5) ||
  fail "no answer to the chunk behind the huge settings payload within 5 s"
echo "$out"
forwarded 3 && fail "the settings of the huge payload were applied"
echo "ok   the huge payload was refused; its settings are not in force"

out=$("$devbox" exec "$box" -- "$bus_flood" big-settings 4000 --final "$settings" --timeout 30) ||
  fail "no answer to the chunk behind a 56 KB settings payload"
echo "$out"
forwarded 30 || fail "the settings of a 56 KB payload were not applied"
echo "ok   a 56 KB payload of 4,000 keys is applied"
still_running
echo "PASS"
