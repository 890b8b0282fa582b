# shellcheck shell=bash
# shellcheck disable=SC2034  # busctl, bus_flood, ... are used by the tests that source this file
# Shared set-up of the hardening system tests (faults, floods, soak): the sandbox tests' helpers plus the
# updater's figures from /proc and the helper programs. Sourced with the build folder as $1.
# shellcheck source=../sandbox/lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/../sandbox/lib.sh"
busctl=$build/tools/busctl
bus_flood=$build/tests/bus_flood
lan_peer=$build/tests/lan_peer
block_check=$build/tests/block_check
readonly kBlocks=227
# Resident memory is only asserted in plain builds: a sanitizer's allocator keeps freed memory on purpose.
case ${UPDATER_BUILD_TYPE:-} in
Asan | Tsan) check_memory=0 ;;
*) check_memory=1 ;;
esac

# Starts a box and waits for the updater's first connection.
start_box() {
  "$devbox" start "$box" "$@" >/dev/null || fail "devbox start"
  wait_log "[I] OnConnect" 30 || fail "the updater did not connect: $(tail -5 "$box/updater.log")"
}

# Sets rss_kb, hwm_kb, threads and fds of the running updater.
rss_kb='' hwm_kb='' threads='' fds=''
read_stats() {
  local line
  line=$("$devbox" stats "$box") || fail "the updater is not running: $(tail -5 "$box/updater.log")"
  eval "${line#pid=* }"
}

# push IMAGE [fwpush options...]: sets out and rc.
push() {
  rc=0
  out=$("$devbox" exec "$box" -- "$fwpush" "$@" 2>&1) || rc=$?
}

# Waits up to $2 s until the log holds at least $1 burn lines.
wait_burns() {
  local i
  for ((i = 0; i < $2 * 20; i++)); do
    [ "$(grep -c 'Updater:burn offset' "$box/updater.log")" -ge "$1" ] && return 0
    sleep 0.05
  done
  return 1
}

# A full update of a fresh image (seed $1) must end with "Success".
good_update() {
  "$fwimage" make "$box/good.img" --release-version 2.6.0 --seed "$1" >/dev/null || fail "fwimage make"
  push "$box/good.img" --quiet --timeout 30
  [ $rc -eq 0 ] && grep -qx "status: Success" <<<"$out" || fail "a good update did not succeed (exit $rc): $out"
}

# The process still runs (no exit since start).
still_running() {
  [ ! -e "$box/.box/updater.status" ] || fail "the updater ended with status $(cat "$box/.box/updater.status"): $(tail -5 "$box/updater.log")"
}
