#!/usr/bin/env bash
# The init script of the build (packaging/updater.init.in) on a system without systemd, with a stand-in
# daemon (idle_daemon, copied as Updater) run as the user nobody: start, status, a second start (also with
# the pid file lost: never a second process), force-reload, stop, a stale pid file naming another user's
# process (not "already running", that process never signalled), and a removed package (exit 0, nothing
# started). Root (start-stop-daemon -c).
# Arguments: BUILD.
set -u
build=$1
if [ "$(id -u)" != 0 ]; then
  echo "SKIP: the init script's test needs root"
  exit 77
fi
group=$(id -gn nobody 2>/dev/null) || { echo "SKIP: no user nobody"; exit 77; }
tmp=$(mktemp -d)
chmod 0755 "$tmp"
other=''
# shellcheck disable=SC2317  # run by the EXIT trap
cleanup() {
  [ -z "$other" ] || kill "$other" 2>/dev/null
  for pid in $(daemons); do kill "$pid" 2>/dev/null; done
  rm -rf "$tmp"
}
trap cleanup EXIT
cp "$build/tests/idle_daemon" "$tmp/Updater"
script=$build/packaging/updater.init
export UPDATER_DAEMON=$tmp/Updater UPDATER_USER=nobody UPDATER_GROUP=$group UPDATER_PIDFILE=$tmp/updater.pid
export UPDATER_STOP_TIMEOUT=10 SYSTEMCTL_SKIP_REDIRECT=1
fails=0
fail() {
  echo "FAIL: $*"
  fails=$((fails + 1))
}
# The pids of the processes running the stand-in.
daemons() {
  local d
  for d in /proc/[0-9]*; do
    [ "$(readlink "$d/exe" 2>/dev/null)" = "$tmp/Updater" ] && echo "${d#/proc/}"
  done
}
count() { daemons | wc -l; }
# run ACTION: the script's output in out, its exit status in rc.
run() {
  rc=0
  out=$("$script" "$@" 2>&1) || rc=$?
}
wait_count() { # N: up to 5 s until N stand-ins run
  local i
  for ((i = 0; i < 50; i++)); do
    [ "$(count)" = "$1" ] && return 0
    sleep 0.1
  done
  return 1
}

run start
[ $rc = 0 ] || fail "start: exit $rc: $out"
wait_count 1 || fail "start: $(count) processes"
pid=$(daemons)
[ "$(stat -c %U "/proc/$pid" 2>/dev/null)" = nobody ] || fail "the process does not run as the user"
[ "$(cat "$UPDATER_PIDFILE" 2>/dev/null)" = "$pid" ] || fail "pid file $(cat "$UPDATER_PIDFILE" 2>&1), process $pid"
run status
[ $rc = 0 ] && grep -q "running (pid $pid)" <<<"$out" || fail "status: exit $rc: $out"

# A second start, with and without the pid file: the one process stays the only one.
for lost in no yes; do
  [ $lost = no ] || rm -f "$UPDATER_PIDFILE"
  run start
  [ $rc = 0 ] && grep -q "already running" <<<"$out" || fail "second start (pid file lost: $lost): exit $rc: $out"
  sleep 0.5
  [ "$(count)" = 1 ] || fail "second start (pid file lost: $lost): $(count) processes"
done

run force-reload
[ $rc = 0 ] || fail "force-reload: exit $rc: $out"
wait_count 1 || fail "force-reload: $(count) processes"
[ "$(daemons)" != "$pid" ] || fail "force-reload did not restart the process"

run stop
[ $rc = 0 ] || fail "stop: exit $rc: $out"
[ "$(count)" = 0 ] || fail "stop: $(count) processes left"
run status
[ $rc = 3 ] || fail "status after stop: exit $rc: $out"

# A stale pid file naming another user's process (a reused pid): start starts, stop leaves that process.
setpriv --reuid daemon --regid daemon --clear-groups sleep 600 &
other=$!
echo "$other" >"$UPDATER_PIDFILE"
run status
[ $rc = 1 ] || fail "status with a stale pid file: exit $rc: $out"
run start
[ $rc = 0 ] || fail "start over a stale pid file: exit $rc: $out"
grep -q "already running" <<<"$out" && fail "start took another user's process for the updater"
wait_count 1 || fail "start over a stale pid file: $(count) processes"
echo "$other" >"$UPDATER_PIDFILE"
run stop
[ $rc = 0 ] || fail "stop with a stale pid file: exit $rc: $out"
kill -0 "$other" 2>/dev/null || fail "stop killed another user's process named by the pid file"
[ "$(count)" = 0 ] || fail "stop with a stale pid file left the updater running"

# The package removed: the init script (a conffile) stays, starts nothing and exits 0.
UPDATER_DAEMON=$tmp/missing "$script" start >/dev/null 2>&1 || fail "start without the process: exit $?"
sleep 0.3
[ "$(count)" = 0 ] || fail "start without the process started something"

[ $fails = 0 ] && echo "init script as expected"
exit $((fails > 0))
