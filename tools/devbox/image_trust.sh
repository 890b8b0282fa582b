# shellcheck shell=bash
# devbox: the image key file and the rollback floor of the box (the updater's build-time paths
# UPDATER_IMAGE_KEYS and UPDATER_ROLLBACK_FLOOR). Their folder is covered in the box by a folder of the
# box's own, DIR/.box/trust + the folder's path, so no file of the host shows through and none is created on
# the host (the bus credential folder, where it lies in that folder, is bound into it again; any other entry
# there is refused). DIR/image-keys and DIR/rollback-floor link to the files in it:
#   --image-key FILE        FILE (public keys, one per line, as `fwimage keygen` writes OUT.pub) is copied to
#                           the key path: the box accepts only signed or pinned images. Without it the box has
#                           no key: the key path is absent.
#   --rollback-floor N      N is written to the floor path. Without it the floor is 0 (none).
#   --image-key-as-is PATH, --rollback-floor-as-is PATH
#                           the key (floor) path is PATH as it is, copied with cp -a: a link stays a link, a
#                           FIFO a FIFO, a directory a directory, owner and mode are kept (damaged and
#                           untrusted files); it takes the place of --image-key (--rollback-floor).
# Sourced by tools/devbox/devbox.

image_key_file=
rollback_floor=
image_key_as_is=
rollback_floor_as_is=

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
  --image-key-as-is | --rollback-floor-as-is)
    { [ $# -ge 2 ] && { [ -e "$2" ] || [ -L "$2" ]; }; } || die "$1 needs an existing path (a link is taken as a link)"
    if [ "$1" = --image-key-as-is ]; then image_key_as_is=$(realpath -s -- "$2"); else rollback_floor_as_is=$(realpath -s -- "$2"); fi
    return 2
    ;;
  esac
  return 0
}

# Runs after mount_box, inside the box's mount namespace. The folder of each trust path is covered in the
# box by a folder of the box's own (DIR/.box/trust + the path), so that no file of the host shows through
# and none is created there: without --image-key the key path is absent (a key file that is present, even
# an empty one, installs signing). The trust files are plain files in it, so a tool in the box can replace
# one by renaming a new file over it (updater-slots commit); DIR/image-keys and DIR/rollback-floor are links
# to them, for a test to read or edit live. The bus credential folder, where it lies in such a folder, is
# bound into it again.
# shellcheck disable=SC2016 # the inner shell expands its own arguments
install_image_trust() {
  local trust=$state/trust keys floor
  rm -rf "$trust" "$dir/image-keys" "$dir/rollback-floor"
  keys=$trust$UPDATER_IMAGE_KEYS floor=$trust$UPDATER_ROLLBACK_FLOOR
  (umask 022 && mkdir -p "$(dirname "$keys")" "$(dirname "$floor")")
  chmod 0755 "$(dirname "$keys")" "$(dirname "$floor")"
  if [ -n "$image_key_as_is" ]; then
    cp -a -- "$image_key_as_is" "$keys"
  elif [ -n "$image_key_file" ]; then
    (umask 077 && cp "$image_key_file" "$keys")
  fi
  # Without --rollback-floor the floor is 0 (none).
  if [ -n "$rollback_floor_as_is" ]; then
    cp -a -- "$rollback_floor_as_is" "$floor"
  else
    (umask 077 && echo "${rollback_floor:-0}" >"$floor")
  fi
  # With --user the updater reads the files made here as its group; nobody else may.
  if [ -n "$box_user" ]; then
    if [ -z "$image_key_as_is" ] && [ -e "$keys" ]; then chgrp "$box_gid" "$keys" && chmod 0640 "$keys"; fi
    if [ -z "$rollback_floor_as_is" ]; then chgrp "$box_gid" "$floor" && chmod 0640 "$floor"; fi
  fi
  if [ -e "$keys" ] || [ -L "$keys" ]; then ln -s "$keys" "$dir/image-keys"; fi
  ln -s "$floor" "$dir/rollback-floor"
  in_box bash -euc '
    covered=" "
    cover() { # FOLDER KEYS FLOOR CRED_SRC CRED TRUST: once, and only over the trust files and the credential folder
      local entry
      case $covered in *" $1 "*) return 0 ;; esac
      mkdir -p "$1"
      for entry in "$1"/* "$1"/.[!.]*; do
        [ -e "$entry" ] || [ -L "$entry" ] || continue
        [ "$entry" != "$2" ] && [ "$entry" != "$3" ] || continue
        case $5/ in "$entry"/*) continue ;; esac
        echo "devbox: $1 holds $entry: the trust files need a folder of their own to be hidden" >&2
        exit 1
      done
      mount --bind "$6$1" "$1"
      covered="$covered$1 "
      case $5/ in "$1"/*) mkdir -p "$5" && mount --bind "$4" "$5" ;; esac
    }
    cover "$(dirname "$1")" "$1" "$2" "$3" "$4" "$5"
    cover "$(dirname "$2")" "$1" "$2" "$3" "$4" "$5"
  ' install_image_trust "$UPDATER_IMAGE_KEYS" "$UPDATER_ROLLBACK_FLOOR" "$cred_src" "$UPDATER_BUS_CREDENTIAL_DIR" \
    "$trust"
}
