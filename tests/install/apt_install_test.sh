#!/usr/bin/env bash
# The updater package installed with apt on a live Debian 12 system without systemd (a root of Debian's own
# packages, chrooted in namespaces of the test's own: mount, PID, network with loopback only), as an
# integrator installs it: the broker closed right after `apt install` (anonymous and wrong-password clients
# refused, rc 5), the process started by its init script through invoke-rc.d, an update as PanelApi ending
# "Success", udev's rules applied (a stand-in udevadm: no udevd in a chroot), a broker restart in the middle
# of an update, an upgrade by apt to a newer build, policy-rc.d honoured, remove (the init script starts
# nothing) and purge (the broker's own configuration again).
# Arguments: ROOT_TAR FWIMAGE OLD_DEB NEW_DEB (ROOT_TAR: mmdebstrap's Debian 12 root with mosquitto,
# mosquitto-clients, libsodium23, systemd and sysvinit-core, made by scripts/test-packages; FWIMAGE: a host
# fwimage).
set -euo pipefail
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
if [ "${IN_APT_NS:-}" != 1 ]; then
  exec env IN_APT_NS=1 unshare --mount --net --pid --fork --propagation private "$0" "$@"
fi
root_tar=$1 fwimage=$2 old_deb=$3 new_deb=$4
tmp=$(mktemp -d /tmp/uapt.XXXXXX)
r=$tmp/root
cleanup() {
  kill -KILL -1 2>/dev/null || true # every process of this PID namespace but this one
  sleep 0.2
  umount -R "$r/proc" "$r/run" "$r/dev/shm" 2>/dev/null || true
  rm -rf --one-file-system "$tmp"
}
trap cleanup EXIT
ip link set lo up
mkdir -p "$r"
tar --numeric-owner -C "$r" -xf "$root_tar"
mount -t proc proc "$r/proc"
mount -t tmpfs -o mode=0755 tmpfs "$r/run"
mount -t tmpfs -o mode=1777 tmpfs "$r/dev/shm"
# What booting gives a system that a chroot has not: the runlevel (init records it in utmp; a stand-in for
# /sbin/runlevel here, which invoke-rc.d asks), /etc/hosts with localhost, and tmpfiles' folders in /run.
printf '#!/bin/sh\necho N 2\n' >"$r/sbin/runlevel"
printf '127.0.0.1 localhost\n::1 localhost ip6-localhost\n' >"$r/etc/hosts"
chroot "$r" systemd-tmpfiles --create --boot >/dev/null 2>&1 || true
# Debian 12's mosquitto on SysV init: its pid and log folders are made only by its systemd unit, and its init
# script makes a root-owned pid file (--make-pidfile) that the broker, no longer root, fails to write again
# (pid_file of its configuration), so it exits. The folders are made here, and the pid file is the init
# script's alone.
chroot "$r" install -d -o mosquitto /run/mosquitto /var/log/mosquitto
sed -i '/^pid_file /d' "$r/etc/mosquitto/mosquitto.conf"
mkdir -p "$r/tmp/debs" "$r/var/lib/panel"
cp "$old_deb" "$r/tmp/debs/old.deb"
cp "$new_deb" "$r/tmp/debs/new.deb"
old_version=$(dpkg-deb -f "$old_deb" Version)
new_version=$(dpkg-deb -f "$new_deb" Version)
dpkg --compare-versions "$new_version" gt "$old_version" || fail "$new_version is not newer than $old_version"

# The panel's partitions (files) and the kernel command line that names them, the way udev and the boot
# loader give them on a panel.
"$fwimage" make "$r/var/lib/panel/header.part" --version 2.5.0 --sequence 1 --seed 1 >/dev/null
head -c 14876672 /dev/zero | tr '\0' '\377' >"$r/var/lib/panel/fallback.part"
echo "console=ttyS0 header=/var/lib/panel/header.part fallback=/var/lib/panel/fallback.part quiet" >"$tmp/cmdline"
mount --bind "$tmp/cmdline" "$r/proc/cmdline"

