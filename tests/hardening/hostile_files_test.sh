#!/usr/bin/env bash
# Hostile files around the real updater in a box, and the files it and devdata open:
#  - a FIFO, or a sparse file claiming 1 GiB, as the settings record reads as absent: start-up goes on with
#    the record rebuilt from defaults, and the gigabyte costs no memory (asserted in plain builds);
#  - a fallback partition path that names no file fails the update with the reflash reason and creates
#    nothing;
#  - devdata never writes through a link planted at its temporary name.
# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh"
need_namespaces
new_box_dir
record=$box/storage/VelIntercomeV1.cfg
rebuilt="[C] Successfully migrated 'VelIntercomeV1.cfg' from v00000000 to v10250506"
mkdir -p "$box/storage"

# A record header (magic, format 1, version 0x10250506) claiming 1 GiB, the file as long, all holes.
sparse_record() {
  rm -f "$record"
  printf 'UPST\x01\x00\x00\x00\x06\x05\x25\x10\x00\x00\x00\x40\x00\x00\x00\x00' >"$record"
  truncate -s $((0x40000000 + 20)) "$record"
}
cases=(
  "fifo|rm -f $record && mkfifo $record"
  "sparse|sparse_record"
)
for c in "${cases[@]}"; do
  IFS='|' read -r name plant <<<"$c"
  eval "$plant"
  start_box
  grep -qF "$rebuilt" "$box/updater.log" || fail "$name: the record was not rebuilt: $(head -5 "$box/updater.log")"
  read_stats
  if [ "$check_memory" = 1 ]; then
    [ "$hwm_kb" -lt 65536 ] || fail "$name: peak resident memory $hwm_kb KiB"
  fi
  "$devbox" stop "$box" >/dev/null
  echo "ok   $name record: absent, rebuilt from defaults (VmHWM $hwm_kb KiB)"
done
rm -f "$record"

# The fallback partition named by the command line does not exist.
start_box
missing=$box/missing.part
sed "s|fallback=[^ ]*|fallback=$missing|" "$box/cmdline" >"$box/cmdline.new"
cat "$box/cmdline.new" >"$box/cmdline" # in place: the box's /proc/cmdline is this file
"$fwimage" make "$box/new.img" --release-version 2.6.0 --seed 5 >/dev/null || fail "fwimage make"
push "$box/new.img" --quiet --timeout 20
[ $rc -eq 1 ] || fail "missing partition: fwpush exit $rc, expected 1: $out"
grep -qxF "status: Error: Couldn't reflash block! Possible reason: firmware file is invalid." <<<"$out" ||
  fail "missing partition: no reflash reason: $out"
grep -qF "Selected fallback: '$missing'" "$box/updater.log" || fail "the box did not select $missing"
grep -qF "[E] Burn failed!!!" "$box/updater.log" || fail "missing partition: no failure line"
[ -e "$missing" ] && fail "writing the update created $missing"
still_running
"$devbox" stop "$box" >/dev/null
echo "ok   missing fallback partition: the reflash reason, nothing created"

# devdata's temporary file next to the segment: a link planted where a predictable name would be.
echo precious >"$box/victim"
"$devbox" start "$box" --no-system-ready >/dev/null || fail "devbox start"
# shellcheck disable=SC2016  # the inner shell expands its own $$ (devdata keeps that pid through exec)
"$devbox" exec "$box" -- bash -c 'ln -s "$1" /dev/shm/SystemAvailability.tmp.$$ && exec "$2" system-ready' \
  plant "$box/victim" "$build/tools/devdata" || fail "devdata system-ready"
[ "$(cat "$box/victim")" = precious ] || fail "devdata wrote through the planted link"
"$devbox" exec "$box" -- test -f /dev/shm/SystemAvailability -a ! -L /dev/shm/SystemAvailability ||
  fail "the segment is not a regular file"
wait_log "[I] OnConnect" 30 || fail "the published segment did not let start-up go on"
"$devbox" stop "$box" >/dev/null
echo "ok   devdata: the planted link left alone, the segment published"
echo "PASS: hostile storage files, missing fallback partition, devdata's temporary file"
