# shellcheck shell=bash
# devbox: the image key file and the rollback floor of the box (the updater's build-time paths
# UPDATER_IMAGE_KEYS and UPDATER_ROLLBACK_FLOOR), installed by bind mounts like the storage folder:
#   --image-key FILE        FILE (public keys, one per line, as `fwimage keygen` writes OUT.pub) is copied to
#                           DIR/image-keys and bound over the key path: the box accepts only signed or pinned
#                           images. Without it the box has no key: a key file of the host is covered by an
#                           empty one.
#   --rollback-floor N      N is written to DIR/rollback-floor and bound over the floor path. Without it a
#                           floor file of the host is covered by the floor 0 (none).
# A missing mount point is created empty, inside the bus secret's folder of the box where it lies there.
# Sourced by tools/devbox/devbox.

image_key_file=
rollback_floor=

# Returns the number of words consumed (0: not an option of ours).
parse_image_trust_option() {
  case $1 in
  --image-key)
    { [ $# -ge 2 ] && [ -r "$2" ]; } || die "--image-key needs a readable public key file"
    image_key_file=$(realpath -- "$2")
    return 2
    ;;
  --rollback-floor)
    { [ $# -ge 2 ] && [[ $2 =~ ^[0-9]+$ ]]; } || die "--rollback-floor needs a number"
    rollback_floor=$2
    return 2
    ;;
  esac
  return 0
}

# Runs after mount_box, inside the box's mount namespace.
# shellcheck disable=SC2016 # the inner shell expands its own arguments
install_image_trust() {
  local keys=$dir/image-keys floor=$dir/rollback-floor
  rm -f "$keys" "$floor"
  if [ -n "$image_key_file" ]; then
    (umask 077 && cp "$image_key_file" "$keys")
  else
    (umask 077 && : >"$keys")
  fi
  # Without --rollback-floor the floor is 0 (none): an earlier box may have left an empty mount point there.
  (umask 077 && echo "${rollback_floor:-0}" >"$floor")
  # With --user the updater reads them as its group; nobody else may.
  if [ -n "$box_user" ]; then
    chgrp "$box_gid" "$keys" "$floor" && chmod 0640 "$keys" "$floor"
  fi
  in_box bash -euc '
    bind() { # SRC DST
      [ -e "$2" ] || { mkdir -p "$(dirname "$2")" && : >"$2"; }
      mount --bind "$1" "$2"
    }
    # keys: bound when given, and over a key file the box would otherwise share with the host
    if [ -n "$1" ] || [ -e "$3" ]; then bind "$2" "$3"; fi
    # the floor likewise: given, or over one the box would share
    if [ -n "$4" ] || [ -e "$6" ]; then bind "$5" "$6"; fi
  ' install_image_trust "$image_key_file" "$keys" "$UPDATER_IMAGE_KEYS" "$rollback_floor" "$floor" \
    "$UPDATER_ROLLBACK_FLOOR"
}
