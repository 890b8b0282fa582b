#!/usr/bin/env bash
# The bus accounts: provisioning (owners and modes, a second run changes nothing, check finds what is
# wrong), and, in a box provisioned from nothing with the real updater and broker: no session takeover by
# another account, the access matrix of the updater's topics, and a flood that the broker's limits bound,
# each followed by an update that ends "Success".
. "$(dirname "$0")/lib.sh"
need_namespaces
busctl=$build/tools/busctl
cred_dir=$(grep -o "^UPDATER_BUS_CREDENTIAL_DIR=.*" "$build/tools/devbox.conf" | cut -d"'" -f2)
new_box_dir

# Every file under $1 with its content hash, owner, mode and mtime.
snapshot() { find "$1" -type f -printf '%P %U:%G %m %T@\n' | sort && find "$1" -type f -exec sha256sum {} + | sort; }

if [ "$(id -u)" -eq 0 ]; then
  echo "--- provisioning: owners, modes, idempotence, check"
  root=$box/image
  mkdir -p "$root/etc"
  chmod 755 "$box" "$root" # the account users pass through to the credential folder
  printf 'root:x:0:\nupdater:x:4101:\nmedia:x:4102:\n' >"$root/etc/group"
  # The broker's user, as the image's own system users would name it.
  getent passwd mosquitto >"$root/etc/passwd" || fail "no mosquitto user on this system"
  out=$("$busctl" provision "$root" 2>&1) || fail "provision: $out"
  c=$root$cred_dir
  [ "$(stat -c '%U:%g %a' "$c/Updater")" = "root:4101 440" ] || fail "Updater: $(stat -c '%U:%g %a' "$c/Updater")"
  [ "$(stat -c '%U:%g %a' "$c/Media")" = "root:4102 440" ] || fail "Media: $(stat -c '%U:%g %a' "$c/Media")"
  [ "$(stat -c '%U:%g %a' "$c/PanelApi")" = "root:0 400" ] || fail "PanelApi: $(stat -c '%U:%g %a' "$c/PanelApi")"
  # The Media process's user reads its own credential and no other.
  as_media=(setpriv --reuid=4102 --regid=4102 --clear-groups)
  "${as_media[@]}" cat "$c/Media" >/dev/null || fail "Media's user cannot read its credential"
  for a in Updater PanelApi; do
    "${as_media[@]}" cat "$c/$a" >/dev/null 2>&1 && fail "Media's user reads the credential of $a"
  done
  [ "$(sort -u "$c"/[A-Z]* | wc -l)" = 13 ] || fail "the 13 credentials are not all different"
  awk 'length($0) != 43 { exit 1 }' "$c"/[A-Z]* || fail "a credential is not 43 characters (256 bits)"
  while read -r cred; do
    grep -qF -- "$cred" "$c/broker/passwd" && fail "a credential is in the password file"
  done < <(cat "$c"/[A-Z]*)
  before=$(snapshot "$root")
  sleep 1.1 # a rewrite would show in the mtimes
  out=$("$busctl" provision "$root" 2>&1) || fail "second provision: $out"
  [ "$out" = "nothing to change" ] || fail "the second run changed: $out"
  [ "$(snapshot "$root")" = "$before" ] || fail "the second run changed files"
  "$busctl" check "$root" >/dev/null || fail "check finds problems after provision: $("$busctl" check "$root")"

  chmod 444 "$c/Media"
  rm "$c/PanelApi"
  media=$(cat "$c/Media")
  rc=0
  out=$("$busctl" check "$root") || rc=$?
  [ $rc -eq 1 ] || fail "check exit $rc for a bad mode and a missing file"
  grep -qx "$c/Media: mode 0444, wants 0440" <<<"$out" || fail "check misses Media's mode: $out"
  grep -qx "$c/PanelApi: missing" <<<"$out" || fail "check misses PanelApi: $out"
  out=$("$busctl" provision "$root") || fail "provision after damage: $out"
  grep -qx "created $c/PanelApi" <<<"$out" && grep -qx "replaced $c/Media: mode 0444, wants 0440" <<<"$out" &&
    grep -qx "wrote $c/broker/passwd" <<<"$out" || fail "provision after damage: $out"
  # Readable by everyone, it may be known: a new one.
  [ "$(cat "$c/Media")" != "$media" ] || fail "a credential others could read was kept"
  "$busctl" check "$root" >/dev/null || fail "check after the repair: $("$busctl" check "$root")"

  # DAMAGE | what check reports | what provision says; then check is clean and provision has nothing to do.
  malformed="malformed (one line of 43 characters of base64url, 256 bits)"
  p=${c%/*} # the package's folder above the credentials
  damages=(
    "chmod 777 $c|$c: mode 0777, wants 0755|set owner and mode of $c"
    "chmod 700 $c|$c: mode 0700, wants 0755|set owner and mode of $c"
    "chmod 775 $c/broker|$c/broker: mode 0775, wants 0755|set owner and mode of $c/broker"
    "chown nobody $p && chmod 777 $p|$p: mode 0777, writable by group or others|set owner and mode of $p"
    "setfacl -d -m u:nobody:r $c && rm $c/Updater|$c: an extended ACL (system.posix_acl_default)|removed the extended ACLs of $c"
    "setfacl -m u:nobody:r $c/Updater|$c/Updater: an extended ACL (system.posix_acl_access)|replaced $c/Updater: an extended ACL (system.posix_acl_access)"
    "rm $c/Updater && mkfifo $c/Updater && echo junk >$c/PanelApp|$c/Updater: not a regular file|replaced $c/Updater: not a regular file"
    "rm $c/PanelApp && ln -s Media $c/PanelApp|$c/PanelApp: a symbolic link|replaced $c/PanelApp: a symbolic link"
    "chown 4101 $c/broker|$c/broker: owned by 4101, wants 0|set owner and mode of $c/broker"
    "chmod 666 $c/broker/mosquitto.conf|$c/broker/mosquitto.conf: mode 0666, wants 0644|wrote $c/broker/mosquitto.conf"
    "chown 4101:4101 $c/broker/mosquitto.conf|$c/broker/mosquitto.conf: owned by 4101:4101, wants 0:0|wrote $c/broker/mosquitto.conf"
    "echo short >$c/Updater|$c/Updater: $malformed|replaced malformed $c/Updater"
    ": >$c/Updater|$c/Updater: $malformed|replaced malformed $c/Updater"
    "standard_base64 $c/Media|$c/Media: $malformed|replaced malformed $c/Media"
  )
  standard_base64() { local t; t=$(cut -c2- "$1") && printf '+%s\n' "$t" >"$1"; } # its first character '+'
  for d in "${damages[@]}"; do
    IFS='|' read -r damage reported repaired <<<"$d"
    eval "$damage"
    out=$("$busctl" check "$root") && fail "$damage: check is clean"
    grep -qxF "$reported" <<<"$out" || fail "$damage: check says [$out]"
    out=$("$busctl" provision "$root") || fail "$damage: provision: $out"
    grep -qxF "$repaired" <<<"$out" || fail "$damage: provision says [$out]"
    out=$("$busctl" check "$root") || fail "$damage: check after the repair: $out"
    [ "$("$busctl" provision "$root")" = "nothing to change" ] || fail "$damage: a clean check, yet provision changes"
  done
  awk 'length($0) != 43 { exit 1 }' "$c"/[A-Z]* || fail "a replaced credential is not 43 characters"
  getfacl -cps "$c" "$c"/* | grep -q . && fail "extended ACLs left: $(getfacl -cps "$c" "$c"/*)"

  # Accounts that cannot be read are not guessed: provision says why and writes nothing.
  rm "$c/Updater"
  mv "$root/etc/group" "$box/group"
  ln -s "$box/group" "$root/etc/group"
  before=$(snapshot "$root")
  out=$("$busctl" provision "$root" 2>&1) && fail "provision with a linked group file: $out"
  grep -qF "$root/etc/group: a symbolic link" <<<"$out" || fail "provision with a linked group file says [$out]"
  [ "$(snapshot "$root")" = "$before" ] || fail "provision with a linked group file changed files"
  rm "$root/etc/group"
  mv "$box/group" "$root/etc/group"
  out=$("$busctl" provision "$root") || fail "provision: $out"
fi

echo "--- a box provisioned from nothing"
"$devbox" start "$box" >/dev/null || fail "devbox start"
wait_log "[I] OnConnect" 30 || fail "the updater did not connect: $(cat "$box/updater.log")"
in_box() { "$devbox" exec "$box" -- "$@"; }
in_box "$busctl" check "$box/root" || fail "the box's set-up does not check"
push() { # IMAGE: runs fwpush in the box; fails unless it ends "Success"; sets took (seconds)
  local start out
  start=$(date +%s.%N)
  out=$(in_box "$fwpush" "$1" --timeout 20 2>&1) || fail "fwpush: $out"
  grep -qx "status: Success" <<<"$out" || fail "no Success: $out"
  took=$(echo "$(date +%s.%N) - $start" | bc)
}
"$fwimage" make "$box/new.img" --release-version 2.6.0 --sequence 7 --seed 5 >/dev/null || fail "fwimage make"
push "$box/new.img"
echo "update: $took s"

echo "--- no session takeover"
# The broker ends a session whose client id a new login takes, whatever its user: the updater's id is 32
# random hex digits, known only to it; the broker does not log it. Another account can only guess.
updater_pid=$(cat "$box/.box/updater.pid")
# PID...: the updater client ids in the writable memory of the processes.
memory_ids() {
  local pid range perms rest start end
  for pid in "$@"; do
    while read -r range perms rest; do
      [[ $perms == rw* ]] || continue
      start=$((16#${range%-*})) end=$((16#${range#*-}))
      dd if="/proc/$pid/mem" bs=4096 skip=$((start / 4096)) count=$(((end - start) / 4096)) 2>/dev/null
    done <"/proc/$pid/maps"
  done | grep -aoE "Updater-[0-9a-f]{32}" | sort -u
}
read -ra children < <(cat /proc/"$updater_pid"/task/*/children)
case ${UPDATER_BUILD_TYPE:-} in
# A sanitizer reserves terabytes of writable shadow memory: its updater's memory is not searched.
Asan | Tsan) ids= ;;
*)
  ids=$(memory_ids "$updater_pid" "${children[@]}")
  [ -n "$ids" ] || fail "no random client id in the updater's memory"
  ;;