in_root() {
  chroot "$r" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive LANG=C.UTF-8 "$@"
}
# pub ARGS...: mosquitto_pub's exit status against the root's broker.
pub() {
  local rc=0
  in_root mosquitto_pub -h localhost -t updater/camera/status -m x "$@" >/dev/null 2>&1 || rc=$?
  echo "$rc"
}
wait_broker() {
  local i
  for ((i = 0; i < 100; i++)); do
    in_root mosquitto_pub -h localhost -t x -m x >/dev/null 2>&1 && return 0
    [ "$(pub)" = 5 ] && return 0
    sleep 0.1
  done
  return 1
}
updater_pid() { in_root /etc/init.d/updater status | sed -n 's/.*(pid \([0-9]*\)).*/\1/p'; }
# Whether any process of the root runs the installed process.
# shellcheck disable=SC2016  # expanded in the root
updater_runs() { grep -q "^/usr/sbin/Updater" <<<"$(in_root sh -c 'for p in /proc/[0-9]*; do readlink $p/exe; done')"; }
# shellcheck disable=SC2016  # dpkg-query's format
installed_version() { in_root dpkg-query -W -f='${Version}' updater; }
# The partitions to the group updater (udev's work on a panel) and the readiness segments.
panel_ready() {
  in_root chgrp updater /var/lib/panel/header.part /var/lib/panel/fallback.part
  chmod 0640 "$r/var/lib/panel/header.part"
  chmod 0660 "$r/var/lib/panel/fallback.part"
  in_root env DEVDATA_SHM_DIR=/dev/shm devdata system-ready >/dev/null
  in_root env DEVDATA_SHM_DIR=/dev/shm devdata device --identity panel-1 --mac 02:00:00:00:00:01 \
    --serial 0123456789abcdef >/dev/null
}
# push SEED [fwpush options]: an update as PanelApi through the installed fwpush; sets out and rc.
push() {
  local seed=$1
  shift
  "$fwimage" make "$r/tmp/new.img" --version 2.6.0 --seed "$seed" >/dev/null
  rc=0
  out=$(in_root fwpush /tmp/new.img --timeout 20 "$@" 2>&1) || rc=$?
}

# The broker of the root before: Debian's configuration, anonymous clients welcome.
in_root invoke-rc.d mosquitto start >"$tmp/broker.out" 2>&1 || fail "broker start: $(cat "$tmp/broker.out")"
wait_broker || fail "the root's broker did not start"
[ "$(pub)" = 0 ] || fail "Debian's broker refused an anonymous client before the install"

# udev: a chroot has no udevd, so a stand-in udevadm answers and records what it is asked.
printf '#!/bin/sh\necho "$*" >>/run/udevadm.calls\n' >"$r/usr/bin/udevadm"
chmod 0755 "$r/usr/bin/udevadm"

echo "=== apt install (old build $old_version)"
out=$(in_root apt-get install -y /tmp/debs/old.deb 2>&1) || fail "apt install: $out"
[ "$(installed_version)" = "$old_version" ] || fail "not $old_version installed"
wait_broker || fail "no broker after the install"
[ "$(pub)" = 5 ] || fail "an anonymous client was not refused right after the install (rc $(pub))"
[ "$(pub -u PanelApi -P wrong-password)" = 5 ] || fail "a wrong password was not refused"
[ "$(pub -u PanelApi -P "$(cat "$r/etc/updater/bus/PanelApi")")" = 0 ] || fail "PanelApi with its credential refused"
[ -L "$r/etc/mosquitto/conf.d/updater.conf" ] || fail "no broker drop-in"
grep -qx "control --reload-rules" "$r/run/udevadm.calls" &&
  grep -q "^trigger .*--subsystem-match=block.* --action=change" "$r/run/udevadm.calls" ||
  fail "udev's rules not reloaded and the block devices not triggered: $(cat "$r/run/udevadm.calls" 2>&1)"
pid=$(updater_pid)
[ -n "$pid" ] || fail "the init script did not start the updater: $(in_root /etc/init.d/updater status)"
[ "$(stat -c %u "$r/proc/$pid")" = "$(in_root id -u updater)" ] || fail "the updater does not run as updater"
panel_ready
push 7 --quiet
[ $rc -eq 0 ] && grep -qx "status: Success" <<<"$out" || fail "update after the install (exit $rc): $out"
echo "=== installed: broker closed (rc 5 for anonymous and wrong-password clients), update Success"

