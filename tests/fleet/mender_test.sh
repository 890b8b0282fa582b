#!/usr/bin/env bash
# The Mender update module (packaging/mender/updater-image) under Debian's real mender-client in standalone
# mode, with artifacts written by the real mender-artifact, against a box. mender runs inside the box
# (devbox exec), so that fwpush reaches the box's broker and updater-slots reads the box's command line;
# its configuration folder (/etc/mender), its module folder (/usr/share/mender/modules/v3) and its state
# (-d) are the box's own, bound in the box's private mount namespace. The restart between `mender install`
# and `mender commit` is the operator's: `devbox reboot`, the command the module's setting names.
# Cases: an image that runs after the reboot (committed, the new artifact name); an image the updater
# refuses (the old name, not _INCONSISTENT, the running image untouched); an image the boot contract
# refuses after the reboot (a byte of the fallback changed behind the updater after "Success": rolled
# back, the old image runs, the old name); a rollback before the reboot; a rollback after the reboot into the
# new image (the old image boots again, the old name); an image answered with "Restart".
# Then the states that only the client's daemon mode runs (the restarts by the module's setting, the
# checks after them), in the daemon's order.
. "$(dirname "$0")/../sandbox/lib.sh"
need_namespaces
if ! command -v mender >/dev/null || ! command -v mender-artifact >/dev/null || ! command -v jq >/dev/null; then
  if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends mender-client mender-artifact jq \
      >/dev/null 2>&1 || true
  fi
  if ! command -v mender >/dev/null || ! command -v mender-artifact >/dev/null || ! command -v jq >/dev/null; then
    echo "SKIP: mender-client, mender-artifact or jq is not installed and cannot be installed here (scripts/setup)"
    exit $kSkip
  fi
fi
new_box_dir
module=$repo/packaging/mender/updater-image
in_box() { "$devbox" exec "$box" -- "$@"; }
status() { in_box updater-slots status --json; }
field() { status | jq -r "$1"; }
"$devbox" start "$box" --running-version 2.5.17 --running-sequence 41 >/dev/null || fail "devbox start"
A=$box/header.part B=$box/fallback.part

m=$box/mender
mkdir -p "$m/etc" "$m/modules" "$m/data"
echo '{}' >"$m/etc/mender.conf"
echo "artifact_name=panel-2.5.17" >"$m/etc/artifact_info"
echo "device_type=panel-sim" >"$m/data/device_type"
install -m 0755 "$module" "$m/modules/updater-image"
cat >"$m/etc/updater-image.conf" <<EOF
UPDATER_IMAGE_REBOOT="$devbox reboot $box"
UPDATER_IMAGE_FWPUSH="$fwpush"
UPDATER_IMAGE_FWPUSH_OPTIONS="--timeout 60"
EOF
in_box mount --bind "$m/etc" /etc/mender || fail "cannot bind mender's configuration folder in the box"
in_box mount --bind "$m/modules" /usr/share/mender/modules/v3 || fail "cannot bind mender's module folder in the box"
# mender COMMAND...: the real client in the box; its output in $box/mender.out, its exit status returned.
mender_run() {
  local rc=0
  in_box mender --no-syslog -d "$m/data" "$@" >"$box/mender.out" 2>&1 || rc=$?
  return $rc
}
name() { in_box mender --no-syslog -d "$m/data" show-artifact 2>/dev/null; }
artifact() { # NAME IMAGE: the artifact of one image
  mender-artifact write module-image -T updater-image -n "$1" -t panel-sim -f "$2" -o "$box/$1.mender" \
    --software-version "${1#panel-}" >/dev/null || fail "mender-artifact write $1"
}
expect() { # WHAT RC EXPECTED_RC
  [ "$2" -eq "$3" ] || fail "$1: mender exit $2, expected $3: $(tail -n 20 "$box/mender.out")"
}
expect_running() { # PATH VERSION
  local got
  got=$(field '"\(.running.path) \(.running.version)"')
  [ "$got" = "$1 $2" ] || fail "running: '$got', expected '$1 $2' (status: $(status))"
}
[ "$(name)" = panel-2.5.17 ] || fail "the first artifact name is not the one of artifact_info: $(name)"