esac
[ "$(stat -c %a "$box/broker.log")" = 600 ] || fail "broker.log is mode $(stat -c %a "$box/broker.log")"
readable=
if [ "$(id -u)" -eq 0 ]; then
  readable=$(setpriv --reuid=65534 --regid=65534 --clear-groups grep -rhoaE "Updater-[0-9a-f]{32}" "$box" 2>/dev/null | sort -u)
fi
while read -r id; do
  [ -n "$id" ] || continue
  grep -qF "$id" "$box/broker.log" && fail "broker.log names the updater's client id"
  grep -qxF "$id" <<<"$readable" && fail "a file of the box that others read names the updater's client id"
done <<<"$ids"
# Another account's process picks any client id it likes: mosquitto's own client logs in as Media under
# each guess (its login in an options file, out of argv) and stays a second.
media_login=$box/media-login
mkdir -m 700 "$media_login"
printf -- '-u Media\n-P %s\n' "$(cat "$box/root$cred_dir/Media")" >"$media_login/mosquitto_sub"
for try in Updater "Updater-$updater_pid-1" "Updater-$updater_pid-2" "Updater-$updater_pid-3" "Updater-1-1" $readable; do
  rc=0
  in_box env XDG_CONFIG_HOME="$media_login" mosquitto_sub -h localhost -p 1883 -i "$try" -t updater/camera/status \
    -W 1 >/dev/null 2>&1 || rc=$?
  [ $rc -eq 27 ] || fail "Media's login as '$try' did not stay for its second: exit $rc" # 27: timed out
