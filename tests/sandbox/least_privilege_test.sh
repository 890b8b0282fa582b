#!/usr/bin/env bash
# The updater as its own system user with no capabilities (devbox start --user updater): it reads its
# storage record, logs in with its own credential and writes a whole update into the fallback partition,
# while another account's credential and the running partition stay closed to it. Then the init script for
# panels without systemd starts it once in the box (start-stop-daemon switching to updater) and stops it.
# Argument: the build folder.
. "$(dirname "$0")/lib.sh"
need_namespaces
[ "$(id -u)" = 0 ] || { echo "SKIP: --user needs root"; exit $kSkip; }
new_box_dir
build_tools=$build/tools
cred=$(sed -n "s/^UPDATER_BUS_CREDENTIAL_DIR='\(.*\)'$/\1/p" "$build_tools/devbox.conf")
updater_bin=$(sed -n "s/^UPDATER_BIN='\(.*\)'$/\1/p" "$build_tools/devbox.conf")

# as_updater CMD...: CMD in the box as the updater's user.
as_updater() {
  "$devbox" exec "$box" -- setpriv --reuid=updater --regid=updater --clear-groups -- "$@"
}
# no_privilege PID: the process runs as the box's updater user and group and holds no capability (the
# bounding set is checked apart: start-stop-daemon only switches the user).
no_privilege() {
  local s=/proc/$1/status id c
  id=$("$devbox" exec "$box" -- id -u updater)
  grep -qx "Uid:	$id	$id	$id	$id" "$s" || fail "not user $id: $(grep Uid "$s")"
  id=$("$devbox" exec "$box" -- id -g updater)
  grep -qx "Gid:	$id	$id	$id	$id" "$s" || fail "not group $id: $(grep Gid "$s")"
  for c in CapPrm CapEff CapAmb; do
    grep -qx "$c:	0000000000000000" "$s" || fail "$(grep "$c" "$s")"
  done
}

"$build_tools/settingsctl" factory "$box.rec" >/dev/null || fail "settingsctl factory"
"$devbox" start "$box" --user updater --settings "$box.rec" >/dev/null || fail "devbox start --user"
rm -f "$box.rec"
wait_log "[I] OnConnect" 30 || fail "the updater did not connect: $(cat "$box/updater.log")"
pid=$(cat "$box/.box/updater.pid")
no_privilege "$pid"
grep -qx "CapBnd:	0000000000000000" "/proc/$pid/status" || fail "bounding set not empty"
grep -qx "NoNewPrivs:	1" "/proc/$pid/status" || fail "no_new_privs not set"
grep -q "\[E\]" "$box/updater.log" && fail "errors as user updater: $(cat "$box/updater.log")"

echo "--- only its own files"
as_updater cat "$cred/Updater" >/dev/null || fail "the updater's user cannot read its own credential"
as_updater cat "$cred/PanelApi" >/dev/null 2>&1 && fail "the updater's user reads another account's credential"
as_updater sh -c ": >>'$box/header.part'" 2>/dev/null && fail "the updater's user may write the running partition"

echo "--- a whole update"
"$fwimage" make "$box/new.img" --release-version 2.6.0 --seed 5 >/dev/null || fail "fwimage make"
out=$("$devbox" exec "$box" -- "$fwpush" "$box/new.img" --timeout 20 2>&1) || fail "fwpush: $out"
grep -qx "status: Success" <<<"$out" || fail "no Success: $out"
"$fwimage" info "$box/fallback.part" | grep -qx "sequence:       42" || fail "the partition was not finalised"
stop_out=$("$devbox" stop "$box") || fail "devbox stop: $stop_out"
grep -qx "updater exit status: 0" <<<"$stop_out" || fail "stop: $stop_out"

echo "--- the init script"
init=$build/packaging/updater.init
"$devbox" start "$box" --user updater --no-updater >/dev/null || fail "devbox start --no-updater"
run_init() { "$devbox" exec "$box" -- env UPDATER_DAEMON="$updater_bin" UPDATER_PIDFILE="$box/init.pid" "$init" "$@"; }
run_init start || fail "init script start"
out=$(run_init status) || fail "init script status after start: $out"
pid=$(cat "$box/init.pid")
no_privilege "$pid"
run_init start | grep -q "already running" || fail "a second start is not refused"
run_init stop || fail "init script stop"
kill -0 "$pid" 2>/dev/null && fail "the updater runs on after stop"
rc=0
run_init status >/dev/null || rc=$?
[ $rc -eq 3 ] || fail "init script status after stop: $rc, expected 3"
echo "PASS"
