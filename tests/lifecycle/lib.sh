# shellcheck shell=bash
# shellcheck disable=SC2034,SC2154  # uses build and box of ../sandbox/lib.sh; its tests use discover, devdata
# Shared helpers of the lifecycle system tests (sourced after ../sandbox/lib.sh).
discover=$build/tools/discover
devdata=$build/tools/devdata

# The running updater's pid (the box records it).
updater_pid() { cat "$box/.box/updater.pid"; }

# Waits up to $1 seconds for the updater to end; prints its exit status, or fails.
wait_exit() {
  local i
  for ((i = 0; i < $1 * 20; i++)); do
    [ -r "$box/.box/updater.status" ] && { cat "$box/.box/updater.status"; return 0; }
    sleep 0.05
  done
  return 1
}

# Waits up to $2 seconds until the pattern $1 occurs at least $3 times in the updater's log.
wait_log_count() {
  local i
  for ((i = 0; i < $2 * 10; i++)); do
    [ "$(grep -cF -- "$1" "$box/updater.log")" -ge "$3" ] && return 0
    sleep 0.1
  done
  return 1
}