done
rm -r "$media_login"
# A session taken over shows at once as a reconnection scheduled, and later as a second OnConnect.
! grep -q "Reconnect to mqtt" "$box/updater.log" && [ "$(grep -c "OnConnect" "$box/updater.log")" = 1 ] ||
  fail "the updater was disconnected: $(cat "$box/updater.log")"
push "$box/new.img"

echo "--- access matrix of the updater's topics"
topics=(updater/camera/chunk/put updater/camera/chunk/response updater/camera/status settings/syslog/get
  migration/downgrade/versions)
accounts=$("$busctl" accounts | awk 'NR == 1 || prev == "" { print } { prev = $0 }')
# Who may write and read each topic, by the account table.
declare -A writers=(
  [updater/camera/chunk/put]="PanelApi Updater" [updater/camera/chunk/response]="Updater"
  [updater/camera/status]="Updater" [settings/syslog/get]="PanelApi SystemConfigurator"
  [migration/downgrade/versions]="Updater")
declare -A readers=(
  [updater/camera/chunk/put]="Updater" [updater/camera/chunk/response]="PanelApi Updater"
  [updater/camera/status]="PanelApi Updater" [settings/syslog/get]="PanelApi PanelApp SystemConfigurator Updater"
  [migration/downgrade/versions]="PanelApp SipAgent SystemConfigurator")
