#!/usr/bin/env bash
# The command-line conventions of every host tool (--help, --version, usage errors, --opt=value), and the
# argument and input errors of the tools: clear messages and the documented exit statuses.
. "$(dirname "$0")/lib.sh"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$fwimage" make "$tmp/ok.img" >/dev/null || fail "fwimage make"
head -c 100 /dev/zero >"$tmp/short"
head -c $((14876672 - 115)) /dev/zero >"$tmp/big-payload"
head -c $((14876672 + 1)) /dev/zero >"$tmp/big.img"

# expected-status | message part | command...
cases=(
  "2|wants MAJOR.MINOR.PATCH|$fwimage make $tmp/x --release-version 2.6"
  "2|wants MAJOR.MINOR.PATCH|$fwimage make $tmp/x --release-version 2.6.x"
  "2|unknown data-version name 'setting'|$fwimage make $tmp/x --data-version setting=1"
  "2|wants a 32-bit number|$fwimage make $tmp/x --data-version route=0x100000000"
  "2|wants a 32-bit number|$fwimage make $tmp/x --sequence -1"
  "2|needs a value|$fwimage make $tmp/x --seed"
  "2|unknown option|$fwimage make $tmp/x --size 5"
  "2|does not fit the partition|$fwimage make $tmp/x --payload $tmp/big-payload"
  "2|cannot open|$fwimage make $tmp/x --payload $tmp/none"
  "2|less than a 116-byte header|$fwimage info $tmp/short"
  "2|no command given|$fwimage"
  "2|no image given|$fwpush"
  "2|wants seconds|$fwpush $tmp/ok.img --timeout 0"
  "2|wants a count|$fwpush $tmp/ok.img --retries -2"
  "2|unknown option|$fwpush $tmp/ok.img --speed 3"
  "2|cannot open|$fwpush $tmp/none.img"
  "2|more than the partition|$fwpush $tmp/big.img"
  "2|no local account named 'Nobody'|$fwpush $tmp/ok.img --as Nobody"
  "2|holds 100 bytes, less than the partition's 14876672|$fwpush $tmp/short"
  "2|unknown command 'list'|$build/tools/updater-slots list"
  "2|no command given|$build/tools/updater-slots"
  "2|option '--json' is for status only|$build/tools/updater-slots withdraw --json"
  "2|--ties wants last-booted or other|$build/tools/updater-slots status --ties first"
)
for c in "${cases[@]}"; do
  IFS='|' read -r want msg cmd <<<"$c"
  rc=0
  # shellcheck disable=SC2086
  err=$($cmd 2>&1 >/dev/null) || rc=$?
  [ "$rc" = "$want" ] || fail "'$cmd': exit $rc, expected $want ($err)"
  grep -qF -- "$msg" <<<"$err" || fail "'$cmd': message lacks '$msg': $err"
done

# Wrong usage, one class of mistake a row: exit 2 and one line on standard error ending in the pointer at
# --help. message part | command...
cases=(
  "options go after the command word|$fwimage --sequence 3 make $tmp/q.img"
  "option '--running-version' needs a value|$devbox start $tmp/box --running-version"
  "no such account: Nobody|$build/tools/busctl pub --as Nobody --text x t"
  "no local account named 'Nobody'|$fwpush $tmp/ok.img --as Nobody"
  "unexpected word 'extra'|$devbox status $tmp/box extra"
  "unexpected word 'extra'|$devbox reboot $tmp/box extra"
  "option '-q' takes no value|$fwpush -q=1 $tmp/ok.img"
  "--mac must look like|env -u DEVDATA_SHM_DIR $build/tools/devdata device --identity x --mac zz --serial SIM0000000000009"
)
for c in "${cases[@]}"; do
  IFS='|' read -r msg cmd <<<"$c"
  rc=0
  # shellcheck disable=SC2086
  err=$($cmd 2>&1 >/dev/null) || rc=$?
  name=${err%%:*}
  [ "$rc" = 2 ] || fail "'$cmd': exit $rc, expected 2 ($err)"
  [ "$(wc -l <<<"$err")" -eq 1 ] && grep -qF -- "$msg" <<<"$err" && grep -q "(try '$name --help')$" <<<"$err" ||
    fail "'$cmd': not one line with '$msg' ending in the pointer at --help: $err"
