#!/usr/bin/env bash
# Power lost at a write or a flush of the fallback partition during a whole update. The unmodified updater
# runs in a box; cut_tracer (ptrace, from outside) kills it at the entry of one write or flush of the fallback
# (every block write, every fdatasync, the rewrite of block 0 at the end), found by what the call is, not by
# a count fixed here: a reference update lists them. The power loss is modelled from the tracer's journal:
# what was written after the last completed flush is lost, or torn (its first K 512-byte sectors landed, the
# rest still old). For every variant the boot contract (fwimage boot-choice) is applied to the running and
# the fallback partition with each tie rule: the choice must be the running image, or the whole new image
# with its sequence raised to running + 1, never anything else. Then the updater is started again on the
# modelled partition and the image sent again: it must end "Success" with the raised image in the fallback.
# The running partition must never change. One more point is the power lost right after "Success" was
# published: once the sender of the reference update has seen it, the updater is killed and what it left
# unflushed is modelled in the same way; every variant of it must boot the raised image under both tie
# rules. At the end of the update and at that point, the variants also take whole unflushed writes landed
# out of order (a later one on the medium, an earlier one lost). A cut whose sender saw "Success" before it
# is held to the same rule.
#
#   cut_test.sh BUILD
#
# Environment:
#   POWERCUT_ALL=1    every cut point, with torn variants sampled (K = 0, 1, half, all but one, all) outside
#                     the end of the update; default: the points of every 16th block, and every point after
#                     the last block write (the end: verification and the rewrite of block 0), which are
#                     always taken with all their torn variants
#   POWERCUT_JOBS=N   boxes working in parallel (default 1)
#   POWERCUT_KEYS=1   the box accepts only signed images (its key installed, images signed)
#   UPDATER=PATH      the updater binary under test (default: the build's)
# Prints "N of N cut points" (variants included) and fails when a variant breaks the rule or an update after
# a cut does not end "Success".
. "$(dirname "$0")/../sandbox/lib.sh"
need_namespaces
case ${UPDATER_BUILD_TYPE:-} in
Asan | Tsan)
  echo "SKIP: the cut harness traces every system call of the updater: plain builds only"
  exit $kSkip
  ;;
esac
# The tracer attaches to the updater, which is not its child: root, or no Yama restriction.
if [ "$(id -u)" != 0 ] && [ "$(cat /proc/sys/kernel/yama/ptrace_scope 2>/dev/null || echo 0)" != 0 ]; then
  echo "SKIP: attaching to the updater needs root here (kernel.yama.ptrace_scope is not 0)"
  exit $kSkip
fi
tracer=$build/tests/cut_tracer
[ -x "$tracer" ] || fail "no $tracer (build the tests)"
all=${POWERCUT_ALL:-0}
jobs=${POWERCUT_JOBS:-1}
keys=${POWERCUT_KEYS:-0}
readonly kSample=16 kRunning=41

work=$(mktemp -d /tmp/ucut.XXXXXX)
# shellcheck disable=SC2154  # rc is assigned first thing in the trap itself
trap 'rc=$?; for b in "$work"/b*/; do "$devbox" stop "$b" >/dev/null 2>&1; done; if [ $rc -eq 0 ]; then rm -rf "$work"; else echo "work folder kept: $work"; fi; exit $rc' EXIT

# The box's binaries, with another updater when UPDATER names one.
conf=$build/tools/devbox.conf
if [ -n "${UPDATER:-}" ]; then
  grep -v '^UPDATER_BIN=' "$build/tools/devbox.conf" >"$work/devbox.conf"
  printf "UPDATER_BIN='%s'\n" "$(realpath "$UPDATER")" >>"$work/devbox.conf"
  conf=$work/devbox.conf
fi
export DEVBOX_CONF=$conf

