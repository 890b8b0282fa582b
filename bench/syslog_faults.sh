#!/usr/bin/env bash
# What a troubled remote syslog server costs a full update: the transfer time of REPS updates (default 5,
# median) with forwarding off, and with every level forwarded over TCP to a server that is absent (no host
# at the address), refuses (no listener) or closes every connection at once. Goal: each within 10 % of the
# run without forwarding.
#
#   bench/syslog_faults.sh [BUILD_FOLDER]      default: <repo>/build
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$repo/build}" && pwd)
reps=${REPS:-5}
export DEVBOX_BUILD=$build
devbox=$repo/tools/devbox/devbox
for b in app/Updater tools/fwimage tools/fwpush tools/busctl tests/lan_peer; do
  [ -x "$build/$b" ] || {
    echo "syslog_faults.sh: $build/$b missing: build first" >&2
    exit 2
  }
done
"$devbox" check >/dev/null
box=
trap '[ -z "$box" ] || { "$devbox" stop "$box" >/dev/null 2>&1 || true; rm -rf "$box"; }' EXIT
"$build/tools/fwimage" make /tmp/syslog_faults.$$.img --release-version 2.6.0 --seed 77 >/dev/null
trap '[ -z "$box" ] || { "$devbox" stop "$box" >/dev/null 2>&1 || true; rm -rf "$box"; }; rm -f /tmp/syslog_faults.$$.img' EXIT

median() { sort -n | awk '{ a[NR] = $1 } END { print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }
base=
for peer in off absent:10.77.0.3:514 refusing:10.77.0.1:5141 closing:10.77.0.1:5142; do
  name=${peer%%:*} server=${peer#*:}
  box=$(mktemp -d /tmp/usysl.XXXXXX)
  "$devbox" start "$box" >/dev/null
  for ((i = 0; i < 300; i++)); do
    grep -qF "[I] OnConnect" "$box/updater.log" && break
    sleep 0.1
  done
  if [ "$name" = closing ]; then
    "$devbox" lan "$box" -- "$build/tests/lan_peer" tcp-close 5142 "$box/accepted" &
    sleep 0.3
  fi
  if [ "$name" != off ]; then
    "$devbox" exec "$box" -- "$build/tools/busctl" pub --as SystemConfigurator settings/syslog/get \
      --text "{\"server\":\"$server\",\"protocol\":\"tcp\",\"level\":7}" >/dev/null
    sleep 0.5
  fi
  times=()
  for ((r = 0; r < reps; r++)); do
    out=$("$devbox" exec "$box" -- "$build/tools/fwpush" /tmp/syslog_faults.$$.img --quiet --timeout 30 2>&1)
    grep -qx "status: Success" <<<"$out" || {
      echo "syslog_faults.sh: $name: the update failed: $out" >&2
      exit 1
    }
    times+=("$(sed -n 's/^fwpush: transfer took \([0-9.]*\) s$/\1/p' <<<"$out")")
  done
  m=$(printf '%s\n' "${times[@]}" | median)
  [ -n "$base" ] || base=$m
  "$devbox" stop "$box" >/dev/null
  extra=
  [ "$name" = off ] || extra=" ($(grep -c '^2\.connect' "$box/updater.out" || true) failed connects, $(grep -c 'RemoteSyslog: error' "$box/updater.log" || true) send errors, $(cat "$box/accepted" 2>/dev/null || echo 0) connections accepted)"
  awk -v n="$name" -v m="$m" -v b="$base" -v all="${times[*]}" -v x="$extra" \
    'BEGIN { printf "%-9s median %.3f s (%s), %.2f x forwarding off%s\n", n, m, all, m / b, x }'
  rm -rf "$box"
  box=
done
