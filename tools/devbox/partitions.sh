# shellcheck shell=bash
# shellcheck disable=SC2154,SC2034  # one script in parts: its variables are set and used across the parts
# devbox: the box's files (the header and fallback partitions, the kernel command line, the bus
# secret), its mounts, and the faults of the fallback partition.
# Sourced by tools/devbox/devbox.

readonly kPartitionSize=14876672 # 0xE30000: 227 blocks of 64 KiB

make_files() {
  mkdir -p "$dir" "$state" "$dir/storage" "$dir/secret"
  chmod 700 "$dir/secret"
  local fallback=$dir/fallback.part header=$dir/header.part
  if [ ${#fallback} -gt 120 ]; then
    die "box folder path too long: the updater reads partition paths of at most 127 characters ($fallback)"
  fi
  "$FWIMAGE_BIN" make "$header" --version "$running_version" --sequence "$running_sequence" --seed 1 >/dev/null ||
    die "fwimage could not make the running image"
  if [ ! -f "$fallback" ] || [ "$(stat -c %s "$fallback")" -ne $kPartitionSize ]; then
    # An erased partition, as flash reads after an erase.
    head -c $kPartitionSize /dev/zero | tr '\0' '\377' >"$fallback"
  fi
  printf 'console=ttyS0 root=/dev/mmcblk0p2 header=%s fallback=%s rootwait quiet\n' "$header" "$fallback" >"$dir/cmdline"
  local secret_file
  secret_file=$dir/secret/$(basename "$UPDATER_BUS_SECRET")
  if [ ! -s "$secret_file" ]; then
    (umask 077 && head -c 32 /dev/urandom | od -An -tx1 | tr -d ' \n' >"$secret_file" && echo >>"$secret_file")
  fi
  chmod 600 "$secret_file"
}

# A bind-mount target must exist. The updater's storage folder and secret are device paths that a host
# usually lacks: missing folders are created (empty) as mount points; nothing else of the host is changed.
prepare_mount_points() {
  [ -d "$UPDATER_STORAGE_DIR" ] || mkdir -p "$UPDATER_STORAGE_DIR" ||
    die "cannot create the mount point $UPDATER_STORAGE_DIR (run as root once, or create it)"
  if [ -f "$UPDATER_BUS_SECRET" ]; then
    secret_mount="file"
  else
    local parent
    parent=$(dirname "$UPDATER_BUS_SECRET")
    [ -d "$parent" ] || mkdir -p "$parent" || die "cannot create the mount point $parent"
    if [ -z "$(ls -A "$parent")" ]; then
      secret_mount=folder
    else
      : >"$UPDATER_BUS_SECRET" 2>/dev/null || die "cannot create the mount point $UPDATER_BUS_SECRET"
      chmod 600 "$UPDATER_BUS_SECRET"
      secret_mount="file"
    fi
  fi
}

# Runs inside the box's mount namespace; refuses to mount anything if that is the host's.
# shellcheck disable=SC2016 # the inner shells expand their own arguments
mount_box() {
  local host_mnt
  host_mnt=$(ns_inode $$ mnt)
  local secret_src=$dir/secret secret_dst
  secret_dst=$(dirname "$UPDATER_BUS_SECRET")
  if [ "$secret_mount" = file ]; then
    secret_src=$dir/secret/$(basename "$UPDATER_BUS_SECRET")
    secret_dst=$UPDATER_BUS_SECRET
  fi
  in_box bash -euc '
    [ "$(readlink /proc/self/ns/mnt)" != "$1" ] || { echo "devbox: not in the box mount namespace" >&2; exit 1; }
    mount --make-rprivate /
    mount --bind "$2" /proc/cmdline
    mount -t tmpfs -o mode=1777,size=64m,nosuid,nodev devbox-shm /dev/shm
    mount --bind "$3" "$4"
    mount --bind "$5" "$6"
    if [ -e /dev/log ]; then mount --bind /dev/null /dev/log; fi
  ' mount_box "$host_mnt" "$dir/cmdline" "$dir/storage" "$UPDATER_STORAGE_DIR" "$secret_src" "$secret_dst"
}

# The fallback partition's faults live only in the box's mount namespace: the updater sees them at the path
# that the command line names, the host's file stays as it was.
# shellcheck disable=SC2016 # the inner shells expand their own arguments
fault_fallback() { # readonly|full SIZE|restore
  local part=$dir/fallback.part small=$state/small
  case ${1:-} in
  readonly)
    in_box bash -euc 'mount --bind "$1" "$1" && mount -o remount,bind,ro "$1"' fallback "$part"
    ;;
  full)
    [[ ${2:-} =~ ^[0-9]+[kmKM]?$ ]] || die "fallback full wants a size such as 1m, not '${2:-}'"
    mkdir -p "$small"
    in_box bash -euc '
      mount -t tmpfs -o size="$3",mode=700 devbox-small "$2"
      truncate -s '"$kPartitionSize"' "$2/fallback.part"
      mount --bind "$2/fallback.part" "$1"
    ' fallback "$part" "$small" "$2"
    ;;
  restore)
    in_box bash -uc '
      while grep -q " $1 " /proc/self/mounts; do umount "$1" || exit 1; done
      if grep -q " $2 " /proc/self/mounts; then umount "$2"; fi
      exit 0
    ' fallback "$part" "$small"
    ;;
  *) usage ;;
  esac
}