# A broker restart in the middle of an update: the updater stays, reconnects, and the update goes on.
"$fwimage" make "$r/tmp/new.img" --version 2.6.1 --seed 8 >/dev/null
in_root fwpush /tmp/new.img --quiet --timeout 8 --retries 5 --pace 20 >"$tmp/push.out" 2>&1 &
pusher=$!
sleep 1.5
in_root invoke-rc.d mosquitto restart >/dev/null 2>&1 || fail "broker restart"
rc=0
wait "$pusher" || rc=$?
out=$(cat "$tmp/push.out")
[ $rc -eq 0 ] && grep -qx "status: Success" <<<"$out" || fail "update across a broker restart (exit $rc): $out"
grep -q "connecting again" <<<"$out" || fail "the broker restart did not fall within the update: $out"
[ "$(updater_pid)" = "$pid" ] || fail "the updater did not survive the broker restart"
echo "=== broker restarted in the middle of an update: Success, the same updater"

echo "=== apt install (new build $new_version)"
out=$(in_root apt-get install -y /tmp/debs/new.deb 2>&1) || fail "apt upgrade: $out"
grep -q "^1 upgraded" <<<"$out" || fail "apt did not upgrade: $out"
[ "$(installed_version)" = "$new_version" ] || fail "not $new_version installed"
new_pid=$(updater_pid)
[ -n "$new_pid" ] && [ "$new_pid" != "$pid" ] || fail "the upgrade did not restart the updater ($pid, $new_pid)"
[ "$(pub)" = 5 ] || fail "anonymous client accepted after the upgrade"
echo "=== upgraded by apt, updater restarted"

# policy-rc.d forbidding every action: the package starts nothing.
in_root /etc/init.d/updater stop >/dev/null
printf '#!/bin/sh\nexit 101\n' >"$r/usr/sbin/policy-rc.d"
chmod 0755 "$r/usr/sbin/policy-rc.d"
out=$(in_root apt-get install -y --reinstall /tmp/debs/new.deb 2>&1) || fail "apt reinstall: $out"
[ -z "$(updater_pid)" ] || fail "the updater was started although policy-rc.d forbids it"
rm -f "$r/usr/sbin/policy-rc.d"
echo "=== policy-rc.d 101: nothing started"

echo "=== apt remove, purge"
in_root /etc/init.d/updater start >/dev/null
out=$(in_root apt-get remove -y updater 2>&1) || fail "apt remove: $out"
! updater_runs || fail "the updater still runs after remove"
[ -f "$r/etc/init.d/updater" ] || fail "the init script (a conffile) went on remove"
[ ! -x "$r/etc/init.d/updater" ] || fail "the init script stays executable after remove"
in_root sh /etc/init.d/updater start || fail "the init script of a removed package fails"
sleep 0.5
! updater_runs || fail "the init script of a removed package started something"
in_root invoke-rc.d mosquitto restart >/dev/null 2>&1 || true
wait_broker || fail "no broker after remove"
[ "$(pub)" = 5 ] || fail "remove opened the bus to anonymous clients"
out=$(in_root apt-get purge -y updater 2>&1) || fail "apt purge: $out"
[ ! -e "$r/etc/init.d/updater" ] || fail "the init script stays after purge"
[ ! -e "$r/etc/mosquitto/conf.d/updater.conf" ] && [ ! -L "$r/etc/mosquitto/conf.d/updater.conf" ] ||
  fail "the broker drop-in stays after purge"
for link in "$r"/etc/rc?.d/[SK][0-9][0-9]updater; do
  [ ! -L "$link" ] || fail "init link ${link#"$r"} stays after purge"
done
wait_broker || fail "no broker after purge"
[ "$(pub)" = 0 ] || fail "the broker did not go back to its own configuration after purge"
grep -q '^updater:' "$r/etc/passwd" || fail "purge removed the system user"
echo "=== removed (init script inert), purged (broker's own configuration)"
echo "PASS"
