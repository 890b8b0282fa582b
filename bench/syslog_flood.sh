#!/usr/bin/env bash
# A flood of syslog settings through a box: COUNT payloads (default 400,000; valid ones with varying targets
# and invalid ones in turn, through tests/bus_flood) on "settings/syslog/get", ending with settings that
# point at a listener on the LAN host. Prints the updater's resident memory before and after, and how long
# after the flood's end the last settings are in force (an error line reaches the listener). Goals: memory
# within 1 MiB, in force within 1 s.
#
#   bench/syslog_flood.sh [BUILD_FOLDER]      default: <repo>/build; root (namespaces)
set -u
repo=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=../tests/hardening/lib.sh
. "$repo/tests/hardening/lib.sh" "${1:-$repo/build}"
count=${COUNT:-400000}
need_namespaces
new_box_dir
start_box
"$devbox" lan "$box" -- "$lan_peer" udp-listen 5514 "$box/first.txt" &
"$devbox" lan "$box" -- "$lan_peer" udp-listen 5515 "$box/last.txt" &
sleep 0.2
# arrived FILE: waits up to 60 s until an error line reaches FILE (malformed chunks make some).
arrived() {
  local i
  for ((i = 0; i < 6000; i++)); do
    "$devbox" exec "$box" -- "$bus_flood" chunks 1 --timeout 5 >/dev/null || fail "no answer to a chunk"
    grep -q "Updater\]: Bad chunk size!" "$1" 2>/dev/null && return 0
  done
  return 1
}
"$devbox" exec "$box" -- "$busctl" pub --as SystemConfigurator settings/syslog/get \
  --text '{"server":"10.77.0.1:5514","protocol":"udp","level":3}' >/dev/null || fail "busctl pub"
arrived "$box/first.txt" || fail "no forwarding before the flood"
sleep 1
read_stats
rss0=$rss_kb
t0=$(date +%s.%N)
"$devbox" exec "$box" -- "$bus_flood" settings "$count" --timeout 30 \
  --final '{"server":"10.77.0.1:5515","protocol":"udp","level":3}' >/dev/null || fail "settings flood"
t1=$(date +%s.%N)
arrived "$box/last.txt" || fail "the last settings are not in force 60 s after the flood"
t2=$(date +%s.%N)
read_stats
echo "$count payloads in $(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.1f", b - a }') s"
echo "resident memory: $rss0 KiB before, $rss_kb KiB after ($((rss_kb - rss0)) KiB; goal <= 1024)"
echo "last settings in force $(awk -v a="$t1" -v b="$t2" 'BEGIN { printf "%.3f", b - a }') s after the flood (goal < 1 s)"
