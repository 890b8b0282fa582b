#!/usr/bin/env bash
# A fallback= that names what an update must never write, bound over the box's fallback partition path: a
# mounted loop device (an ext4 file system the size of a partition, mounted in the box), the running partition
# and a file larger than a partition. Each: the reflash reason on the status topic, one "[E]" line naming the
# path and the cause, no block written and the target's bytes unchanged; with the partition back, a good
# update succeeds. Skipped without loop devices or mkfs.ext4.
. "$(dirname "$0")/lib.sh"
need_namespaces
if ! command -v losetup >/dev/null || [ ! -e /dev/loop-control ] || ! command -v mkfs.ext4 >/dev/null; then
  echo "SKIP: no loop devices or no mkfs.ext4 here"
  exit $kSkip
fi
new_box_dir
backing=$box/rootfs.backing
head -c 14876672 /dev/zero >"$backing"
# Without a journal and with the tables written at once, the mounted file system writes nothing while idle.
mkfs.ext4 -q -F -L panelroot -O ^has_journal -E lazy_itable_init=0,lazy_journal_init=0 "$backing" ||
  fail "mkfs.ext4"
if ! loop=$(losetup -f --show "$backing" 2>&1); then
  echo "SKIP: no loop device could be set up: $loop"
  exit $kSkip
fi
trap 'rc=$?; "$devbox" stop "$box" >/dev/null 2>&1; losetup -d "$loop"; if [ $rc -eq 0 ]; then rm -rf "$box"; else echo "box folder kept: $box"; fi; exit $rc' EXIT
start_box --running-version 2.5.17 --running-sequence 41
"$fwimage" make "$box/new.img" --release-version 2.6.0 --seed 31 >/dev/null || fail "fwimage make"
reason="Couldn't reflash block! Possible reason: firmware file is invalid."
part=$box/fallback.part

# expect_guarded CASE TARGET CAUSE: an update with TARGET bound over the fallback path is refused at block 0
# with CAUSE, and TARGET's bytes stay as they were.
expect_guarded() {
  local name=$1 target=$2 cause=$3 sum burns lines
  sync
  sum=$(sha256sum <"$target")
  burns=$(grep -c 'Updater:burn offset' "$box/updater.log")
  lines=$(grep -c '\[E\] Updater: fallback partition' "$box/updater.log")
  push "$box/new.img" --quiet --timeout 20
  [ $rc -eq 1 ] || fail "$name: fwpush exit $rc, expected 1: $out"
  grep -qxF "status: Error: $reason" <<<"$out" || fail "$name: no reflash reason: $out"
  grep -qF "[E] Updater: fallback partition '$part' refused: $cause" "$box/updater.log" ||
    fail "$name: no line naming the path and the cause: $(tail -5 "$box/updater.log")"
  [ "$(grep -c '\[E\] Updater: fallback partition' "$box/updater.log")" -eq $((lines + 1)) ] ||
    fail "$name: not one refusal line"
  [ "$(grep -c 'Updater:burn offset' "$box/updater.log")" -eq "$burns" ] || fail "$name: a block was written"
  sync
  [ "$(sha256sum <"$target")" = "$sum" ] || fail "$name: the target's bytes changed"
  still_running
  "$devbox" fallback "$box" restore || fail "$name: devbox fallback restore"
  echo "$name: refused ($cause)"
}

echo "--- a mounted loop device"
# shellcheck disable=SC2016 # the inner shell expands its own arguments
"$devbox" exec "$box" -- sh -c 'mkdir -p "$1" && mount -t ext4 "$2" "$1" && mount --bind "$2" "$3"' \
  mount "$box/mnt" "$loop" "$part" || fail "cannot mount $loop and bind it"
expect_guarded "mounted" "$backing" "mounted or held by another (Device or resource busy)"
"$devbox" exec "$box" -- umount "$box/mnt" || fail "umount"

echo "--- the running partition"
"$devbox" exec "$box" -- mount --bind "$box/header.part" "$part" || fail "cannot bind the running partition"
expect_guarded "running" "$box/header.part" "it is the running partition ('$box/header.part')"

echo "--- a file larger than a partition"
head -c $((14876672 + 65536)) /dev/zero | tr '\0' '\377' >"$box/larger.part"
"$devbox" exec "$box" -- mount --bind "$box/larger.part" "$part" || fail "cannot bind the larger file"
expect_guarded "larger" "$box/larger.part" "14942208 bytes, a firmware partition has 14876672"

good_update 32
stop_out=$("$devbox" stop "$box") || fail "devbox stop: $stop_out"
grep -qx "updater exit status: 0" <<<"$stop_out" || fail "stop: $stop_out"
echo "PASS: a mounted device, the running partition and a larger file refused at block 0, nothing written"