done

"$fwimage" info "$tmp/ok.img" >/dev/null || fail "a fresh image does not verify"
printf '\x01' | dd of="$tmp/ok.img" bs=1 seek=44 conv=notrunc status=none
"$fwimage" info "$tmp/ok.img" >/dev/null || fail "bytes 40 to 47 must not count"
printf '\x01' | dd of="$tmp/ok.img" bs=1 seek=14876671 conv=notrunc status=none
rc=0
out=$("$fwimage" info "$tmp/ok.img") || rc=$?
[ $rc -eq 1 ] || fail "fwimage info on a changed image: exit $rc, expected 1"
grep -q "DOES NOT MATCH" <<<"$out" || fail "no mismatch shown: $out"

echo "--- the conventions, tool by tool"
# Every binary carries the build's one version text: the project's version, then the git description.
project_version=$(sed -n 's/^project(updater VERSION \([0-9.]*\).*/\1/p' "$repo/CMakeLists.txt")
version=$(cat "$build/version.txt")
case $version in "$project_version" | "$project_version+"?*) ;; *) fail "version text '$version' is not ${project_version}[+describe]" ;; esac
updater_bin=$(sed -n "s/^UPDATER_BIN='\(.*\)'$/\1/p" "$build/tools/devbox.conf")
[ "$("$updater_bin" --version)" = "Updater (updater) $version" ] || fail "updater --version: $("$updater_bin" --version)"
# tool | options its --help must name [| the name it calls itself by, when not the file's]
tools=(
  "$fwimage|--release-version --sequence --data-version --payload --seed"
  "$fwpush|--as --versions-as --timeout --retries --pace --json --pad --quiet"
  "$build/tools/updater-slots|--json --ties"
  "$build/tools/busctl|--user --as --file --text --count --timeout --hex|updater-busctl"
  "$build/tools/settingsctl|--layout --syslog --from --to --out"
  "$build/tools/devdata|--marker --size --identity --mac --serial --force"
  "$build/tools/discover|--to --from-port --timeout --probe --show-to --json"
  "$devbox|--running-version --running-sequence --no-updater --settings --syslog --system-ready-after
    --device-data-after --no-system-ready --no-device-data --identity --mac --serial"
)
for t in "${tools[@]}"; do
  IFS='|' read -r tool options name <<<"$t"
  name=${name:-$(basename "$tool")}
  rc=0
  help=$("$tool" --help 2>"$tmp/err") || rc=$?
  { [ $rc -eq 0 ] && [ ! -s "$tmp/err" ]; } || fail "$name --help: exit $rc, standard error: $(cat "$tmp/err")"
  for o in $options --help --version; do
    grep -qe "$o\b" <<<"$help" || fail "$name --help does not name $o"
  done
  grep -q "^Exit status:$" <<<"$help" || fail "$name --help has no exit statuses"
  # help2man takes an option's text from after two blanks: one blank runs the two together on the page.
  ! grep -E '^ +-' <<<"$help" | grep -vE '^ +-[^ ]*( [^ ]+)?(, --[^ ]+( [^ ]+)?)?(  |$)' ||
    fail "$name --help has an option line without two blanks before its text"
  [ "$("$tool" --version)" = "$name (updater) $version" ] || fail "$name --version: $("$tool" --version)"
  rc=0
  out=$("$tool" --no-such-option 2>"$tmp/err") || rc=$?
  [ $rc -eq 2 ] || fail "$name --no-such-option: exit $rc, expected 2"
  [ -z "$out" ] && [ "$(wc -l <"$tmp/err")" -eq 1 ] && grep -q "try '$name --help'" "$tmp/err" ||
    fail "$name --no-such-option: not one line pointing at --help: $(cat "$tmp/err")"
done