# The image, the running image and what the fallback may hold after a cut besides the running image's.
sign=() trust=() start_opts=()
if [ "$keys" = 1 ]; then
  "$fwimage" keygen "$work/key" >/dev/null || fail "fwimage keygen"
  sign=(--sign "$work/key" --security-version 3)
  trust=(--image-key "$work/key.pub")
  start_opts=(--image-key "$work/key.pub")
fi
# Random content up to the signature trailer: no block of the image reads as erased, so no partition written
# only in part verifies.
head -c $((14876672 - 116 - 128)) /dev/urandom >"$work/payload"
"$fwimage" make "$work/new.img" --release-version 2.6.0 --payload "$work/payload" "${sign[@]}" >/dev/null ||
  fail "fwimage make"
"$fwimage" make "$work/running.img" --release-version 2.5.17 --sequence $kRunning --seed 1 "${sign[@]}" >/dev/null ||
  fail "fwimage make (running)"
cp "$work/new.img" "$work/raised.img"
printf '\x2a\x00\x00\x00' | dd of="$work/raised.img" bs=1 seek=40 conv=notrunc status=none # running + 1
head -c "$(stat -c %s "$work/new.img")" /dev/zero | tr '\0' '\377' >"$work/erased.img"

# start_updater BOX: the updater started again on the box's partitions, connected.
start_updater() {
  "$devbox" updater "$1" start >/dev/null || return 1
  local i
  for ((i = 0; i < 300; i++)); do
    grep -qF "[I] OnConnect" "$1/updater.log" && return 0
    sleep 0.1
  done
  return 1
}

# wait_file FILE: up to 10 s.
wait_file() {
  local i
  for ((i = 0; i < 100; i++)); do
    [ ! -e "$1" ] || return 0
    sleep 0.1
  done
  return 1
}

# new_box BOX: a box whose updater is not running yet, with the running image (signed when keys are on).
new_box() {
  "$devbox" start "$1" --no-updater --running-sequence $kRunning "${start_opts[@]}" >/dev/null || fail "devbox start"
  cp "$work/running.img" "$1/header.part"
}

# push_full BOX: the whole image sent; 0 when it ended "Success" and the fallback holds the raised image.
push_full() {
  local out
  out=$("$devbox" exec "$1" -- "$fwpush" "$work/new.img" --quiet --timeout 30 2>&1) &&
    grep -qx "status: Success" <<<"$out" && cmp -s "$1/fallback.part" "$work/raised.img"
}

# The reference update: every cut point, in order. Once its sender has seen "Success", the power is lost: the
# updater is killed, and the tracer journals what it left unflushed.
ref=$work/b0
new_box "$ref"
cp "$work/erased.img" "$ref/fallback.part"
start_updater "$ref" || fail "the updater did not connect: $(tail -3 "$ref/updater.log")"
"$tracer" trace "$(cat "$ref/.box/updater.pid")" "$ref/fallback.part" --list "$work/points" --ready "$ref/ready" \
  --journal "$work/success.journal" &
tracer_pid=$!
wait_file "$ref/ready"
[ -e "$ref/ready" ] || fail "the tracer did not attach"
push_full "$ref" || fail "the reference update did not end Success with the raised image: $(tail -3 "$ref/updater.log")"
kill -KILL "$(cat "$ref/.box/updater.pid")" || fail "cannot kill the updater after Success"
wait $tracer_pid || fail "the tracer failed on the reference update"
cmp -s "$ref/header.part" "$work/running.img" || fail "the reference update changed the running partition"
cp "$ref/fallback.part" "$work/success.part"
"$devbox" stop "$ref" >/dev/null 2>&1
total_points=$(wc -l <"$work/points")
writes=$(grep -c ' write ' "$work/points")
flushes=$(grep -c ' flush ' "$work/points")
# 227 blocks and the rewrite of block 0 at least; how often the writer flushes is what the cuts examine.
[ "$writes" -ge 228 ] && [ "$flushes" -ge 1 ] ||
  fail "the reference update made $writes writes and $flushes flushes of the fallback: $(head -3 "$work/points")"
