#!/usr/bin/env bash
# The installed systemd units pass `systemd-analyze verify` with the installed binaries in place: the
# process and device-tools components are installed into a scratch root whose folders are stacked (overlay,
# in a private mount namespace) over the host's at the configured prefix. Prints the offline
# `systemd-analyze security` exposure of the process's unit. The process's unit wants the broker and does not
# require it.
# Arguments: BUILD PREFIX.
set -u
build=$1 prefix=$2
if ! command -v systemd-analyze >/dev/null; then
  echo "SKIP: no systemd-analyze (Debian's systemd package)"
  exit 77
fi
if [ "${IN_UNIT_NS:-}" != 1 ]; then
  if ! unshare --mount --fork true 2>/dev/null; then
    echo "SKIP: cannot create a mount namespace here"
    exit 77
  fi
  exec env IN_UNIT_NS=1 unshare --mount --fork --propagation private "$0" "$@"
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
root=$tmp/root
for c in process device-tools; do
  DESTDIR=$root cmake --install "$build" --component "$c" >/dev/null || { echo "FAIL: install $c"; exit 1; }
done
for d in sbin bin; do
  mkdir -p "$prefix/$d" "$tmp/work-$d" "$tmp/upper-$d"
  mount -t overlay overlay -o "lowerdir=$root$prefix/$d:$prefix/$d,upperdir=$tmp/upper-$d,workdir=$tmp/work-$d" \
    "$prefix/$d" || { echo "SKIP: no overlay mount here"; exit 77; }
done
units=$root$prefix/lib/systemd/system
fail=0
# The build's own copies are read by hand and by the packaging: not executable (systemd warns of that).
for u in updater.service updater-provision.service; do
  [ ! -x "$build/packaging/$u" ] || { echo "FAIL: $build/packaging/$u is executable: $(stat -c %a "$build/packaging/$u")"; fail=1; }
done
for u in updater.service updater-provision.service; do
  if out=$(systemd-analyze verify --man=no "$units/$u" 2>&1); then
    echo "verify $u: ok"
  else
    echo "FAIL: systemd-analyze verify $u:"
    echo "$out"
    fail=1
  fi
done
# The broker is wanted and ordered before, never required or bound: a broker restart leaves the process
# (and an update in progress) running.
u=$units/updater.service
if grep -Eq '^(Requires|Requisite|BindsTo|PartOf)=.*mosquitto' "$u" || ! grep -Eq '^Wants=.*mosquitto\.service' "$u" ||
  ! grep -Eq '^After=.*mosquitto\.service' "$u"; then
  echo "FAIL: updater.service does not want the broker without requiring it:"
  grep -E '^(Requires|Requisite|BindsTo|PartOf|Wants|After)=' "$u"
  fail=1
fi
exposure=$(systemd-analyze security --offline=yes "$units/updater.service" 2>/dev/null | grep 'Overall exposure')
echo "${exposure:-exposure not computed}"
# The provisioning runs as root with two capabilities: its sandbox must keep it at 3.0 or below.
exposure=$(systemd-analyze security --offline=yes "$units/updater-provision.service" 2>/dev/null |
  sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p')
echo "updater-provision.service exposure: ${exposure:-not computed}"
if [ -z "$exposure" ] || ! awk -v e="$exposure" 'BEGIN { exit !(e <= 3.0) }'; then
  echo "FAIL: updater-provision.service exposure ${exposure:-not computed}, wants 3.0 or below"
  fail=1
fi
exit $fail