# --version stands alone: `TOOL --version` and `TOOL WORD --version` print the version (the table above has
# the first). Beside anything else, a value above all (an old script's --version of a renamed value option,
# or an abbreviation of it), it is wrong usage that writes nothing; --help anywhere stays help.
# expected status | output or message part | command...
cases=(
  "0|fwimage (updater) $version|$fwimage make --version"
  "0|settingsctl (updater) $version|$build/tools/settingsctl factory --version"
  "0|updater-busctl (updater) $version|$build/tools/busctl pub --version"
  "2|--version takes no value|$fwimage make $tmp/v.img --version 2.6.0"
  "2|option '--vers' is --version, which takes no value|$fwimage make $tmp/v.img --vers 2.5.3"
  "2|--version takes no value|$build/tools/settingsctl factory --version 0x4193 $tmp/v.rec"
  "2|--version takes no value|$build/tools/settingsctl show --version 0x4167 $tmp/v.rec"
  "2|--version takes no value|$build/tools/busctl pub --version --as PanelApi t"
  "2|--version takes no value|$fwpush $tmp/ok.img --version"
  "2|option '--se' is ambiguous: --sequence, --seed|$fwimage make $tmp/v.img --se 1"
  "0|Usage: fwimage|$fwimage make $tmp/v.img --version 2.6.0 --help"
)
for c in "${cases[@]}"; do
  IFS='|' read -r want msg cmd <<<"$c"
  rc=0
  # shellcheck disable=SC2086
  out=$($cmd 2>"$tmp/err") || rc=$?
  [ "$rc" = "$want" ] || fail "'$cmd': exit $rc, expected $want ($out$(cat "$tmp/err"))"
  if [ "$want" = 0 ]; then
    grep -qF -- "$msg" <<<"$out" && [ ! -s "$tmp/err" ] || fail "'$cmd': output lacks '$msg': $out$(cat "$tmp/err")"
  else
    [ -z "$out" ] && [ "$(wc -l <"$tmp/err")" -eq 1 ] && grep -qF -- "$msg" "$tmp/err" &&
      grep -q "(try '[a-z-]* --help')$" "$tmp/err" ||
      fail "'$cmd': not one line with '$msg' ending in the pointer at --help: $(cat "$tmp/err")"
  fi
  [ ! -e "$tmp/v.img" ] && [ ! -e "$tmp/v.rec" ] || fail "'$cmd' wrote a file"
done

# --opt=value reaches the option: expected status | text in the output | command...
cases=(
  "0|version:        2.07.1|$fwimage make $tmp/eq.img --release-version=2.7.1"
  "2|no local account named 'Nobody'|$fwpush --as=Nobody $tmp/ok.img"
  "2|no such account: Nobody|$build/tools/busctl sub --as=Nobody --timeout=1 x"
  "0|version 0x00004167|$build/tools/settingsctl factory --layout=0x4167 $tmp/eq.rec"
  "1|no reply within 0.2 s|$build/tools/discover --to=127.0.0.1 --timeout=0.2"
  "2|wants MAJOR.MINOR.PATCH, not '2.x'|$devbox start $tmp/box --running-version=2.x"
  "2|option '--no-updater' takes no value|$devbox start $tmp/box --no-updater=1"
  "2|wants MAJOR.MINOR.PATCH, not '2.x'|$devbox start --no-updater $tmp/box --running-version=2.x"
  "0|Usage: devbox|$devbox status --help"
  "1|devdata: /nonexist/|env DEVDATA_SHM_DIR=/nonexist $build/tools/devdata system-ready"
)
for c in "${cases[@]}"; do
  IFS='|' read -r want msg cmd <<<"$c"
  rc=0
  # shellcheck disable=SC2086
  out=$($cmd 2>&1) || rc=$?
  [ "$rc" = "$want" ] || fail "'$cmd': exit $rc, expected $want ($out)"
  grep -qF -- "$msg" <<<"$out" || fail "'$cmd': output lacks '$msg': $out"
done
DEVDATA_SHM_DIR=$tmp "$build/tools/devdata" system-ready --size=10 || fail "devdata --size=10"
[ "$(stat -c %s "$tmp/SystemAvailability")" = 10 ] || fail "devdata --size=10 wrote $(stat -c %s "$tmp/SystemAvailability") bytes"

