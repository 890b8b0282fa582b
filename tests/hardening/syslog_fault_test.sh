#!/usr/bin/env bash
# Remote syslog over TCP to a server that is absent, refuses, or closes every connection, each during a full
# update in a fresh box: the update succeeds, the process answers at once afterwards, never exits, and stops
# with status 0. (What the forwarding costs the update is measured by bench/syslog_faults.sh, not here.)
. "$(dirname "$0")/lib.sh"
need_namespaces
boxes=()
# shellcheck disable=SC2154  # b is the trap's own loop variable
trap 'rc=$?; for b in "${boxes[@]}"; do "$devbox" stop "$b" >/dev/null 2>&1; [ $rc -ne 0 ] || rm -rf "$b"; done; [ $rc -eq 0 ] || echo "box folders kept: ${boxes[*]}"; exit $rc' EXIT
seed=30
for peer in absent:10.77.0.3:514 refusing:10.77.0.1:5141 closing:10.77.0.1:5142; do
  name=${peer%%:*} server=${peer#*:}
  echo "--- server $name ($server)"
  box=$(mktemp -d /tmp/ubox.XXXXXX)
  boxes+=("$box")
  start_box
  if [ "$name" = closing ]; then
    "$devbox" lan "$box" -- "$lan_peer" tcp-close 5142 "$box/accepted" &
    sleep 0.3
  fi
  "$devbox" exec "$box" -- "$busctl" pub --as SystemConfigurator settings/syslog/get \
    --text "{\"server\":\"$server\",\"protocol\":\"tcp\",\"level\":7}" >/dev/null || fail "busctl pub"
  # Error lines to forward, so that the worker is at its server before the update starts.
  sleep 0.5
  "$devbox" exec "$box" -- "$bus_flood" chunks 8 --timeout 5 >/dev/null || fail "$name: no answer before the update"
  if [ "$name" = closing ]; then
    for ((i = 0; i < 100; i++)); do [ -s "$box/accepted" ] && break; sleep 0.05; done
    [ -s "$box/accepted" ] || fail "the closing server saw no connection"
  fi
  good_update $((seed++))
  grep "transfer took" <<<"$out"
  still_running
  "$devbox" exec "$box" -- "$bus_flood" chunks 8 --timeout 5 >/dev/null || fail "$name: no answer after the update"
  stop_out=$("$devbox" stop "$box") || fail "$name: devbox stop: $stop_out"
  grep -qx "updater exit status: 0" <<<"$stop_out" || fail "$name: stop: $stop_out"
  case $name in
  absent) grep -q "^2\.connect to 10\.77\.0\.3 failed" "$box/updater.out" || fail "no failed connect to the absent server" ;;
  refusing) grep -q "^2\.connect to 10\.77\.0\.1 failed: Connection refused" "$box/updater.out" || fail "no refused connect" ;;
  closing) grep -qF "[W] RemoteSyslog: error:" "$box/updater.log" || fail "no send error on the closed connections" ;;
  esac
  echo "connect failures: $(grep -c '^2\.connect' "$box/updater.out"); send errors: $(grep -c 'RemoteSyslog: error' "$box/updater.log"); connections accepted: $(cat "$box/accepted" 2>/dev/null || echo -)"
done
echo "PASS"
