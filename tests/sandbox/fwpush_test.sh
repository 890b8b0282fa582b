#!/usr/bin/env bash
# fwpush as scripts and fleet clients drive it, against the real updater in a box: a full image streamed
# from standard input with --json events (every block's CRC-32, the status, the outcome last) and a resident
# memory within 4 MB; a downgrade image ending in "Restart" with its own exit status and the versions event;
# a cut stream and a short file refused (exit 2, how many bytes came) without the last chunk, and --pad.
. "$(dirname "$0")/lib.sh"
need_namespaces
new_box_dir
"$devbox" start "$box" >/dev/null || fail "devbox start"
wait_log "[I] OnConnect" 30 || fail "the updater did not connect: $(cat "$box/updater.log")"

# Checks the event lines of file $1: each a JSON object, blocks 0 to 225 in order with the CRC-32 of the
# image $2's block, the status $3, and last the outcome with result $4 and exit $5.
check_events() {
  python3 - "$@" <<'PY' || fail "events of $1: see above"
import json, sys, zlib
events_path, image_path, status, result, code = sys.argv[1:6]
events = [json.loads(line) for line in open(events_path)]
image = open(image_path, "rb").read()
blocks = [e for e in events if e["event"] == "block"]
assert [e["index"] for e in blocks] == list(range(226)), "block events out of order"
for e in blocks:
    data = image[e["index"] * 65536:(e["index"] + 1) * 65536]
    assert e["crc"] == zlib.crc32(data), f"block {e['index']}: crc {e['crc']}"
assert [e["text"] for e in events if e["event"] == "status"] == [status], "status events"
last = events[-1]
assert last["event"] == "outcome" and last["result"] == result and last["exit"] == int(code), last
PY
}

echo "--- a full image from standard input, with events"
"$fwimage" make "$box/full.img" --release-version 2.6.0 --seed 11 >/dev/null || fail "fwimage make"
rc=0
"$devbox" exec "$box" -- /usr/bin/time -f "%M" -o "$box/rss" "$fwpush" - --json --timeout 20 \
  <"$box/full.img" >"$box/events" 2>"$box/err" || rc=$?
[ $rc -eq 0 ] || fail "fwpush - exit $rc: $(cat "$box/err")"
check_events "$box/events" "$box/full.img" Success success 0
# The help shows every event as fwpush writes it: the same keys in the same order, and no blanks.
"$fwpush" --help >"$box/help" || fail "fwpush --help"
python3 - "$box/events" "$box/help" <<'PY' || fail "fwpush --help does not show the events as they are written"
import json, re, sys
shown = {}
for line in open(sys.argv[2]):
    m = re.match(r'\s+(\{"event":"(\w+)".*\})', line)
    if m:
        shown[m.group(2)] = m.group(1)
        assert ", " not in m.group(1) and '": ' not in m.group(1), f"blanks in the help's {m.group(1)}"
for e in map(json.loads, open(sys.argv[1])):
    assert e["event"] in shown, f"no help line for the {e['event']} event"
    assert re.findall(r'"(\w+)":', shown[e["event"]]) == list(e), (shown[e["event"]], list(e))
PY
# The memory the transfer takes: the maximum resident set of the push above that of the same binary
# started and ended at once (its libraries alone are some 5 MB resident). Holding the image costs 14.2 MB.
"$devbox" exec "$box" -- /usr/bin/time -f "%M" -o "$box/rss0" "$fwpush" --version >/dev/null || fail "fwpush --version"
kb=$(tail -n 1 "$box/rss") kb0=$(tail -n 1 "$box/rss0")
echo "fwpush maximum resident set: $kb KiB for a full image, $kb0 KiB at start"
# Only in plain builds: a sanitizer's allocator keeps freed memory on purpose.
case ${UPDATER_BUILD_TYPE:-} in
Asan | Tsan) echo "(memory bound not checked in the ${UPDATER_BUILD_TYPE} build)" ;;
*) [ $((kb - kb0)) -le 4096 ] || fail "the transfer took $((kb - kb0)) KiB, more than 4 MB" ;;
esac
cmp -s -n 40 "$box/fallback.part" "$box/full.img" || fail "the partition does not begin with the image"