echo "--- success: installed, the reboot, committed"
"$fwimage" make "$box/v260.img" --release-version 2.6.0 --seed 2 >/dev/null
artifact panel-2.6.0 "$box/v260.img"
rc=0
mender_run install "$box/panel-2.6.0.mender" || rc=$?
expect "install" $rc 0
grep -q "requested a reboot" "$box/mender.out" || fail "install did not ask for the reboot: $(cat "$box/mender.out")"
grep -q "Committing immediately" "$box/mender.out" && fail "committed before the reboot: $(cat "$box/mender.out")"
[ "$(name)" = panel-2.5.17 ] || fail "the name changed before the new image runs: $(name)"
expect_running "$A" 2.5.17
"$devbox" reboot "$box" >/dev/null || fail "devbox reboot"
rc=0
mender_run commit || rc=$?
expect "commit after the reboot" $rc 0
[ "$(name)" = panel-2.6.0 ] || fail "not committed under the new name: $(name)"
expect_running "$B" 2.6.0

echo "--- an image the updater refuses: the old name, the running image untouched"
cp "$box/v260.img" "$box/bad.img"
printf '\x55' | dd of="$box/bad.img" bs=1 seek=100000 conv=notrunc 2>/dev/null
artifact panel-2.7.0 "$box/bad.img"
cp "$B" "$box/running-before"
rc=0
mender_run install "$box/panel-2.7.0.mender" || rc=$?
expect "install of a refused image" $rc 1
grep -q "fwpush exit 1" "$box/mender.out" || fail "the refusal is not named: $(cat "$box/mender.out")"
[ "$(name)" = panel-2.6.0 ] || fail "after a refused image the name is $(name), not panel-2.6.0"
cmp -s "$B" "$box/running-before" || fail "the running partition changed"
[ "$(field .boots_next)" = running ] || fail "the refused image would boot: $(status)"
rc=0
mender_run commit || rc=$?
expect "commit with nothing installed" $rc 2

echo "--- an image the boot contract refuses after the reboot: rolled back, the old image runs"
"$fwimage" make "$box/v280.img" --release-version 2.8.0 --seed 4 >/dev/null
artifact panel-2.8.0 "$box/v280.img"
rc=0
mender_run install "$box/panel-2.8.0.mender" || rc=$?
expect "install" $rc 0
# A byte of the verified fallback changes behind the updater (the flash, not the updater, at fault).
printf '\x55' | dd of="$A" bs=1 seek=300000 conv=notrunc 2>/dev/null
out=$("$devbox" reboot "$box") || fail "devbox reboot: $out"
grep -q "boot: last-booted" <<<"$out" || fail "the damaged image was booted: $out"
rc=0
mender_run commit || rc=$?
expect "commit of an image that does not run" $rc 1
grep -q "Rolling back" "$box/mender.out" || fail "no rollback: $(cat "$box/mender.out")"
[ "$(name)" = panel-2.6.0 ] || fail "after the rollback the name is $(name), not panel-2.6.0"
expect_running "$B" 2.6.0
"$devbox" reboot "$box" >/dev/null || fail "devbox reboot"
expect_running "$B" 2.6.0

echo "--- a rollback before the reboot: the new image never boots"
artifact panel-2.9.0 "$box/v280.img"
rc=0
mender_run install "$box/panel-2.9.0.mender" || rc=$?
expect "install" $rc 0
[ "$(field .boots_next)" = fallback ] || fail "the verified image does not boot next: $(status)"
rc=0
mender_run rollback || rc=$?
expect "rollback" $rc 0
[ "$(field .boots_next)" = running ] || fail "the rolled back image still boots next: $(status)"
out=$("$devbox" reboot "$box") || fail "devbox reboot: $out"
grep -q "boot: last-booted" <<<"$out" || fail "the rolled back image was booted: $out"
[ "$(name)" = panel-2.6.0 ] || fail "after the rollback the name is $(name), not panel-2.6.0"
expect_running "$B" 2.6.0

