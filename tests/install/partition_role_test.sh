#!/usr/bin/env bash
# The udev helper (packaging/partition-role) on loop devices: the two partitions named on a command line get
# their roles (also through a link); the fallback is refused (nothing printed, one line on standard error)
# when it is mounted (in a mount namespace of this test), when it is the running partition (then it is the
# header), and when its size is not a partition's. Root and loop devices; skipped without them.
# Argument: BUILD.
set -u
build=$1
role=$build/packaging/partition-role
size=14876672
if [ "$(id -u)" -ne 0 ] || ! command -v losetup >/dev/null || [ ! -e /dev/loop-control ] ||
  ! command -v mkfs.ext4 >/dev/null || ! unshare -m true 2>/dev/null; then
  echo "SKIP: needs root, loop devices, mkfs.ext4 and mount namespaces"
  exit 77
fi
tmp=$(mktemp -d)
loops=()
cleanup() {
  local l
  for l in "${loops[@]}"; do losetup -d "$l"; done
  rm -rf "$tmp"
}
trap cleanup EXIT
fails=0
bad() {
  echo "FAIL: $*"
  fails=$((fails + 1))
}
# attach NAME BYTES: a loop device over a new file; its path in ${NAME}.
attach() {
  local l
  truncate -s "$2" "$tmp/$1.backing"
  l=$(losetup -f --show "$tmp/$1.backing") || {
    echo "SKIP: no loop device could be set up"
    exit 77
  }
  loops+=("$l")
  printf -v "$1" '%s' "$l"
}
hdr='' fb='' big=''
attach hdr "$size"
attach fb "$size"
attach big $((2 * size))
mkfs.ext4 -q -F -O ^has_journal "$fb" || bad "mkfs.ext4"
ln -s "$fb" "$tmp/fb-link"

# expect CMDLINE DEVICE ROLE [STDERR PART] [PREFIX...]: the helper's output for DEVICE under CMDLINE.
expect() {
  local cmd=$1 dev=$2 want=$3 why=${4:-} out err
  shift 4
  printf '%s\n' "$cmd" >"$tmp/cmdline"
  out=$("$@" env CMDLINE="$tmp/cmdline" "$role" "$dev" 2>"$tmp/err")
  err=$(cat "$tmp/err")
  [ "$out" = "$want" ] || bad "'$cmd' $dev: printed '$out', expected '$want' ($err)"
  if [ -n "$why" ]; then
    grep -qF "$why" <<<"$err" || bad "'$cmd' $dev: standard error '$err', expected '$why'"
  fi
}
line="console=ttyS0 header=$hdr fallback=$fb quiet"
expect "$line" "$hdr" header ""
expect "$line" "$fb" fallback ""
expect "console=ttyS0 header=$hdr fallback=$tmp/fb-link quiet" "$fb" fallback ""
expect "$line" "$big" "" ""
# Mounted: in a mount namespace of its own, so the host never sees the mount.
mkdir "$tmp/mnt"
# shellcheck disable=SC2016 # the inner shell expands its own arguments
expect "$line" "$fb" "" "is mounted" unshare -m sh -c 'mount -t ext4 "$1" "$2" && shift 2 && exec "$@"' mnt "$fb" "$tmp/mnt"
# The running partition named as the fallback too, before or after header=: it stays the header.
expect "console=ttyS0 fallback=$hdr header=$hdr quiet" "$hdr" header ""
expect "console=ttyS0 header=$hdr fallback=$hdr quiet" "$hdr" header ""
# Another size: a whole disk, another partition.
expect "console=ttyS0 header=$hdr fallback=$big quiet" "$big" "" "has $((2 * size)) bytes, a firmware partition has $size"
[ $fails -eq 0 ] || exit 1
echo "PASS"
