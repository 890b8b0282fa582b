#!/usr/bin/env bash
# Consecutive full updates in one box (SOAK_UPDATES, default 3; scripts/soak runs 50): every one "Success",
# and after each the resident memory, open fds and threads no higher than after the first (memory with a
# 256 KiB allowance for the allocator's rounding; it is asserted in plain builds only).
. "$(dirname "$0")/lib.sh"
need_namespaces
new_box_dir
updates=${SOAK_UPDATES:-3}
start_box
for ((n = 1; n <= updates; n++)); do
  good_update $((100 + n))
  sleep 0.3 # the last worker ends after publishing its status
  read_stats
  if [ $n -eq 1 ]; then
    rss1=$rss_kb fds1=$fds threads1=$threads
  fi
  printf 'update %2d: rss %s KiB (peak %s), threads %s, fds %s\n' $n "$rss_kb" "$hwm_kb" "$threads" "$fds"
  [ "$fds" -le "$fds1" ] || fail "update $n: $fds open fds, $fds1 after the first"
  [ "$threads" -le "$threads1" ] || fail "update $n: $threads threads, $threads1 after the first"
  if [ "$check_memory" = 1 ] && [ $((rss_kb - rss1)) -gt 256 ]; then
    fail "update $n: resident memory $rss_kb KiB, $rss1 KiB after the first"
  fi
done
still_running
stop_out=$("$devbox" stop "$box") || fail "devbox stop: $stop_out"
grep -qx "updater exit status: 0" <<<"$stop_out" || fail "stop: $stop_out"
echo "PASS: $updates updates, all Success; rss after the first $rss1 KiB, after the last $rss_kb KiB"
