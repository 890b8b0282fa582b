#!/usr/bin/env bash
# Damaged and untrusted image trust files in a box (devbox --image-key-as-is / --rollback-floor-as-is), one
# start per case. Whatever the file, the updater comes on the bus, answers SIGTERM (exit status 0) and writes
# one "[E]" line that names the file and the cause (the floor, read at each verification: one each time);
# and
#  - a key file that is empty, all NUL, NUL-prefixed, a directory, a FIFO or a link to /dev/zero counts as
#    installed with no usable key: an unsigned image ends "Error: Bad firmware signature!", row 4's pinned
#    image still restarts;
#  - a key file that holds the right key but is owned by another user or writable by others is not trusted:
#    the image signed with that key is refused like an unsigned one;
#  - a floor file owned by another user or writable by others is not trusted: a signed image ends "Error:
#    Firmware version not allowed!", as with a floor file that does not hold a number.
# The updater's own bus credential of another owner, writable by others or a FIFO (put in place between
# `devbox updater DIR stop` and `start`, which provisions nothing) is not used: one "[E]" line names it and
# the cause, the updater stays off the bus and answers SIGTERM.
# A sound key file installed the same way (the right key, root's, mode 0644) is the control: the signed
# image updates, the unsigned one is refused, no "[E]" line names the file.
# Every case runs; the test fails at the end if one did.
# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh"
need_namespaces
new_box_dir
# shellcheck source=/dev/null  # the build's paths: UPDATER_IMAGE_KEYS, UPDATER_ROLLBACK_FLOOR, ...
. "$build/tools/devbox.conf"
# An updater deaf to SIGTERM is killed after this, and the case fails on its exit status.
export DEVBOX_STOP_TIMEOUT=20
entry=$box/entry
nobody=65534

"$fwimage" keygen "$box/key" >/dev/null || fail "fwimage keygen"
"$fwimage" make "$box/unsigned.img" --release-version 2.6.1 --seed 6 >/dev/null || fail "fwimage make"
"$fwimage" make "$box/signed.img" --release-version 2.6.0 --seed 5 --sign "$box/key" --security-version 9 >/dev/null ||
  fail "fwimage make --sign"
# Row 4's stand-in image, which the release table pins.
"$fwimage" make "$box/pinned.img" --release-version 2.3.4 --seed 4 --forge-crc 0x66C27450F20E3795 >/dev/null ||
  fail "fwimage make --forge-crc"

failed=0
bad() {
  echo "FAIL: $*"
  failed=$((failed + 1))
}
push() { # IMAGE: runs fwpush in the box; sets out, rc and last (the last status line)
  rc=0
  out=$("$devbox" exec "$box" -- "$fwpush" "$1" --timeout 20 2>&1) || rc=$?
  last=$(grep '^status: ' <<<"$out" | tail -n 1)
}
# expect NAME IMAGE RC STATUS: the push of IMAGE ends with fwpush exit RC and the status line STATUS.
expect() {
  push "$2"
  if [ $rc -ne "$3" ] || [ "$last" != "status: $4" ]; then
    bad "$1: $(basename "$2"): fwpush exit $rc, '${last:-no status}'; expected $3, 'status: $4'"
    return 1
  fi
}
plant_key() { # the right key, as a file of mode 0644
  cp "$box/key.pub" "$entry"
  chmod 0644 "$entry"
}
plant_floor() { # the floor 5, as a file of mode 0644
  echo 5 >"$entry"
  chmod 0644 "$entry"
}

