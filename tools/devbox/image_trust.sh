# shellcheck shell=bash
# shellcheck disable=SC2154,SC2034  # one script in parts: its variables are set and used across the parts
# devbox: the image key file and the rollback floor of the box (the updater's build-time paths
# UPDATER_IMAGE_KEYS and UPDATER_ROLLBACK_FLOOR), installed by bind mounts like the storage folder:
#   --image-key FILE        FILE (public keys, one per line, as `fwimage keygen` writes OUT.pub) is copied to
#                           DIR/image-keys and bound over the key path: the box accepts only signed or pinned
#                           images. Without it the box has no key file: one of the host is hidden by a
#                           tmpfs over its folder (the bus credential folder bound into it again).
#   --rollback-floor N      N is written to DIR/rollback-floor and bound over the floor path. Without it a
#                           floor file of the host is covered by the floor 0 (none).
#   --image-key-as-is PATH, --rollback-floor-as-is PATH
#                           the key (floor) path is PATH as it is, copied with cp -a into a tmpfs mounted
#                           over the path's folder: a link stays a link, a FIFO a FIFO, a directory a
#                           directory, owner and mode are kept (damaged and untrusted files); it takes the
#                           place of --image-key (--rollback-floor). The folder's other entries are hidden
#                           in the box, but for the bus credential folder, bound there again; the other
#                           trust file is installed there as usual when given, else it is absent.
# A missing mount point is created empty, inside the bus secret's folder of the box where it lies there.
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

# Runs after mount_box, inside the box's mount namespace.
# shellcheck disable=SC2016 # the inner shell expands its own arguments
install_image_trust() {
  local keys=$dir/image-keys floor=$dir/rollback-floor
  rm -f "$keys" "$floor"
  if [ -n "$image_key_file" ]; then
    (umask 077 && cp "$image_key_file" "$keys")
  fi
  # Without --rollback-floor the floor is 0 (none): an earlier box may have left an empty mount point there.
  (umask 077 && echo "${rollback_floor:-0}" >"$floor")
  # With --user the updater reads them as its group; nobody else may.
  if [ -n "$box_user" ]; then
    chgrp "$box_gid" "$floor" && chmod 0640 "$floor"
    if [ -n "$image_key_file" ]; then chgrp "$box_gid" "$keys" && chmod 0640 "$keys"; fi
  fi
  in_box bash -euc '
    bind() { # SRC DST
      [ -e "$2" ] || { mkdir -p "$(dirname "$2")" && : >"$2"; }
      mount --bind "$1" "$2"
    }
    # A tmpfs over the folder of a trust path (once), the bus credential folder bound into it again: what
    # the host has there is hidden in the box.
    cover() { # PATH CRED_SRC CRED
      local folder
      folder=$(dirname "$1")
      [ "$folder" != / ] || { echo "devbox: no trust file in /" >&2; exit 1; }
      if ! grep -q "^devbox-trust $folder " /proc/self/mounts; then
        mkdir -p "$folder" # a missing mount point is created empty, like the others
        mount -t tmpfs -o mode=0755,size=1m devbox-trust "$folder"
        case $3/ in "$folder"/*) mkdir -p "$3" && mount --bind "$2" "$3" ;; esac
      fi
    }
    # as-is entries: copied into the covered folder
    as_is() { # SRC DST CRED_SRC CRED
      cover "$2" "$3" "$4"
      cp -a -- "$1" "$2"
    }
    if [ -n "$7" ]; then as_is "$7" "$3" "$9" "${10}"; fi
    if [ -n "$8" ]; then as_is "$8" "$6" "$9" "${10}"; fi
    # keys: bound when given; without, a key file the box would share with the host is hidden, not covered
    # by an empty one (a key file that exists counts as installed, with no usable key when empty)
    if [ -z "$7" ]; then
      if [ -n "$1" ]; then
        bind "$2" "$3"
      elif [ -e "$3" ]; then
        cover "$3" "$9" "${10}"
      fi
    fi
    # the floor likewise: given, or over one the box would share
    if [ -z "$8" ] && { [ -n "$4" ] || [ -e "$6" ]; }; then bind "$5" "$6"; fi
  ' install_image_trust "$image_key_file" "$keys" "$UPDATER_IMAGE_KEYS" "$rollback_floor" "$floor" \
    "$UPDATER_ROLLBACK_FLOOR" "$image_key_as_is" "$rollback_floor_as_is" "$cred_src" "$UPDATER_BUS_CREDENTIAL_DIR"
}
