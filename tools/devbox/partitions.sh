# shellcheck shell=bash
# devbox: the box's files (the header and fallback partitions, the kernel command line, the root folder
# that the bus credentials are provisioned into), its mounts, and the faults of the fallback partition.
# Sourced by tools/devbox/devbox.

# The partition size is the size of a full-partition image as fwimage makes it (the running one).
partition_size() {
  stat -c %s "$dir/header.part"
}

make_files() {
  mkdir -p "$dir" "$state" "$dir/storage"
  make_credential_folder
  local fallback=$dir/fallback.part header=$dir/header.part
  if [ ${#fallback} -gt 120 ]; then
    die "box folder path too long: the updater reads partition paths of at most 127 characters ($fallback)"
  fi
  # Signed with --running-key at the floor's security version, so that it is bootable under the box's key.
  local signing=()
  [ -z "$running_key" ] || signing=(--sign "$running_key" --security-version "${rollback_floor:-0}")
  "$FWIMAGE_BIN" make "$header" --release-version "$running_version" --sequence "$running_sequence" --seed 1 \
    "${signing[@]}" >/dev/null || die "fwimage could not make the running image"
  local size
  size=$(partition_size)
  if [ ! -f "$fallback" ] || [ "$(stat -c %s "$fallback")" -ne "$size" ]; then
    # An erased partition, as flash reads after an erase.
    head -c "$size" /dev/zero | tr '\0' '\377' >"$fallback"
  fi
  printf 'console=ttyS0 root=/dev/mmcblk0p2 header=%s fallback=%s rootwait quiet\n' "$header" "$fallback" >"$dir/cmdline"
  # The device tools that `devbox exec` finds by name, as on a panel: updater-slots.
  mkdir -p "$state/bin"
  ln -sfn "${SLOTS_BIN:-/nonexistent}" "$state/bin/updater-slots"
  [ -z "$box_user" ] || make_box_user
}

# --user NAME: NAME and its group in copies of the host's /etc/passwd and /etc/group (bind-mounted over them
# in the box), the host's ids when the host has NAME, else the first system id free in both; the group also
# in DIR/root/etc/group, so that provisioning gives the account's credential to it. The files the updater
# needs become its group's: the partitions (the running one read-only) and, by share_storage, the storage
# folder and its records; the box folder becomes traversable.
make_box_user() {
  local entry id
  if entry=$(getent passwd "$box_user"); then
    box_uid=$(cut -d: -f3 <<<"$entry")
    box_gid=$(cut -d: -f4 <<<"$entry")
  else
    for ((id = 800; id < 1000; id++)); do
      getent passwd "$id" >/dev/null || getent group "$id" >/dev/null || break
    done
    [ "$id" -lt 1000 ] || die "--user: no free system id for $box_user"
    box_uid=$id box_gid=$id
  fi
  cp /etc/passwd "$state/passwd"
  cp /etc/group "$state/group"
  grep -q "^$box_user:" "$state/passwd" ||
    echo "$box_user:x:$box_uid:$box_gid:devbox user:/nonexistent:/usr/sbin/nologin" >>"$state/passwd"
  grep -q "^$box_user:" "$state/group" || echo "$box_user:x:$box_gid:" >>"$state/group"
  chmod 644 "$state/passwd" "$state/group"
  mkdir -p "$dir/root/etc"
  echo "$box_user:x:$box_gid:" >"$dir/root/etc/group"
  chmod o+x "$dir"
  chgrp "$box_gid" "$dir/header.part" "$dir/fallback.part"
  header_part=$dir/header.part fallback_part=$dir/fallback.part
  role_modes
}

# --user: the running partition is the group's to read (0640), the fallback the group's to write (0660), as
# the udev rule gives them on a panel.
role_modes() {
  chmod 0640 "$header_part"
  chmod 0660 "$fallback_part"
}

# Reads the partitions' roles from the box's command line into header_part and fallback_part.
read_roles() {
  local words word
  header_part= fallback_part=
  read -r -a words <"$dir/cmdline"
  for word in "${words[@]}"; do
    case $word in
    header=*) header_part=${word#header=} ;;
    fallback=*) fallback_part=${word#fallback=} ;;
    esac
  done
  [ -n "$header_part" ] && [ -n "$fallback_part" ] || die "$dir/cmdline does not name both partitions"
}

# Swaps header= and fallback= on the box's command line, every other word kept in its place. The file is
# written in place: the box's /proc/cmdline is a bind mount of this inode (a renamed new file would not be
# seen). Called with the updater stopped, so nothing reads it half-written.
swap_roles() {
  local words word out=()
  read -r -a words <"$dir/cmdline"
  for word in "${words[@]}"; do
    case $word in
    header=*) out+=("header=$fallback_part") ;;
    fallback=*) out+=("fallback=$header_part") ;;
    *) out+=("$word") ;;
    esac
  done
  printf '%s\n' "${out[*]}" >"$dir/cmdline"
  local was_header=$header_part
  header_part=$fallback_part fallback_part=$was_header
  # shellcheck source=/dev/null
  [ ! -r "$state/user" ] || . "$state/user"
  [ -z "$box_user" ] || role_modes
}