echo "--- a downgrade image: Restart"
"$fwimage" make "$box/old.img" --release-version 2.5.3 --data-version settings=0x10250505 --seed 12 >/dev/null ||
  fail "fwimage make"
rc=0
"$devbox" exec "$box" -- "$fwpush" "$box/old.img" --json --timeout 20 >"$box/events" 2>"$box/err" || rc=$?
[ $rc -eq 4 ] || fail "fwpush exit $rc for a Restart, expected 4: $(cat "$box/err")"
check_events "$box/events" "$box/old.img" Restart restart 4
grep -q '"event":"versions","text":"{.*settings.*270861573' "$box/events" || fail "no versions event: $(grep -v block "$box/events")"

echo "--- a longer image than the partition, from standard input: refused before the last block"
cat "$box/full.img" <(printf x) >"$box/long.img"
versions_before=$(grep -c "SW version" "$box/updater.log")
rc=0
"$devbox" exec "$box" -- "$fwpush" - --quiet --timeout 20 <"$box/long.img" >/dev/null 2>"$box/err" || rc=$?
[ $rc -eq 2 ] || fail "fwpush exit $rc for a long image, expected 2: $(cat "$box/err")"
grep -q "more than the partition" "$box/err" || fail "no size message: $(cat "$box/err")"
sleep 1
[ "$(grep -c "SW version" "$box/updater.log")" = "$versions_before" ] || fail "the long image was committed"
echo "--- a stream cut short: refused at its end, before the last chunk"
versions_before=$(grep -c "SW version" "$box/updater.log")
rc=0
head -c 5000000 "$box/full.img" |
  "$devbox" exec "$box" -- "$fwpush" - --json --timeout 20 >"$box/events" 2>"$box/err" || rc=$?
[ $rc -eq 2 ] || fail "fwpush exit $rc for a cut stream, expected 2: $(cat "$box/err")"
[ "$(wc -l <"$box/err")" -eq 1 ] && grep -q "standard input ended after 5000000 bytes, less than the partition's 14876672" "$box/err" ||
  fail "not one line saying how many bytes came: $(cat "$box/err")"
python3 - "$box/events" <<'PY' || fail "events of the cut stream"
import json, sys
events = [json.loads(line) for line in open(sys.argv[1])]
blocks = [e["index"] for e in events if e["event"] == "block"]
assert blocks == list(range(76)), blocks  # the 77th block is the partial one: never sent
assert events[-2] == {"event": "short", "bytes": 5000000, "partition": 14876672}, events[-2]
assert events[-1]["event"] == "outcome" and events[-1]["exit"] == 2 and events[-1]["result"] == "usage", events[-1]
PY
sleep 1
[ "$(grep -c "SW version" "$box/updater.log")" = "$versions_before" ] || fail "the cut stream was finalised"
! grep -q "Bad firmware crc" "$box/updater.log" || fail "the cut stream was verified: $(tail -3 "$box/updater.log")"

echo "--- a short file: refused before anything is sent; --pad sends it as before"
head -c 5000000 "$box/full.img" >"$box/short.img"
rc=0
"$devbox" exec "$box" -- "$fwpush" "$box/short.img" --quiet --timeout 20 >/dev/null 2>"$box/err" || rc=$?
[ $rc -eq 2 ] && grep -q "short.img holds 5000000 bytes" "$box/err" || fail "short file: exit $rc: $(cat "$box/err")"
# Padded, the image is not the one its header names: the updater refuses it, as before.
rc=0
"$devbox" exec "$box" -- "$fwpush" "$box/short.img" --pad --quiet --timeout 20 >"$box/out" 2>&1 || rc=$?
[ $rc -eq 1 ] && grep -q "status: Error: Bad firmware crc!" "$box/out" || fail "--pad: exit $rc: $(cat "$box/out")"
echo "PASS"
