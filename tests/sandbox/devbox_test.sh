#!/usr/bin/env bash
# The box itself: what the device side and the LAN host see, that the host is left alone, and that stop (or
# a start that fails half-way) leaves no process behind.
. "$(dirname "$0")/lib.sh"
need_namespaces
new_box_dir
host_cmdline=$(cat /proc/cmdline)
"$devbox" start "$box" --no-updater >/dev/null || fail "devbox start"
# shellcheck source=/dev/null  # written by devbox start: box_pid, lan_pid, box_net
. "$box/.box/ns"
in_box() { "$devbox" exec "$box" -- "$@"; }

[ "$(in_box cat /proc/cmdline)" = "$(cat "$box/cmdline")" ] || fail "the box does not see its command line"
grep -q " header=$box/header.part fallback=$box/fallback.part " "$box/cmdline" || fail "cmdline: $(cat "$box/cmdline")"
[ "$(cat /proc/cmdline)" = "$host_cmdline" ] || fail "the host's command line changed"
in_box touch /dev/shm/devbox-probe || fail "no writable /dev/shm in the box"
[ ! -e /dev/shm/devbox-probe ] || fail "the box's /dev/shm is the host's"
in_box ip -4 -o addr show dev eth0 | grep -q "inet 10.77.0.2/24" || fail "no eth0 address in the box"
in_box ip -o link show lo | grep -q "UP" || fail "loopback is down in the box"
"$devbox" lan "$box" -- ip -4 -o addr show dev eth0 | grep -q "inet 10.77.0.1/24" || fail "no LAN address"
# A refused connection proves the packet reached the box (nothing listens on eth0 there).
err=$("$devbox" lan "$box" -- timeout 5 bash -c 'echo >/dev/tcp/10.77.0.2/1883' 2>&1) && fail "the broker is reachable from the LAN"
grep -q "refused" <<<"$err" || fail "the LAN host cannot reach the box: $err"
in_box ss -Hltn "sport = :1883" | grep -q "127.0.0.1:1883" || fail "no broker on localhost:1883 in the box"
[ -z "$(ss -Hltn 'sport = :1883')" ] || fail "something listens on the host's port 1883"
in_box bash -c 'sleep 300 >/dev/null 2>&1 & disown' # left running on purpose: stop must end it
cred_dir=$(grep -o "^UPDATER_BUS_CREDENTIAL_DIR=.*" "$build/tools/devbox.conf" | cut -d"'" -f2)
[ -n "$(in_box cat "$cred_dir/Updater")" ] || fail "no credential of the updater in the box"
# With no updater in the box, fwpush gets no reply: it sends block 0 again --retries times, then gives up.
"$fwimage" make "$box/img" >/dev/null || fail "fwimage make"
rc=0
err=$(in_box "$fwpush" "$box/img" --timeout 0.3 --retries 2 2>&1 >/dev/null) || rc=$?
[ $rc -eq 3 ] || fail "fwpush without an updater: exit $rc, expected 3: $err"
[ "$(grep -c "no reply for block 0 within 0.3 s; sending it again" <<<"$err")" -eq 2 ] || fail "not resent twice: $err"
grep -q "no reply for block 0 after 2 retries" <<<"$err" || fail "no time-out error: $err"
# A reply that is not the block's CRC-32 is an error naming the block. A stand-in for the updater answers
# the first chunk it gets with four letters; fwpush resends until it is there.
busctl=$build/tools/busctl
in_box bash -c "'$busctl' sub --as Updater --count 1 --timeout 30 updater/camera/chunk/put >/dev/null &&
  '$busctl' pub --as Updater updater/camera/chunk/response --text XXXX" &
rc=0
err=$(in_box "$fwpush" "$box/img" --timeout 1 --retries 20 2>&1 >/dev/null) || rc=$?
wait
[ $rc -eq 1 ] || fail "fwpush with a wrong reply: exit $rc, expected 1: $err"
grep -q "block 0: CRC-32 reply 0x58585858 does not match" <<<"$err" || fail "mismatch not named: $err"

# shellcheck disable=SC2154  # box_pid and lan_pid come from the box's ns file, sourced above
pids="$box_pid $lan_pid $(cat "$box/.box/broker.pid")"
"$devbox" stop "$box" >/dev/null || fail "devbox stop"
# A zombie awaiting its reaper no longer runs.
running() { [ -r "/proc/$1/stat" ] && [ "$(awk '{ print $3 }' "/proc/$1/stat" 2>/dev/null)" != Z ]; }
for p in $pids; do
  running "$p" && fail "process $p still runs after stop"
done
for p in /proc/[0-9]*; do
  # shellcheck disable=SC2154  # box_net comes from the box's ns file, sourced above
  [ "$(readlink "$p/ns/net" 2>/dev/null)" = "$box_net" ] && fail "process ${p#/proc/} still in the box's network namespace"
done
"$devbox" exec "$box" -- true 2>/dev/null && fail "exec into a stopped box worked"

echo "--- a start that fails half-way"
fake=$(mktemp -d /tmp/ubuild.XXXXXX)
mkdir -p "$fake/tools"
sed "s|^BUSCTL_BIN=.*|BUSCTL_BIN='$fake/tools/busctl'|" "$build/tools/devbox.conf" >"$fake/tools/devbox.conf"
printf '#!/bin/sh\nreadlink /proc/self/ns/net >"%s/net"\nsleep 300 &\nexit 1\n' "$fake" >"$fake/tools/busctl"
chmod +x "$fake/tools/busctl"
DEVBOX_BUILD=$fake "$devbox" start "$box" >/dev/null 2>&1 && fail "start with a failing broker set-up succeeded"
failed_net=$(cat "$fake/net")
[ -n "$failed_net" ] || fail "the broker set-up did not run"
for p in /proc/[0-9]*; do
  [ "$(readlink "$p/ns/net" 2>/dev/null)" = "$failed_net" ] && fail "a failed start left process ${p#/proc/} behind"
done
rm -rf "$fake"

echo "--- where no namespaces can be made"
# An unprivileged user inside a user namespace without mappings may make no further namespaces.
if id nobody >/dev/null 2>&1 && su -s /bin/sh nobody -c "test -x '$devbox' && unshare --user true" 2>/dev/null; then
  rc=0
  err=$(su -s /bin/bash nobody -c "unshare --user '$devbox' check" 2>&1) || rc=$?
  [ $rc -eq 3 ] || fail "devbox check without namespaces: exit $rc, expected 3: $err"
  grep -q "cannot create mount and network namespaces" <<<"$err" || fail "no clear refusal: $err"
  rc=0
  err=$(su -s /bin/bash nobody -c "unshare --user '$here/update_test.sh' '$build'" 2>&1) || rc=$?
  [ $rc -eq $kSkip ] || fail "a sandbox test without namespaces: exit $rc, expected a skip ($kSkip): $err"
  grep -q "^SKIP: the sandbox needs mount and network namespaces" <<<"$err" || fail "the skip is not loud: $err"
else
  echo "(not checked: no unprivileged user that can reach the tools here)"
fi
echo "PASS"