# The boot loader's choice between the two partitions, as a panel's loader makes it: the boot contract
# (fwimage boot-choice) with the box's image key file and rollback floor, read inside the box as the updater
# reads them, ties to the partition that booted last (the running one). Prints last-booted, other or neither.
boot_choice() {
  local trust_args=()
  if in_box test -e "$UPDATER_IMAGE_KEYS" -o -L "$UPDATER_IMAGE_KEYS"; then
    trust_args+=(--image-key "$UPDATER_IMAGE_KEYS")
    if in_box test -e "$UPDATER_ROLLBACK_FLOOR" -o -L "$UPDATER_ROLLBACK_FLOOR"; then
      trust_args+=(--rollback-floor "$UPDATER_ROLLBACK_FLOOR")
    fi
  fi
  in_box "$FWIMAGE_BIN" boot-choice "$header_part" "$fallback_part" "${trust_args[@]}" --ties last-booted
}

# --user: the storage folder and its records readable by the user's group (after --settings stored one).
share_storage() {
  chgrp -R "$box_gid" "$dir/storage"
  chmod -R g+rX "$dir/storage"
  chmod 0750 "$dir/storage"
}

# The box's device root for the bus set-up: `busctl provision DIR/root` (svc_broker_start) fills
# DIR/root/CRED, which the box sees at CRED (the build's credential folder). Provisioning takes the accounts
# from the root: DIR/root/etc/group names the --user group (none without it), DIR/root/etc/passwd the
# broker's user as this system has it.
make_credential_folder() {
  cred_src=$dir/root$UPDATER_BUS_CREDENTIAL_DIR
  mkdir -p "$cred_src"
  chmod 755 "$cred_src"
  [ -e "$dir/root/etc/group" ] || : >"$dir/root/etc/group"
  getent passwd mosquitto >"$dir/root/etc/passwd" || : >"$dir/root/etc/passwd"
}

# A bind-mount target must exist. The updater's storage and credential folders are device paths that a host
# usually lacks: missing folders are created (empty) as mount points; nothing else of the host is changed.
prepare_mount_points() {
  [ -d "$UPDATER_STORAGE_DIR" ] || mkdir -p "$UPDATER_STORAGE_DIR" ||
    die "cannot create the mount point $UPDATER_STORAGE_DIR (run as root once, or create it)"
  [ -d "$UPDATER_BUS_CREDENTIAL_DIR" ] || mkdir -p "$UPDATER_BUS_CREDENTIAL_DIR" ||
    die "cannot create the mount point $UPDATER_BUS_CREDENTIAL_DIR (run as root once, or create it)"
}

# Runs inside the box's mount namespace; refuses to mount anything if that is the host's.
# shellcheck disable=SC2016 # the inner shells expand their own arguments
mount_box() {
  local host_mnt
  host_mnt=$(ns_inode $$ mnt)
  in_box bash -euc '
    [ "$(readlink /proc/self/ns/mnt)" != "$1" ] || { echo "devbox: not in the box mount namespace" >&2; exit 1; }
    mount --make-rprivate /
    mount --bind "$2" /proc/cmdline
    mount -t tmpfs -o mode=1777,size=64m,nosuid,nodev devbox-shm /dev/shm
    : >/dev/shm/.devbox # tells devdata that this /dev/shm belongs to a box
    mount --bind "$3" "$4"
    mount --bind "$5" "$6"
    if [ -e /dev/log ]; then mount --bind /dev/null /dev/log; fi
    if [ -n "$7" ]; then mount --bind "$7/passwd" /etc/passwd && mount --bind "$7/group" /etc/group; fi
  ' mount_box "$host_mnt" "$dir/cmdline" "$dir/storage" "$UPDATER_STORAGE_DIR" "$cred_src" "$UPDATER_BUS_CREDENTIAL_DIR" \
    "${box_user:+$state}"
}

# The fallback partition's faults live only in the box's mount namespace: the updater sees them at the path
# that the command line names, the host's file stays as it was.
# shellcheck disable=SC2016 # the inner shells expand their own arguments
fault_fallback() { # readonly|full SIZE|restore
  read_roles
  local part=$fallback_part small=$state/small
  case ${1:-} in
  readonly)
    in_box bash -euc 'mount --bind "$1" "$1" && mount -o remount,bind,ro "$1"' fallback "$part"
    ;;
  full)
    [[ ${2:-} =~ ^[0-9]+[kmKM]?$ ]] || die "fallback full wants a size such as 1m, not '${2:-}'"
    mkdir -p "$small"
    in_box bash -euc '
      mount -t tmpfs -o size="$3",mode=700 devbox-small "$2"
      truncate -s '"$(partition_size)"' "$2/fallback.part"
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
  *) usage "fallback wants readonly, full SIZE or restore" ;;
  esac
}