# The end of the update: every point after the last write of a block other than block 0.
end_from=$(awk '$2 == "write" && $6 != 0 { last = $1 } END { print last + 1 }' "$work/points")
awk -v all="$all" -v s=$kSample -v e="$end_from" '$1 >= e || all == 1 || $6 % s == 0 { print $1 }' \
  "$work/points" >"$work/chosen"
chosen=$(wc -l <"$work/chosen")
echo "cut points: $total_points ($writes writes, $flushes flushes); cutting at $chosen, the end from point" \
  "$end_from, and right after Success ($("$tracer" writes "$work/success.journal") writes unflushed)"

# check_state RUNNING FILE [raised]: the boot contract over the running partition RUNNING and FILE, with
# each tie rule; sets verdict ("ok" or why not). With "raised" (the sender saw "Success") only the raised
# image will do. Each distinct partition is judged once per rule.
declare -A verdicts=()
verdict=
check_state() {
  local sum ties choice
  sum="$(md5sum <"$2") ${3:-}"
  verdict=${verdicts[$sum]:-}
  [ -z "$verdict" ] || return 0
  verdict=ok
  for ties in last-booted other; do
    choice=$("$fwimage" boot-choice "$1" "$2" --ties "$ties" "${trust[@]}" 2>&1)
    case $choice in
    last-booted) [ -z "${3:-}" ] || verdict="ties $ties: the running image boots although the sender saw Success" ;;
    other) cmp -s "$2" "$work/raised.img" || verdict="ties $ties: the fallback boots, not the raised image" ;;
    *) verdict="ties $ties: $choice" ;;
    esac
  done
  verdicts[$sum]=$verdict
}

# variants JOURNAL ALL: the power losses to model from JOURNAL, one per line for cut_tracer model. ALL=1
# (the end of the update): every torn prefix, and whole writes out of order: every subset of up to 6
# unflushed writes, beyond that each one lost with all the others landed; otherwise a sample of prefixes.
variants() {
  local m w mask i list
  m=$("$tracer" pieces "$1")
  if [ "$2" != 1 ]; then
    printf '%s\n' 0 1 $((m / 2)) $((m - 1)) "$m" | awk -v m="$m" '$1 >= 0 && $1 <= m && !seen[$1]++'
    return
  fi
  seq 0 "$m"
  w=$("$tracer" writes "$1")
  [ "$w" -ge 2 ] || return 0
  if [ "$w" -le 6 ]; then
    for ((mask = 1; mask < (1 << w) - 1; mask++)); do
      list=
      for ((i = 0; i < w; i++)); do ((mask >> i & 1)) && list+=${list:+,}$i; done
      # a prefix of the writes is a torn prefix already
      (((mask + 1) & mask)) && echo "w:$list"
    done
  else
    for ((i = 0; i < w - 1; i++)); do
      list=$(seq 0 $((w - 1)) | grep -vx "$i" | paste -sd,)
      echo "w:$list"
    done
  fi
}