echo "--- fwpush --json: a file name that is not UTF-8"
# Bytes that are never UTF-8, an e acute in UTF-8, a quote, a backslash and a line end: one line of JSON
# that a JSON reader takes, the bad bytes as U+FFFD and everything else as it is.
name=$tmp/bad$'\xff\xfe\xc3\xa9"\\\n'.img
rc=0
"$fwpush" --json "$name" >"$tmp/events" 2>/dev/null || rc=$?
[ $rc -eq 2 ] || fail "fwpush --json on a missing image: exit $rc, expected 2"
[ "$(wc -l <"$tmp/events")" = 1 ] || fail "fwpush --json: not one line: $(cat "$tmp/events")"
python3 - "$tmp/events" "$tmp" <<'PY' || fail "fwpush --json: $(cat "$tmp/events")"
import json, sys
event = json.loads(open(sys.argv[1], "rb").read())
name = sys.argv[2] + "/bad\ufffd\ufffd\u00e9\"\\\n.img"
assert event["event"] == "outcome" and event["result"] == "usage" and event["exit"] == 2, event
assert event["message"].startswith("cannot open " + name + ": "), event["message"]
PY

# The help's example of an image that gets "Restart" is a working command.
example=$("$fwimage" --help | grep -o 'fwimage make old.img .*') || fail "fwimage --help has no example image"
# shellcheck disable=SC2086
(cd "$tmp" && "$fwimage" ${example#fwimage } >/dev/null) || fail "fwimage --help's example fails: $example"

echo "--- fwimage boot-choice: the boot contract on two partition files, under either tie rule"
"$fwimage" make "$tmp/run.img" --sequence 41 --seed 1 >/dev/null || fail "fwimage make"
"$fwimage" make "$tmp/new.img" --sequence 42 --seed 2 >/dev/null || fail "fwimage make"
"$fwimage" make "$tmp/tie.img" --sequence 41 --seed 3 >/dev/null || fail "fwimage make"
"$fwimage" make "$tmp/old.img" --sequence 40 --seed 4 >/dev/null || fail "fwimage make"
cp "$tmp/new.img" "$tmp/bad.img"
printf '\x00' | dd of="$tmp/bad.img" bs=1 seek=1000 conv=notrunc status=none
# other | rule | expected
for c in "new|last-booted|other" "new|other|other" "tie|last-booted|last-booted" "tie|other|other" \
  "old|other|last-booted" "bad|other|last-booted"; do
  IFS='|' read -r other rule want <<<"$c"
  got=$("$fwimage" boot-choice "$tmp/run.img" "$tmp/$other.img" --ties "$rule") || fail "boot-choice $c: exit $?"
  [ "$got" = "$want" ] || fail "boot-choice $c: $got"
done
[ "$("$fwimage" boot-choice "$tmp/bad.img" "$tmp/short")" = neither ] || fail "boot-choice of two broken partitions"
# With a key file, an unsigned image is not bootable.
printf '%064d\n' 0 | tr 0 a >"$tmp/keys"
[ "$("$fwimage" boot-choice "$tmp/run.img" "$tmp/new.img" --image-key "$tmp/keys")" = neither ] ||
  fail "boot-choice with keys booted an unsigned image"

echo "--- devdata refuses the host's /dev/shm"
if [ -e /dev/shm/.devbox ]; then
  echo "SKIP: this /dev/shm carries the box marker"
else
  before=$(ls -A /dev/shm)
  for command in system-ready clear "device --identity x --mac 02:00:00:00:00:01 --serial SIM0000000000009"; do
    rc=0
    # shellcheck disable=SC2086
    err=$(env -u DEVDATA_SHM_DIR "$build/tools/devdata" $command 2>&1) || rc=$?
    [ $rc -eq 3 ] || fail "devdata $command on the host: exit $rc, expected 3: $err"
    grep -q "refusing to write the host's /dev/shm" <<<"$err" || fail "devdata $command: $err"
  done
  [ "$(ls -A /dev/shm)" = "$before" ] || fail "devdata changed the host's /dev/shm"
fi
echo "PASS"
