#!/usr/bin/env bash
# The real binary: started, stopped by SIGTERM and by SIGINT, exits 0 promptly with the banner on stderr.
set -u
bin=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0
expected=$(printf 'Updater: [C] \n\n/*************    Updater start    ***********************/')
for sig in TERM INT; do
  "$bin" 2>"$tmp/err.$sig" &
  pid=$!
  sleep 0.5
  start=$(date +%s%N)
  kill -s "$sig" "$pid"
  wait "$pid"
  rc=$?
  ms=$(( ($(date +%s%N) - start) / 1000000 ))
  if [ "$rc" -ne 0 ]; then echo "SIG$sig: exit status $rc, expected 0"; fail=1; fi
  # 200 ms poll plus generous scheduling slack on a loaded machine.
  if [ "$ms" -gt 2000 ]; then echo "SIG$sig: took $ms ms to exit"; fail=1; fi
  if ! grep -qF -- "$(printf '%s' "$expected" | head -c 40)" "$tmp/err.$sig" ||
     [ "$(head -c ${#expected} "$tmp/err.$sig")" != "$expected" ]; then
    echo "SIG$sig: banner not found exactly on stderr:"; cat -A "$tmp/err.$sig"; fail=1
  fi
  echo "SIG$sig: status $rc after $ms ms"
done
exit $fail
