#!/usr/bin/env bash
# cut_tracer against a small writer with known writes and flushes: the points it lists (offsets through the
# file position and through pwrite), that a cut write never lands, and the journal's model of a power loss
# (writes after the last completed flush lost, or torn at 512-byte sectors, overlapping writes undone in
# order, whole writes landed out of order), and the journal of what was unflushed when the writer ended.
#
#   tracer_test.sh BUILD
set -u
tracer=$1/tests/cut_tracer
kSkip=77
fail() {
  echo "FAIL: $*"
  exit 1
}
if [ "$(id -u)" != 0 ] && [ "$(cat /proc/sys/kernel/yama/ptrace_scope 2>/dev/null || echo 0)" != 0 ]; then
  echo "SKIP: attaching to another process needs root here (kernel.yama.ptrace_scope is not 0)"
  exit $kSkip
fi
command -v python3 >/dev/null || {
  echo "SKIP: no python3 for the writer"
  exit $kSkip
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The writer: once told to go, 1024 bytes of 'a' at 0 and a flush, then 1536 of 'b' at 512 (write, at the
# file position), 512 of 'c' at 4096 (pwrite), 100 of 'd' at 600 (inside the b's), a flush, and a last write.
cat >"$work/writer.py" <<'PY'
import os, sys
go, path = sys.argv[1], sys.argv[2]
while not os.path.exists(go):
    pass
fd = os.open(path, os.O_WRONLY)
os.pwrite(fd, b"a" * 1024, 0)
os.fdatasync(fd)
os.lseek(fd, 512, os.SEEK_SET)
os.write(fd, b"b" * 1536)
os.pwrite(fd, b"c" * 512, 4096)
os.pwrite(fd, b"d" * 100, 600)
os.fdatasync(fd)
os.pwrite(fd, b"e" * 512, 0)
os.close(fd)
PY

# run CUT [OPTION...]: the writer traced (cut at point CUT, or none with 0 and the tracer's OPTIONs) on a
# fresh file of 8 KiB of zeros.
run() {
  head -c 8192 /dev/zero >"$work/file"
  rm -f "$work/go" "$work/ready"
  python3 "$work/writer.py" "$work/go" "$work/file" &
  local writer=$! cut=()
  disown "$writer" # the tracer waits for it (its end by SIGKILL is the point)
  [ "$1" = 0 ] || cut=(--cut "$1" --journal "$work/journal")
  [ "$1" != 0 ] || cut=("${@:2}")
  "$tracer" trace "$writer" "$work/file" --list "$work/list" --ready "$work/ready" "${cut[@]}" >"$work/out" 2>&1 &
  local t=$! i
  for ((i = 0; i < 100; i++)); do
    [ ! -e "$work/ready" ] || break
    sleep 0.05
  done
  : >"$work/go"
  wait $t || fail "cut $1: tracer: $(cat "$work/out")"
}

run 0
expected='1 write pwrite64 0 1024 0
2 flush fdatasync -1 -1 0
3 write write 512 1536 0
4 write pwrite64 4096 512 0
5 write pwrite64 600 100 0
6 flush fdatasync -1 -1 0
7 write pwrite64 0 512 0'
[ "$(cat "$work/list")" = "$expected" ] || fail "points listed: $(cat "$work/list")"

# Cut at the second write: nothing after the first flush, and the write never reached the file.
run 3
[ "$(cat "$work/out")" = "cut 3 write write 512 1536 0" ] || fail "cut 3: $(cat "$work/out")"
[ "$("$tracer" pieces "$work/journal")" = 0 ] || fail "cut 3: unflushed pieces"
[ "$(tr -d '\0' <"$work/file")" = "$(printf 'a%.0s' $(seq 1024))" ] || fail "cut 3: the file holds more than the a's"

# Cut at the second flush: three writes unflushed, in sectors: b 512-1023, 1024-1535, 1536-2047, c, d.
run 6
[ "$("$tracer" pieces "$work/journal")" = 5 ] || fail "cut 6: $("$tracer" pieces "$work/journal") pieces, expected 5"
# model K: the bytes of the modelled file as runs of characters ("a1024" for 1024 bytes of 'a', "-" for zeros).
model() {
  "$tracer" model "$work/journal" "$work/file" "$1" "$work/m" || fail "model $1"
  tr '\0' '-' <"$work/m" | fold -w1 | uniq -c | awk '{ printf "%s%s ", $2, $1 }'
}
cases=(
  "0|a1024 -7168 "
  "1|a512 b512 -7168 "
  "2|a512 b1024 -6656 "
  "3|a512 b1536 -6144 "
  "4|a512 b1536 -2048 c512 -3584 "
  "5|a512 b88 d100 b1348 -2048 c512 -3584 "
  # Whole writes out of order: a later one landed, an earlier one lost.
  "w:2|a600 d100 a324 -7168 "
  "w:1,2|a600 d100 a324 -3072 c512 -3584 "
  "w:0|a512 b1536 -6144 "
  "w:|a1024 -7168 "
)
for c in "${cases[@]}"; do
  k=${c%%|*}
  got=$(model "$k")
  [ "$got" = "${c#*|}" ] || fail "model $k: '$got', expected '${c#*|}'"
done
[ "$("$tracer" writes "$work/journal")" = 3 ] || fail "cut 6: $("$tracer" writes "$work/journal") writes, expected 3"
"$tracer" model "$work/journal" "$work/file" w:3 "$work/m" 2>/dev/null && fail "model w:3: a write the journal does not hold"

# No cut: the journal is what was left unflushed when the writer ended (the last write, of e's).
run 0 --journal "$work/journal"
[ "$("$tracer" writes "$work/journal")" = 1 ] || fail "the end: $("$tracer" writes "$work/journal") unflushed writes, expected 1"
got=$(model 0)
[ "$got" = "a512 b88 d100 b1348 -2048 c512 -3584 " ] || fail "the end, model 0: '$got'"
echo "PASS: points listed, a cut write never lands, ${#cases[@]} modelled power losses, the end's journal"
