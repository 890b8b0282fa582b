#!/usr/bin/env bash
# Stored records staged in the box: a record of an old layout (--settings with --settings-version) is
# migrated at start; a prepared storage folder (--storage) with several records under one name, an odd size
# or a damaged file is loaded as the process finds it, and the process goes on to connect.
. "$(dirname "$0")/lib.sh"
need_namespaces
new_box_dir
ctl=$build/tools/settingsctl
seed=$box/seed
mkdir -p "$seed"
"$ctl" factory --layout 0x4193 "$box/f4193.bin" >/dev/null || fail "settingsctl factory"

# run NAME PATTERN START_OPTIONS...: starts the box, waits for the connection and PATTERN in the log, stops.
run() {
  local name=$1 pattern=$2 out
  shift 2
  "$devbox" start "$box" "$@" >/dev/null || fail "$name: devbox start"
  wait_log "[I] OnConnect" 30 || fail "$name: the updater did not connect: $(tail -5 "$box/updater.log")"
  grep -qF -- "$pattern" "$box/updater.log" || fail "$name: no '$pattern' in: $(cat "$box/updater.log")"
  out=$("$devbox" stop "$box") || fail "$name: devbox stop: $out"
  grep -qx "updater exit status: 0" <<<"$out" || fail "$name: stop: $out"
  echo "ok   $name"
}

run old_version "Successfully migrated 'VelIntercomeV1.cfg' from v00004193 to v10250506" \
  --settings "$box/f4193.bin" --settings-version 0x4193
cat "$box/f4193.bin" "$box/f4193.bin" >"$box/two.bin"
"$ctl" put "$seed" --raw --layout 0x4193 "$box/two.bin" >/dev/null || fail "put --raw two records"
run two_records "Successfully migrated 'VelIntercomeV1.cfg' from v00004193 to v10250506" --storage "$seed"
printf 'seven!!' >"$box/seven.bin"
"$ctl" put "$seed" --raw --layout 0x4193 "$box/seven.bin" >/dev/null || fail "put --raw odd size"
run odd_size "[E] DataMigrations. stored data does not match the migration" --storage "$seed"
truncate -s -1 "$seed/VelIntercomeV1.cfg"
run damaged "Successfully migrated 'VelIntercomeV1.cfg' from v00000000 to v10250506" --storage "$seed"
echo "PASS"
