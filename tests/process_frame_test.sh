#!/usr/bin/env bash
# The real binary in private mount and network namespaces (its own /dev/shm and loopback):
#  - system published: stopped by SIGTERM and by SIGINT, exits 0 promptly, the banner exactly on stderr;
#  - system never ready: SIGTERM ends the wait with exit status 255 and only the banner, the version line and
#    the waiting lines;
#  - --version prints the version, --help the usage, each exiting 0 without starting; any other argument is
#    ignored (the runs pass one).
set -u
updater=$1
devdata=$2
if [ "${IN_FRAME_NS:-}" != 1 ]; then
  if ! unshare --mount --net --fork true 2>/dev/null; then
    echo "SKIP: cannot create mount and network namespaces here (needs root or user namespaces)"
    exit 77
  fi
  exec env IN_FRAME_NS=1 unshare --mount --net --fork --propagation private "$0" "$@"
fi
mount -t tmpfs -o size=1m tmpfs /dev/shm
ip link set lo up
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0
banner=$(printf 'Updater: [C] \n\n/*************    Updater start    ***********************/')

run_once() {  # SIGNAL READY EXPECTED_STATUS [ARGUMENT...]
  local sig=$1 ready=$2 expected=$3
  shift 3
  "$devdata" clear --force # the private /dev/shm mounted above
  [ "$ready" = yes ] && "$devdata" system-ready --force
  "$updater" "$@" >"$tmp/out" 2>"$tmp/err" &
  local pid=$!
  sleep 1
  local start rc ms
  start=$(date +%s%N)
  kill -s "$sig" "$pid"
  wait "$pid"
  rc=$?
  ms=$(( ($(date +%s%N) - start) / 1000000 ))
  echo "SIG$sig, system ready: $ready: status $rc after $ms ms"
  if [ "$rc" -ne "$expected" ]; then echo "  expected status $expected"; fail=1; fi
  # 200 ms poll plus generous slack for a loaded machine.
  if [ "$ms" -gt 3000 ]; then echo "  too slow to exit"; fail=1; fi
  if [ "$(head -c ${#banner} "$tmp/err")" != "$banner" ]; then
    echo "  banner not found exactly at the start of stderr:"; cat -A "$tmp/err" | head -5; fail=1
  fi
  if [ "$ready" = no ] && grep -v -e '^Updater: \[C\] $' -e '^$' -e 'Updater start' \
       -e '^Updater: \[I\] Updater version [0-9][^ ]*$' -e '^Updater: \[W\] Release table: placeholder' \
       -e '^Updater: \[I\] waiting for system ready$' "$tmp/err" | grep -q .; then
    echo "  unexpected lines while waiting for the system:"; cat "$tmp/err"; fail=1
  fi
  if ! grep -q '^Updater: \[I\] Updater version [0-9]' "$tmp/err"; then
    echo "  no version line after the banner"; fail=1
  fi
}

version=$("$updater" --version)
rc=$?
if [ $rc -ne 0 ] || ! [[ $version =~ ^Updater\ \(updater\)\ [0-9]+\.[0-9]+\.[0-9]+ ]]; then
  echo "--version: status $rc, '$version'"; fail=1
fi

# --help prints the usage and exits 0 without starting: no banner, no wait for the system (never ready here).
rc=0
help=$(timeout 10 "$updater" --help 2>"$tmp/help-err") || rc=$?
if [ $rc -ne 0 ] || ! grep -q '^Usage: Updater$' <<<"$help" || ! grep -q -- '--version' <<<"$help" ||
  [ -s "$tmp/help-err" ]; then
  echo "--help: status $rc, '$help', standard error: $(head -3 "$tmp/help-err")"; fail=1
fi

for sig in TERM INT; do
  run_once "$sig" yes 0 --no-such-option
  run_once "$sig" no 255 extra words
done
exit $fail