# name | what | planted entry | cause (an extended regular expression, case blind; none: no "[E]" line)
cases=(
  "sound key file (control)|sound key|plant_key|"
  "empty key file|key|: >$entry|empty|no (public )?key"
  "all-NUL key file|key|head -c 96 /dev/zero >$entry|not a public key|NUL|damaged|binary"
  "NUL-prefixed key file|key|{ printf '\\0'; cat $box/key.pub; } >$entry|not a public key|NUL|damaged|binary"
  "key path a directory|key|mkdir $entry|directory|not a regular file"
  "key path a FIFO|key|mkfifo $entry|fifo|not a regular file"
  "key path a link to /dev/zero|key|ln -s /dev/zero $entry|link|not a regular file"
  "key file of another owner|untrusted key|plant_key && chown $nobody:$nobody $entry|owner|owned"
  "key file writable by others|untrusted key|plant_key && chmod 0646 $entry|writable|mode|permission"
  "floor file of another owner|untrusted floor|plant_floor && chown $nobody:$nobody $entry|owner|owned"
  "floor file writable by others|untrusted floor|plant_floor && chmod 0646 $entry|writable|mode|permission"
)
for c in "${cases[@]}"; do
  IFS='|' read -r name what plant cause <<<"$c"
  if [[ $plant == *chown* ]] && [ "$(id -u)" != 0 ]; then
    echo "skip $name: another owner needs root"
    continue
  fi
  rm -rf "$entry"
  eval "$plant" || fail "$name: cannot plant the file"
  path=$UPDATER_IMAGE_KEYS
  trust=(--image-key-as-is "$entry")
  if [ "$what" = "untrusted floor" ]; then
    path=$UPDATER_ROLLBACK_FLOOR
    trust=(--image-key "$box/key.pub" --rollback-floor-as-is "$entry")
  fi
  "$devbox" start "$box" --running-version 2.5.17 --running-sequence 41 "${trust[@]}" >/dev/null ||
    fail "$name: devbox start"
  ok=1
  if ! wait_log "[I] OnConnect" 30; then
    bad "$name: the updater did not come on the bus within 30 s: $(tail -n 3 "$box/updater.log")"
    ok=0
  else
    expect "$name" "$box/unsigned.img" 1 "Error: Bad firmware signature!" || ok=0
    case $what in
    "sound key") expect "$name" "$box/signed.img" 0 "Success" || ok=0 ;;
    key) expect "$name" "$box/pinned.img" 4 "Restart" || ok=0 ;;
    "untrusted key") expect "$name" "$box/signed.img" 1 "Error: Bad firmware signature!" || ok=0 ;;
    "untrusted floor") expect "$name" "$box/signed.img" 1 "Error: Firmware version not allowed!" || ok=0 ;;
    esac
    lines=$(grep -F "[E]" "$box/updater.log" | grep -F -- "$path")
    if [ -z "$cause" ]; then
      [ -z "$lines" ] || { bad "$name: [E] lines: $lines" && ok=0; }
    elif [ "$(grep -c . <<<"$lines")" != 1 ] && [[ $what != *floor ]]; then
      bad "$name: wanted one [E] line naming $path and the cause ($cause), got: ${lines:-none}"
      ok=0
    elif [ -z "$lines" ] || grep -viqE -- "$cause" <<<"$lines"; then
      bad "$name: wanted [E] lines naming $path and the cause ($cause), got: ${lines:-none}"
      ok=0
    fi
  fi
  stop_out=$("$devbox" stop "$box" 2>&1)
  if ! grep -qx "updater exit status: 0" <<<"$stop_out"; then
    bad "$name: SIGTERM: $(grep -v '^devbox: box' <<<"$stop_out" | tr '\n' ' ')"
    ok=0
  fi
  [ $ok = 0 ] || echo "ok   $name"
done

echo "--- the bus credential"
"$devbox" start "$box" >/dev/null || fail "devbox start"
wait_log "[I] OnConnect" 30 || fail "the updater did not connect: $(cat "$box/updater.log")"
credential=$UPDATER_BUS_CREDENTIAL_DIR/Updater    # as the updater sees it
planted=$box/root$UPDATER_BUS_CREDENTIAL_DIR/Updater # the box's file behind it
cp -a "$planted" "$box/credential.sound"
stop_out=$("$devbox" updater "$box" stop 2>&1) || fail "devbox updater stop: $stop_out"
cases=(
  "credential of another owner|chown $nobody:$nobody $planted|owner|owned"
  "credential writable by others|chmod o+w $planted|writable|mode|permission"
  "credential a FIFO|rm $planted && mkfifo -m 0400 $planted|fifo|not a regular file"
)
for c in "${cases[@]}"; do
  IFS='|' read -r name plant cause <<<"$c"
  if [[ $plant == *chown* ]] && [ "$(id -u)" != 0 ]; then
    echo "skip $name: another owner needs root"
    continue
  fi
  rm -f "$planted" && cp -a "$box/credential.sound" "$planted" && eval "$plant" || fail "$name: cannot plant"
  "$devbox" updater "$box" start >/dev/null || fail "$name: devbox updater start"
  ok=1
  lines=
  for ((i = 0; i < 300; i++)); do
    lines=$(grep -F "[E]" "$box/updater.log" | grep -F -- "$credential") && break
    sleep 0.1
  done
  if [ "$(grep -c . <<<"$lines")" != 1 ] || ! grep -qiE -- "$cause" <<<"$lines"; then
    bad "$name: wanted one [E] line naming $credential and the cause ($cause) within 30 s, got: ${lines:-none}"
    ok=0
  fi
  if grep -qF "[I] OnConnect" "$box/updater.log"; then
    bad "$name: the updater logged in with it"
    ok=0
  fi
  stop_out=$("$devbox" updater "$box" stop 2>&1)
  if ! grep -qx "updater exit status: 0" <<<"$stop_out"; then
    bad "$name: SIGTERM: $(tr '\n' ' ' <<<"$stop_out")"
    ok=0
  fi
  [ $ok = 0 ] || echo "ok   $name"
done
rm -f "$planted" && cp -a "$box/credential.sound" "$planted"
"$devbox" stop "$box" >/dev/null
[ $failed -eq 0 ] || fail "$failed problem(s) found"
echo "PASS"