mkdir -p "$box/matrix"
for a in $accounts; do
  in_box "$busctl" sub --as "$a" --timeout 60 "${topics[@]}" >"$box/matrix/$a.out" 2>"$box/matrix/$a.err" &
done
for a in $accounts; do
  for ((i = 0; i < 100; i++)); do grep -q subscribed "$box/matrix/$a.err" && break; sleep 0.1; done
  grep -q subscribed "$box/matrix/$a.err" || fail "$a did not subscribe: $(cat "$box/matrix/$a.err")"
done
for a in $accounts; do
  for t in "${topics[@]}"; do in_box "$busctl" pub --as "$a" "$t" --text "<$a@$t>" || fail "pub as $a"; done
done
sleep 1
for a in $accounts; do
  got=$(grep -o '<[A-Za-z]*@[a-z/]*>' "$box/matrix/$a.out" | sort | tr '\n' ' ')
  want=$(for t in "${topics[@]}"; do
    [[ " ${readers[$t]} " == *" $a "* ]] || continue
    for w in ${writers[$t]}; do echo "<$w@$t>"; done
  done | sort | tr '\n' ' ')
  [ "$got" = "$want" ] || fail "$a read [$got], the table says [$want]"
done
mapfile -t subs < <(jobs -p)
kill "${subs[@]}" 2>/dev/null
wait 2>/dev/null

echo "--- a flood on the chunk topic, a stalled reader"
broker_pid=$(cat "$box/.box/broker.pid")
in_box "$busctl" sub --as Updater updater/camera/chunk/put >/dev/null 2>"$box/stalled.err" &
stalled=$!
for ((i = 0; i < 100; i++)); do grep -q subscribed "$box/stalled.err" && break; sleep 0.1; done
kill -STOP $stalled
rss_before=$(awk '/^VmRSS:/ { print $2 }' "/proc/$broker_pid/status")
sent=$(in_box "$busctl" flood --as PanelApi updater/camera/chunk/put 65544 5) || fail "flood"
hwm=$(awk '/^VmHWM:/ { print $2 }' "/proc/$broker_pid/status")
kill -CONT $stalled && kill $stalled
echo "broker: $rss_before KiB before, peak $hwm KiB under $sent messages of 64 KiB"
# Unbounded, the broker holds tens of MiB for the stalled reader; its limits keep it to a few.
[ $((hwm - rss_before)) -lt 16384 ] || fail "the broker grew by $((hwm - rss_before)) KiB under the flood"
case ${UPDATER_BUILD_TYPE:-} in
Asan | Tsan)
  # Tens of thousands of error statuses take minutes to leave a sanitizer build's client.
  echo "(the update after the flood is not pushed in the ${UPDATER_BUILD_TYPE} build)"
  ;;
*)
  # The updater answers each flooded chunk with an error status, and its client sends those out at most twenty
  # unacknowledged at a time, long after the last chunk was handled (minutes in a sanitizer build). A probe's
  # answer comes behind all of them: the update starts once it has arrived.
  in_box "$busctl" sub --as PanelApi updater/camera/status >"$box/drain.out" 2>"$box/drain.err" &
  drain=$!
  for ((i = 0; i < 100; i++)); do grep -q subscribed "$box/drain.err" && break; sleep 0.1; done
  # The flood's chunks are answered "Bad chunk size!"; the probe, a whole chunk with a block index far out of
  # range, is answered "Out of range!".
  {
    printf '\xff\xff\xff\xff\x00\x00\x01\x00'
    head -c 65536 /dev/zero
  } >"$box/probe.chunk"
  in_box "$busctl" pub --as PanelApi updater/camera/chunk/put --file "$box/probe.chunk" >/dev/null || fail "probe"
  for ((i = 0; i < 500; i++)); do grep -q "Out of range" "$box/drain.out" && break; sleep 0.5; done
  kill $drain 2>/dev/null
  wait $drain 2>/dev/null
  grep -q "Out of range" "$box/drain.out" || fail "the probe's answer did not come within 250 s"
  push "$box/new.img"
  echo "update after the flood: $took s"
  ;;
esac
"$devbox" stop "$box" >/dev/null || fail "the updater did not end cleanly"
echo PASS
