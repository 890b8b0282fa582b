#!/usr/bin/env bash
# settingsctl, the real binary: errors and exit codes, the current-layout view, put and load on a storage folder.
# The cases that walk the whole chain of layouts run once every converter of the version table is present.
set -u
ctl=$(realpath "$1")
[ -x "$ctl" ] || { echo "no settingsctl at $1"; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cd "$tmp" || exit 1
fail=0

# expect NAME STATUS PATTERN -- COMMAND...: exit status and a fixed text in stdout+stderr.
expect() {
  local name=$1 status=$2 pattern=$3
  shift 4
  local out rc
  out=$("$ctl" "$@" 2>&1)
  rc=$?
  if [ "$rc" -ne "$status" ]; then
    echo "FAIL $name: exit $rc, expected $status"; echo "$out" | sed 's/^/    /'; fail=1; return
  fi
  if [ -n "$pattern" ] && ! grep -qF -- "$pattern" <<<"$out"; then
    echo "FAIL $name: no '$pattern' in:"; echo "$out" | sed 's/^/    /'; fail=1; return
  fi
  echo "ok   $name"
}

# A current-layout record (19200 bytes) with a known syslog section: server at 0x30A0, protocol at 0x31A0,
# level at 0x31A4; the other bytes patterned.
python3 - <<'EOF'
b = bytearray((i * 7 + 3) & 0xFF for i in range(19200))
b[0x30A0:0x31A0] = b"10.0.0.9".ljust(256, b"\0")
b[0x31A0:0x31A4] = b"tcp\0"
b[0x31A4] = 5
open("current.bin", "wb").write(b)
open("short.bin", "wb").write(b[:19199])
open("two.bin", "wb").write(b + b)
open("empty.bin", "wb").write(b"")
EOF
mkdir storage

expect factory_oldest 0 "16372 bytes" -- factory --layout 0x4167 oldest.bin
[ "$(stat -c %s oldest.bin)" = 16372 ] || { echo "FAIL factory_oldest: size"; fail=1; }

# Unknown versions: not in the table, the initial row, not a number.
expect factory_unknown 2 "unknown version 0x00004168" -- factory --layout 0x4168 x.bin
expect factory_initial_row 2 "unknown version 0x00000000" -- factory --layout 0 x.bin
expect migrate_unknown_from 2 "unknown version 0x00004168" -- migrate --from 0x4168 --to 0x10250506 current.bin x.bin
expect migrate_unknown_to 2 "unknown version 0x10250507" -- migrate --from 0x10250506 --to 0x10250507 current.bin x.bin
expect show_not_a_number 2 "is not a version" -- show current.bin --layout 0xZZ
expect put_unknown 2 "unknown version" -- put storage --layout 0x417B current.bin

# Wrong sizes.
expect show_wrong_size 2 "wrong size: 16372 bytes" -- show oldest.bin --layout 0x10250506
expect migrate_short 2 "wrong size: 19199 bytes" -- migrate --from 0x10250506 --to 0x10250318 short.bin x.bin
expect migrate_empty 2 "wrong size: 0 bytes" -- migrate --from 0x10250506 --to 0x10250318 empty.bin x.bin
expect put_wrong_size 2 "wrong size" -- put storage --layout 0x10250506 two.bin
expect usage 2 "(try 'settingsctl --help')" -- migrate --from 0x4167 oldest.bin
expect load_no_folder 2 "is not a folder" -- load "$tmp/absent"

# The current layout: syslog section and region map.
expect show_current 0 'server   "10.0.0.9"' -- show current.bin --layout 0x10250506
out=$("$ctl" show current.bin --layout 0x10250506)
grep -qF 'protocol "tcp"' <<<"$out" && grep -qF 'level    5' <<<"$out" &&
  grep -qF '0x0000..0x040B' <<<"$out" && grep -qF '..0x4AFF' <<<"$out" ||
  { echo "FAIL show_current: section or map:"; echo "$out"; fail=1; }
expect show_two_records 0 "2 record(s)" -- show two.bin --layout 0x10250506

# Same version: copied as it is.
expect migrate_same 0 "copied unchanged" -- migrate --from 0x10250506 --to 0x10250506 two.bin same.bin
cmp -s two.bin same.bin || { echo "FAIL migrate_same: bytes differ"; fail=1; }

# A current record in the storage loads unchanged, without messages, and load stores nothing.
expect put_current 0 "version 0x10250506, 19200 bytes" -- put storage --layout 0x10250506 current.bin
cp storage/VelIntercomeV1.cfg stored.before
expect load_unchanged 0 "result: Unchanged (2)" -- load storage --out loaded.bin
cmp -s current.bin loaded.bin || { echo "FAIL load_unchanged: record differs"; fail=1; }
cmp -s stored.before storage/VelIntercomeV1.cfg || { echo "FAIL load_unchanged: storage changed"; fail=1; }
if "$ctl" load storage 2>&1 | grep -q '\[E\]'; then echo "FAIL load_unchanged: error message"; fail=1; fi

table=$("$ctl" versions) || { echo "FAIL versions"; exit 1; }
if grep -q missing <<<"$table"; then
  echo "SKIP chain cases: the version table still has rows without converters:"
  grep missing <<<"$table" | sed 's/^/    /' | head -5
  exit $fail
fi

# The whole chain.
expect factory_current 0 "19200 bytes" -- factory current_factory.bin
expect factory_4193 0 "16308 bytes" -- factory --layout 0x4193 f4193.bin
# --syslog writes the section and nothing else: a 255-character server, a protocol, a level byte.
long_server=$(printf 'h%.0s' $(seq 251)):514
expect factory_syslog 0 "19200 bytes" -- factory --syslog "$long_server,tcp,200" syslog.bin
out=$("$ctl" show syslog.bin --layout 0x10250506)
grep -qF "server   \"$long_server\"" <<<"$out" && grep -qF 'protocol "tcp"' <<<"$out" &&
  grep -qF 'level    200' <<<"$out" || { echo "FAIL factory_syslog: section:"; echo "$out" | head -5; fail=1; }
outside=$(cmp -l syslog.bin current_factory.bin | awk '$1 - 1 < 12448 || $1 - 1 > 12708' | wc -l) # 0x30A0..0x31A4
[ "$outside" = 0 ] || { echo "FAIL factory_syslog: $outside bytes changed outside the section"; fail=1; }
expect factory_syslog_long_server 2 "at most 255" -- factory --syslog "h$long_server,udp,6" x.bin
expect factory_syslog_long_protocol 2 "at most 255" -- factory --syslog "10.0.0.1:514,tcp6,6" x.bin
expect factory_syslog_level 2 "not a number from 0 to 255" -- factory --syslog "10.0.0.1:514,udp,256" x.bin
expect factory_syslog_shape 2 "wants SERVER,PROTOCOL,LEVEL" -- factory --syslog "10.0.0.1:514,udp" x.bin
expect factory_syslog_old_layout 2 "current version" -- factory --layout 0x4193 --syslog "a:1,udp,6" x.bin
expect migrate_up 0 "migrated to version 0x10250506" -- migrate --from 0x4193 --to 0x10250506 f4193.bin up.bin
cmp -s up.bin current_factory.bin || { echo "FAIL migrate_up: differs from the factory record"; fail=1; }
expect migrate_down 0 "16372 bytes" -- migrate --from 0x10250506 --to 0x4167 current.bin down.bin
cat f4193.bin f4193.bin >f4193x2.bin
expect migrate_two_through_correction 0 "already filled!!!" -- migrate --from 0x4193 --to 0x10250506 f4193x2.bin up2.bin
[ "$(stat -c %s up2.bin)" = 38400 ] || { echo "FAIL migrate_two_through_correction: size"; fail=1; }

rm -f storage/VelIntercomeV1.cfg
expect load_nothing_stored 0 "from v00000000 to v10250506" -- load storage --out built.bin
cmp -s built.bin current_factory.bin || { echo "FAIL load_nothing_stored: differs from the factory record"; fail=1; }
expect put_4193 0 "version 0x00004193" -- put storage --layout 0x4193 f4193.bin
expect load_older 0 "Successfully migrated 'VelIntercomeV1.cfg' from v00004193 to v10250506" -- load storage
# --raw stores any bytes under any version; without it the same file is refused.
printf 'seven!!' >seven.bin
expect put_raw_refused_without 2 "unknown version" -- put storage --layout 0x417B seven.bin
expect put_raw_odd 0 "version 0x0000417B, 7 bytes" -- put storage --raw --layout 0x417B seven.bin
expect put_raw_two_records 0 "version 0x00004193, 32616 bytes" -- put storage --raw --layout 0x4193 f4193x2.bin
expect put_raw_bad_version 2 "is not a version" -- put storage --raw --layout 0xZZ seven.bin
exit $fail