# cut_one BOX POINT: one cut and its variants; a line per variant to standard output ("ok N K" or "bad N K
# WHY"), and "resend N K" for the variant the updater was started again on.
cut_one() {
  local bx=$1 n=$2 expected got m ks=() k status pusher tr=0
  expected=$(sed -n "${n}p" "$work/points")
  cp "$work/erased.img" "$bx/fallback.part"
  rm -f "$bx/ready" "$bx/journal" "$bx/journal.data"
  start_updater "$bx" || {
    echo "bad $n - the updater did not connect"
    return
  }
  timeout 120 "$tracer" trace "$(cat "$bx/.box/updater.pid")" "$bx/fallback.part" --list "$bx/points" \
    --cut "$n" --journal "$bx/journal" --ready "$bx/ready" >"$bx/cut.out" 2>&1 &
  local tracer_pid=$!
  wait_file "$bx/ready"
  "$devbox" exec "$bx" -- "$fwpush" "$work/new.img" --quiet --timeout 30 >"$bx/push.out" 2>&1 &
  pusher=$!
  wait "$tracer_pid" || tr=$?
  kill "$pusher" 2>/dev/null
  wait "$pusher" 2>/dev/null
  status=0
  "$devbox" updater "$bx" stop >/dev/null 2>&1 || status=$?
  got=$(cat "$bx/cut.out")
  if [ $tr -ne 0 ] || [ "$got" != "cut $expected" ] || [ "$status" -ne 137 ]; then
    echo "bad $n - not cut at '$expected': tracer $tr, '$got', updater exit status $status"
    return
  fi
  # The running partition is never written, cut or not.
  cmp -s "$bx/header.part" "$work/running.img" || {
    echo "bad $n - the running partition changed"
    return
  }
  # A sender told "Success" before the cut (a reply already out) holds the cut to the raised image.
  local raised=
  ! grep -qx "status: Success" "$bx/push.out" || raised=raised
  mapfile -t ks < <(variants "$bx/journal" "$([ "$n" -ge "$end_from" ] && echo 1)")
  local resend=${ks[$((${#ks[@]} / 2))]}
  for k in "${ks[@]}"; do
    "$tracer" model "$bx/journal" "$bx/fallback.part" "$k" "$bx/model.$k" || {
      echo "bad $n $k - cannot model"
      continue
    }
    check_state "$bx/header.part" "$bx/model.$k" $raised
    if [ "$verdict" = ok ]; then echo "ok $n $k"; else echo "bad $n $k $verdict"; fi
    [ "$k" = "$resend" ] || rm -f "$bx/model.$k"
  done
  # The updater started again on what the power loss left, and the image sent again.
  mv "$bx/model.$resend" "$bx/fallback.part"
  if start_updater "$bx" && push_full "$bx" && "$devbox" updater "$bx" stop >/dev/null; then
    echo "resend $n $resend"
  else
    echo "bad $n $resend - after the cut the update did not end Success: $(grep -F '[E]' "$bx/updater.log" | tail -2)"
    "$devbox" updater "$bx" stop >/dev/null 2>&1
  fi
}

worker() { # W: every POWERCUT_JOBS-th chosen point from the W-th
  local bx=$work/b$1 n
  new_box "$bx"
  awk -v j="$jobs" -v w="$1" 'NR % j == w - 1' "$work/chosen" | while read -r n; do
    cut_one "$bx" "$n"
  done >"$work/result.$1"
  "$devbox" stop "$bx" >/dev/null 2>&1
}

started=$SECONDS
# Right after "Success": every variant of what the updater left unflushed boots the raised image.
while read -r k; do
  if ! "$tracer" model "$work/success.journal" "$work/success.part" "$k" "$work/success.model"; then
    echo "bad success $k - cannot model"
  else
    check_state "$work/running.img" "$work/success.model" raised
    if [ "$verdict" = ok ]; then echo "ok success $k"; else echo "bad success $k $verdict"; fi
  fi
done < <(variants "$work/success.journal" 1) >"$work/result.0"
rm -f "$work/success.model"
pids=()
for ((w = 1; w <= jobs; w++)); do
  worker "$w" &
  pids+=($!)
done
for p in "${pids[@]}"; do wait "$p"; done
cat "$work"/result.* >"$work/results"
variants=$(grep -c '^\(ok\|bad\) ' "$work/results")
good=$(grep -c '^ok ' "$work/results")
resent=$(grep -c '^resend ' "$work/results")
echo "$good of $variants cut points (variants included) chose the running or the raised image;" \
  "$resent of $chosen updates after a cut ended Success; $((SECONDS - started)) s"
if grep -q '^bad ' "$work/results"; then
  grep '^bad ' "$work/results" | head -20
  fail "$(grep -c '^bad ' "$work/results") cut points broke the rule"
fi
[ "$resent" -eq "$chosen" ] || fail "$resent updates after $chosen cuts"
echo "PASS: $variants of $variants cut points ($chosen cuts of $total_points)"
