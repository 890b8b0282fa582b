#!/usr/bin/env bash
# The install rules, component by component, into a DESTDIR: exactly the expected files (no test support,
# no static library, nothing of one component in another), executables executable, the devbox link
# resolving inside the tree, the texts naming the installed paths, and every program stripped by --strip.
# Arguments: BUILD PREFIX INIT_DIR EXE (the configured prefix, the init script folder, the process's name).
set -u
build=$1 prefix=$2 init_dir=$3 exe=$4
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0
p=${prefix#/}

# component | its files, relative to the root (host-tools only when the build has them)
expected=(
  "process|$p/sbin/$exe $p/share/man/man8/$exe.8 $p/lib/systemd/system/updater.service
    $p/lib/systemd/system/updater-provision.service ${init_dir#/}/updater $p/libexec/updater/partition-role
    $p/lib/udev/rules.d/60-updater.rules $p/lib/sysusers.d/updater.conf $p/lib/tmpfiles.d/updater.conf"
  "device-tools|$p/bin/updater-busctl $p/bin/settingsctl $p/bin/devdata $p/bin/fwpush $p/bin/updater-slots $p/share/man/man1/updater-busctl.1
    $p/share/man/man1/settingsctl.1 $p/share/man/man1/devdata.1 $p/share/man/man1/fwpush.1
    $p/share/man/man1/updater-slots.1 $p/share/mender/modules/v3/updater-image"
  "host-tools|$p/bin/fwimage $p/bin/discover $p/bin/devbox $p/share/man/man1/fwimage.1
    $p/share/man/man1/discover.1 $p/share/man/man1/devbox.1 $p/libexec/updater/devbox/devbox
    $p/libexec/updater/devbox/devbox.conf $p/libexec/updater/devbox/version.txt
    $p/libexec/updater/devbox/commands.sh $p/libexec/updater/devbox/image_trust.sh
    $p/libexec/updater/devbox/namespaces.sh
    $p/libexec/updater/devbox/partitions.sh $p/libexec/updater/devbox/readiness.sh
    $p/libexec/updater/devbox/services.sh $p/libexec/updater/devbox/state.sh"
)
for entry in "${expected[@]}"; do
  component=${entry%%|*} files=${entry#*|}
  root=$tmp/$component
  DESTDIR=$root cmake --install "$build" --component "$component" >"$tmp/log" 2>&1 ||
    { echo "FAIL: install of $component: $(cat "$tmp/log")"; fail=1; continue; }
  # shellcheck disable=SC2086  # the list splits into words
  want=$(printf '%s\n' $files | sort)
  have=$(cd "$root" && find . -type f -o -type l | sed 's|^\./||' | sort)
  if [ "$want" != "$have" ]; then
    echo "FAIL: $component installs other files than expected:"
    diff <(echo "$want") <(echo "$have") | sed 's/^/  /'
    fail=1
  fi
done

# An install with --strip (as cpack's) strips every program, the renamed busctl included.
DESTDIR=$tmp/stripped cmake --install "$build" --component device-tools --strip >/dev/null 2>&1 ||
  { echo "FAIL: install --strip of device-tools"; fail=1; }
for f in "$tmp/stripped/$p"/bin/*; do
  if grep -q '\.symtab' <<<"$(readelf -S "$f" 2>&1)"; then
    echo "FAIL: install --strip left ${f##*/} unstripped"
    fail=1
  fi
done

r=$tmp/process
[ -x "$r/$p/sbin/$exe" ] || { echo "FAIL: the process is not executable"; fail=1; }
grep -qx "ExecStart=$prefix/sbin/$exe" "$r/$p/lib/systemd/system/updater.service" ||
  { echo "FAIL: the unit does not start $prefix/sbin/$exe"; fail=1; }
grep -qF "UPDATER_DAEMON=\${UPDATER_DAEMON:-$prefix/sbin/$exe}" "$r/${init_dir#/}/updater" ||
  { echo "FAIL: the init script does not start $prefix/sbin/$exe"; fail=1; }
h=$tmp/host-tools
if [ -e "$h/$p/bin/devbox" ]; then
  [ "$(readlink -f "$h/$p/bin/devbox")" = "$(readlink -f "$h/$p/libexec/updater/devbox/devbox")" ] ||
    { echo "FAIL: bin/devbox does not lead to the installed script"; fail=1; }
  grep -qx "UPDATER_BIN='$prefix/sbin/$exe'" "$h/$p/libexec/updater/devbox/devbox.conf" ||
    { echo "FAIL: the installed devbox.conf does not name the installed process"; fail=1; }
  # The installed devbox runs from its own folder (help and version, no build tree).
  [ "$(env -u DEVBOX_BUILD -u DEVBOX_CONF "$h/$p/bin/devbox" --version)" = "devbox (updater) $(cat "$build/version.txt")" ] ||
    { echo "FAIL: installed devbox --version: $("$h/$p/bin/devbox" --version 2>&1)"; fail=1; }
fi
[ $fail -eq 0 ] && echo "install layout as expected"
exit $fail