echo "--- a rollback once the new image runs: the old image boots again, the old name"
"$fwimage" make "$box/v300.img" --release-version 3.0.0 --seed 5 >/dev/null
artifact panel-3.0.0 "$box/v300.img"
rc=0
mender_run install "$box/panel-3.0.0.mender" || rc=$?
expect "install" $rc 0
"$devbox" reboot "$box" >/dev/null || fail "devbox reboot"
expect_running "$A" 3.0.0
rc=0
mender_run rollback || rc=$?
expect "rollback after the reboot" $rc 0
[ "$(name)" = panel-2.6.0 ] || fail "after the rollback the name is $(name), not panel-2.6.0"
[ "$(field .boots_next)" = fallback ] || fail "the old image does not boot next: $(status)"
"$devbox" reboot "$box" >/dev/null || fail "devbox reboot"
expect_running "$B" 2.6.0
[ "$(name)" = panel-2.6.0 ] || fail "after the reboot the name is $(name), not panel-2.6.0"

echo "--- \"Restart\": installed, the restart, committed"
"$fwimage" make "$box/v253.img" --release-version 2.5.3 --data-version settings=0x10250505 --seed 8 >/dev/null
artifact panel-2.5.3 "$box/v253.img"
rc=0
mender_run install "$box/panel-2.5.3.mender" || rc=$?
expect "install of an image answered with Restart" $rc 0
grep -q 'verified the image (.*Restart' "$box/mender.out" || fail "the Restart is not said: $(cat "$box/mender.out")"
[ "$(name)" = panel-2.6.0 ] || fail "the name changed before the new image runs: $(name)"
"$devbox" reboot "$box" >/dev/null || fail "devbox reboot"
rc=0
mender_run commit || rc=$?
expect "commit after the reboot" $rc 0
[ "$(name)" = panel-2.5.3 ] || fail "not committed under the new name: $(name)"
expect_running "$A" 2.5.3

echo "--- the daemon's order of states, the restart by the module's own setting (devbox reboot)"
# mender-client in daemon mode runs ArtifactReboot and the Verify states, which standalone mode never does;
# without a server they are run here in its order, each as the client runs it.
state() { in_box "$m/modules/updater-image" "$1" "$m/daemon"; }
rm -rf "$m/daemon" && mkdir -p "$m/daemon/files" "$m/daemon/tmp"
"$fwimage" make "$m/daemon/files/image.bin" --release-version 2.7.0 --seed 9 >/dev/null
state ArtifactInstall 2>/dev/null || fail "ArtifactInstall"
state ArtifactReboot 2>/dev/null || fail "ArtifactReboot"
wait_log "Updater version" 30 || fail "the updater did not start again after the module's reboot"
state ArtifactVerifyReboot 2>/dev/null || fail "ArtifactVerifyReboot: the new image does not run: $(status)"
state ArtifactCommit 2>/dev/null || fail "ArtifactCommit"
expect_running "$B" 2.7.0
# The new image damaged after "Success": verification fails, the rollback keeps the old image.
rm -rf "$m/daemon/tmp" && mkdir -p "$m/daemon/tmp"
"$fwimage" make "$m/daemon/files/image.bin" --release-version 2.8.0 --seed 10 >/dev/null
state ArtifactInstall 2>/dev/null || fail "ArtifactInstall"
printf '\x55' | dd of="$A" bs=1 seek=300000 conv=notrunc 2>/dev/null
state ArtifactReboot 2>/dev/null || fail "ArtifactReboot"
wait_log "Updater version" 30 || fail "the updater did not start again after the module's reboot"
state ArtifactVerifyReboot 2>/dev/null && fail "ArtifactVerifyReboot passed while the old image runs"
state ArtifactRollback 2>/dev/null || fail "ArtifactRollback"
state ArtifactRollbackReboot 2>/dev/null || fail "ArtifactRollbackReboot"
wait_log "Updater version" 30 || fail "the updater did not start again after the rollback reboot"
state ArtifactVerifyRollbackReboot 2>/dev/null || fail "ArtifactVerifyRollbackReboot: $(status)"
expect_running "$B" 2.7.0
echo "PASS"
