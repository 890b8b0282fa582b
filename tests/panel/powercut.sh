#!/usr/bin/env bash
# Power cut by pulling the plug on the emulated panel (scripts/panel). While an update is being written, the
# emulator is killed with SIGKILL at a chosen moment: no shutdown, the guest's page cache and whatever the
# guest had not yet handed to the SD card are lost; the card image on the host keeps every write the emulator
# already made. Then the panel boots again through the boot contract (scripts/panel start: fwimage
# boot-choice on the card's two partitions, header=/fallback= swapped when the fallback wins), and:
#   - the choice is the image that ran before the cut, or the whole new image (byte for byte, apart from its
#     sequence, which is then above the other's); the same under the rule that breaks ties towards the
#     fallback;
#   - the partition that ran before the cut is unchanged, whichever boots;
#   - once the sender has seen "Success", only the new image will do;
#   - the next update ends "Success" with the new image in the fallback.
# Each cut is one cycle of a panel: boot, the checks above, one update ending "Success", then a second update
# cut at its moment. The moments are spread over the whole update (a block early on, any block, the last
# block, the verification, the rewrite of block 0 that raises its sequence, just after "Success"), drawn from
# a seed that is printed: the same seed gives the same moments (where the emulated CPU then is differs a
# little from run to run, and each cut says where it landed).
#
#   tests/panel/powercut.sh [PACKAGES [BUILD]]
#     PACKAGES  the folder with the armhf updater_*.deb installed on the panels (default:
#               build-packages-armhf/packages, made by scripts/test-packages)
#     BUILD     a host build with tools/fwimage, when PANEL_FWIMAGE names none (default: build-release)
#
# Environment:
#   PANEL_CUTS=N      cuts in all (default 20)
#   PANEL_SEED=S      the seed of the moments (default: a new one, printed)
#   PANEL_JOBS=P      panels in parallel (default: one per processor of JOBS or nproc, at most 4)
#   PANEL_FWIMAGE=F   the host's fwimage (default: BUILD's)
#   PANEL_UPDATER=U   an armhf Updater binary put in place of the package's (to try another build)
#   PANEL_LOG_DIR=D   the work folder is D/powercut (scripts/test-panel's logs), else PANEL_WORK or a new
#                     /tmp/panel-cut.XXXXXX; kept when a cut fails, its disks removed after a pass
# Prints "N of N cuts" and fails when a boot or an update after a cut breaks the rule. Root.
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)
packages=$(cd "${1:-$repo/build-packages-armhf/packages}" && pwd) || exit 1
debs=("$packages"/updater_*_armhf.deb)
[ ${#debs[@]} = 1 ] && [ -r "${debs[0]}" ] || {
  echo "FAIL: want one updater_*_armhf.deb in $packages (run scripts/test-packages)"
  exit 1
}
panel=$repo/scripts/panel
fwimage=${PANEL_FWIMAGE:-${2:-$repo/build-release}/tools/fwimage}
[ -x "$fwimage" ] || {
  echo "FAIL: no $fwimage (build the host tools, or PANEL_FWIMAGE=PATH)"
  exit 1
}
fwimage=$(realpath "$fwimage")
updater=
if [ -n "${PANEL_UPDATER:-}" ]; then
  updater=$(realpath "$PANEL_UPDATER") && [ -f "$updater" ] || {
    echo "FAIL: PANEL_UPDATER=$PANEL_UPDATER is not a file"
    exit 1
  }
fi
cuts=${PANEL_CUTS:-20}
seed=${PANEL_SEED:-$((SRANDOM % 1000000))}
# A panel keeps about one processor busy (its two emulated CPUs are idle much of the time); JOBS caps what
# this run may take.
default_jobs=${JOBS:-$(nproc)}
((default_jobs >= 1)) || default_jobs=1
((default_jobs <= 4)) || default_jobs=4
jobs=${PANEL_JOBS:-$default_jobs}
((jobs <= cuts)) || jobs=$cuts
readonly kPartition=14876672 kBlocks=227 kSequenceOffset=40

fail() {
  echo "FAIL: $*"
  exit 1
}

if [ -n "${PANEL_LOG_DIR:-}" ]; then
  work=$PANEL_LOG_DIR/powercut
  rm -rf "$work"
else
  work=${PANEL_WORK:-$(mktemp -d /tmp/panel-cut.XXXXXX)}
fi
mkdir -p "$work"
work=$(cd "$work" && pwd)
# Only the emulators of this run's panels are killed; after a pass the disks and images go, the logs stay
# (and the whole folder when it was made here).
# A fatal signal leaves $? at 0 in the EXIT trap: INT and TERM exit 130 and 143 first, and stop the workers.
trap 'echo "interrupted (SIGINT)"; exit 130' INT
trap 'echo "interrupted (SIGTERM)"; exit 143' TERM
# shellcheck disable=SC2154  # rc is assigned first thing in the trap itself
trap 'rc=$?; [ $rc -eq 0 ] || for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  for p in "$work"/p*/; do [ -d "$p" ] && "$panel" kill "$p" >/dev/null 2>&1; done
  if [ $rc -ne 0 ]; then echo "work folder kept: $work"
  elif [ -z "${PANEL_LOG_DIR:-}${PANEL_WORK:-}" ]; then rm -rf "$work"
  else rm -f "$work"/img? "$work"/p*/*.part "$work"/p*/sd.img "$work"/p*/root.qcow2 "$work"/p*/share/img? "$work"/p*.tick; fi
  exit $rc' EXIT
pids=()

# Three images with random content up to the end of the partition's room for a trailer: no block of one reads
# as another's or as erased flash, so a partition written only in part never verifies. Each update sends one
# that neither partition holds.
for n in 0 1 2; do
  head -c $((kPartition - 116 - 128)) /dev/urandom >"$work/payload"
  "$fwimage" make "$work/img$n" --release-version "2.7.$n" --payload "$work/payload" >/dev/null ||
    fail "fwimage make"
done
rm -f "$work/payload"

# --- the panel (scripts/panel's folder: sd.img, roles, boot-choice, share/ seen inside as /run/panel) ------

card() { echo "$1/sd.img"; }
share() { echo "$1/share"; }
readonly kGuestShare=/run/panel
# running_index DIR: the partition the panel runs now (header=), 1 or 2; fallback_index the other.
running_index() { sed -n 's|^header=/dev/mmcblk0p||p' "$1/roles"; }
fallback_index() { sed -n 's|^fallback=/dev/mmcblk0p||p' "$1/roles"; }
# boot_choice DIR: what the contract chose at the last boot (last-booted or other).
boot_choice() { cat "$1/boot-choice"; }
# part_offset DIR N: the byte offset of partition N on the panel's card, from its MBR.
part_offset() {
  echo $(($(od -An -tu4 -j $((446 + 16 * ($2 - 1) + 8)) -N4 "$(card "$1")") * 512))
}
# part_copy DIR N OUT: partition N of the panel's card into the file OUT.
part_copy() {
  dd if="$(card "$1")" of="$3" bs=64K iflag=skip_bytes,count_bytes skip="$(part_offset "$1" "$2")" \
    count=$kPartition status=none
}
# sequence FILE [OFFSET]: the sequence field of the header at OFFSET in FILE (default 0), decimal.
sequence() {
  od -An -tu4 -j $((${2:-0} + kSequenceOffset)) -N4 "$1" | tr -d ' '
}
# same_but_sequence A B: the two partitions equal apart from the 4 bytes of the sequence.
same_but_sequence() {
  cmp -s <(head -c $kSequenceOffset "$1") <(head -c $kSequenceOffset "$2") &&
    cmp -s <(tail -c +$((kSequenceOffset + 5)) "$1") <(tail -c +$((kSequenceOffset + 5)) "$2")
}

# --- moments ---------------------------------------------------------------------------------------------

# The kinds of moment, taken in turn; each cut draws its parameters from the seed.
kinds=(early block last verify raise verify success block)
# moment I: the moment of cut I, as "KIND PARAMETER".
moment() {
  local kind=${kinds[$(($1 % ${#kinds[@]}))]}
  case $kind in
  early) echo "block $((RANDOM % 4)) $((RANDOM % 150))" ;;      # after block K's reply, +MS
  block) echo "block $((RANDOM % (kBlocks - 1))) $((RANDOM % 150))" ;;
  last) echo "end $((RANDOM % 15))" ;;                          # percent of the end (last reply to "Success")
  verify) echo "end $((15 + RANDOM % 83))" ;;
  raise) echo "raise $((RANDOM % 3))" ;;                        # once block 0's raise is on the card, +MS
  success) echo "success $((RANDOM % 400))" ;;                  # once the sender has seen "Success", +MS
  esac
}
RANDOM=$seed
for ((i = 0; i < cuts; i++)); do moment "$i"; done >"$work/moments"

# --- one panel -------------------------------------------------------------------------------------------

now_ms() { echo $((${EPOCHREALTIME/./} / 1000)); }
inside() { "$panel" run "$@"; }
# The watching below forks nothing while it polls (several panels are watched at once on a few processors):
# it waits on a FIFO of its own that nobody writes (read -t), and reads the events with builtins.
tick=
ticker() {
  mkfifo "$1"
  exec {tick}<>"$1"
}
pause_ms() { # MS
  (($1 <= 0)) || read -r -t "$(printf '%d.%03d' $(($1 / 1000)) $(($1 % 1000)))" -u "$tick" || true
}

# ready DIR: the panel just booted: the readiness segments published (the panel application's job), and the
# updater connected to the broker in this boot.
ready() {
  local i
  inside "$1" -- 'devdata system-ready --force && devdata device --identity panel-cut --mac 02:00:0a:4d:00:0c \
    --serial CUT0000000000001 --force' >/dev/null || return 1
  for ((i = 0; i < 120; i++)); do
    inside "$1" --timeout 30 -- 'journalctl -b -t Updater -o cat --no-pager | grep -qF "[I] OnConnect"' \
      >/dev/null 2>&1 && return 0
    sleep 0.5
  done
  return 1
}

# push DIR IMAGE: an update from inside the panel (the installed fwpush, PanelApi's credential), its events
# written to the share as they come (the guest does not cache the share); returns fwpush's exit status.
# The caller removes the last update's events first (push runs in the background).
push() {
  inside "$1" -- "fwpush $kGuestShare/$2 --versions-as none --timeout 60 --json \
    >$kGuestShare/push.json 2>$kGuestShare/push.err"
}
# scan DIR: what the sender has seen so far: answered (blocks answered), success (1 once "Success" came).
answered=0 success=0
scan() {
  local ev=() k re='^\{"event":"block","index":([0-9]+)'
  answered=0 success=0
  [ ! -r "$(share "$1")/push.json" ] || mapfile -t ev <"$(share "$1")/push.json" 2>/dev/null
  for ((k = ${#ev[@]} - 1; k >= 0; k--)); do
    [ "${ev[k]}" != '{"event":"status","text":"Success"}' ] || success=1
    if [[ ${ev[k]} =~ $re ]]; then
      answered=$((BASH_REMATCH[1] + 1))
      break
    fi
  done
}
# until_then PID CONDITION DIR [ARG]: polls every 10 ms (poll_ms) until CONDITION holds (0) or PID ends (1).
poll_ms=10
until_then() {
  local pid=$1
  shift
  until "$@"; do
    kill -0 "$pid" 2>/dev/null || return 1
    pause_ms "$poll_ms"
  done
}
answered_more_than() { # DIR N
  scan "$1"
  ((answered > $2))
}
succeeded() {
  scan "$1"
  ((success))
}
raised_on_card() { [ "$(sequence "$(card "$1")" "$2")" = "$3" ]; } # DIR OFFSET SEQUENCE

# cut_push DIR IMAGE KIND A B: the update of IMAGE, the emulator killed at the moment; what it saw in DIR/cut
# (a line, its first word where the cut landed), and DIR/cut.success when the sender had seen "Success".
cut_push() {
  local dir=$1 image=$2 kind=$3 a=${4:-0} b=${5:-0} pusher start fb running seq where qemu
  qemu=$(cat "$dir/qemu.pid")
  running=$(sequence "$dir/running.part")
  fb=$(part_offset "$dir" "$(fallback_index "$dir")")
  rm -f "$dir/cut.success" "$(share "$dir")/push.json"
  push "$dir" "$image" >/dev/null 2>&1 &
  pusher=$!
  start=$(now_ms)
  case $kind in
  block) until_then $pusher answered_more_than "$dir" "$a" && pause_ms "$b" ;;
  end) until_then $pusher answered_more_than "$dir" $((kBlocks - 2)) && pause_ms $((a * $(cat "$dir/end_ms") / 100)) ;;
  # Block 0's raise can only come after the last block (the fallback may hold an image raised before).
  # The raise is on the card a few milliseconds before "Success" reaches the sender: looked for every 2 ms.
  raise) until_then $pusher answered_more_than "$dir" $((kBlocks - 2)) &&
    poll_ms=2 until_then $pusher raised_on_card "$dir" "$fb" $((running + 1)) && pause_ms "$a" ;;
  success) until_then $pusher succeeded "$dir" && pause_ms "$a" ;;
  esac
  # The plug pulled at once (scripts/panel kill then waits until the emulator is gone).
  kill -KILL "$qemu" 2>/dev/null
  "$panel" kill "$dir" >/dev/null 2>&1
  wait $pusher 2>/dev/null
  scan "$dir"
  seq=$(sequence "$(card "$dir")" "$fb")
  if ((success)); then
    where=after-success
    touch "$dir/cut.success"
  elif ((answered < kBlocks - 1)); then
    where=blocks
  elif ((seq == running + 1)); then
    where=after-raise
  else
    where=end
  fi
  printf '%s: killed %s ms in, %s blocks answered, Success %s, the fallback at sequence %s (running %s)' \
    "$where" $(($(now_ms) - start)) "$answered" "$( ((success)) && echo seen || echo "not seen")" "$seq" \
    "$running" >"$dir/cut"
}

# pick DIR: an image that neither partition holds.
pick() {
  local n
  for n in 0 1 2; do
    if [ "img$n" != "$(cat "$1/running.name")" ] && [ "img$n" != "$(cat "$1/fallback.name")" ]; then
      echo "img$n"
      return
    fi
  done
}

# success_push DIR: one update ending "Success" with the image in the fallback, raised above the running one;
# DIR/end_ms the time from the last reply to "Success" (the last block, the verification, the raise).
success_push() {
  local dir=$1 image t0 pusher
  image=$(pick "$dir")
  rm -f "$(share "$dir")/push.json"
  push "$dir" "$image" >/dev/null 2>&1 &
  pusher=$!
  until_then $pusher answered_more_than "$dir" $((kBlocks - 2)) || true
  t0=$(now_ms)
  until_then $pusher succeeded "$dir" || true
  echo $(($(now_ms) - t0)) >"$dir/end_ms"
  wait $pusher || {
    echo "the update ended $(tail -n 1 "$(share "$dir")/push.json" 2>/dev/null) $(cat "$(share "$dir")/push.err" 2>/dev/null)"
    return 1
  }
  part_copy "$dir" "$(fallback_index "$dir")" "$dir/fallback.part"
  if ! same_but_sequence "$dir/fallback.part" "$work/$image" ||
    (($(sequence "$dir/fallback.part") != $(sequence "$dir/running.part") + 1)); then
    echo "after Success the fallback is not $image raised above the running image"
    return 1
  fi
  echo "$image" >"$dir/fallback.name"
}

# check_boot DIR IMAGE WAS: the panel booted through the contract after the update of IMAGE was cut; WAS the
# partition that ran before. Prints why the boot is wrong, or nothing; DIR/booted.name: what boots now.
check_boot() {
  local dir=$1 image=$2 was=$3 fb=$((3 - $3)) ties choice
  part_copy "$dir" "$was" "$dir/was.part" && part_copy "$dir" "$fb" "$dir/fb.part" || {
    echo "cannot read the card"
    return
  }
  cmp -s "$dir/was.part" "$dir/running.part" || {
    echo "the partition that ran before the cut changed"
    return
  }
  cp "$dir/running.name" "$dir/booted.name"
  echo "the image that ran before" >"$dir/booted.what"
  for ties in last-booted other; do
    choice=$("$fwimage" boot-choice "$dir/was.part" "$dir/fb.part" --ties $ties 2>&1)
    if [ $ties = last-booted ] && [ "$choice" != "$(boot_choice "$dir")" ]; then
      echo "the panel booted '$(boot_choice "$dir")', the contract says '$choice'"
      return
    fi
    case $choice in
    last-booted)
      [ ! -e "$dir/cut.success" ] || {
        echo "ties $ties: the image that ran before boots although the sender saw Success"
        return
      }
      ;;
    other)
      if same_but_sequence "$dir/fb.part" "$work/$image" && (($(sequence "$dir/fb.part") > $(sequence "$dir/was.part"))); then
        echo "$image" >"$dir/booted.name"
        echo "the whole new image" >"$dir/booted.what"
      elif [ ! -e "$dir/cut.success" ] && cmp -s "$dir/fb.part" "$dir/fallback.part"; then
        # Cut before anything of the new update reached the card: the image accepted before, untouched.
        cat "$dir/fallback.name" >"$dir/booted.name"
        echo "the image accepted before the cut update, untouched" >"$dir/booted.what"
      elif same_but_sequence "$dir/fb.part" "$work/$image"; then
        echo "ties $ties: the fallback boots the whole new image at sequence $(sequence "$dir/fb.part"), not above" \
          "the running one's $(sequence "$dir/was.part"): a tie, never accepted"
        return
      else
        echo "ties $ties: the fallback boots, and it is not the whole new image"
        return
      fi
      ;;
    *)
      echo "ties $ties: $choice"
      return
      ;;
    esac
  done
  rm -f "$dir/was.part" "$dir/fb.part"
}

# worker W: panel W takes every PANEL_JOBS-th cut from the W-th; a line per cut in $work/result.W.
worker() {
  local w=$1 dir=$work/p$1 i n line image why was log=$work/p$1.boot.log
  ticker "$work/p$w.tick"
  if ! "$panel" boot "$dir" --packages "$packages" --fwimage "$fwimage" >"$log" 2>&1 ||
    ! inside "$dir" -- "dpkg -i /run/panel/packages/${debs[0]##*/} && sync" >"$dir/install.log" 2>&1; then
    echo "bad - panel $w did not boot or install: $(tail -n 3 "$log" "$dir/install.log" 2>/dev/null)"
    return
  fi
  if [ -n "$updater" ]; then
    cp "$updater" "$(share "$dir")/Updater.other"
    inside "$dir" -- "install -m 0755 $kGuestShare/Updater.other /usr/sbin/Updater && systemctl restart updater &&
      sync" >>"$dir/install.log" 2>&1 || {
      echo "bad - panel $w: PANEL_UPDATER not put in place: $(tail -n 3 "$dir/install.log")"
      return
    }
  fi
  for n in 0 1 2; do ln -f "$work/img$n" "$(share "$dir")/" 2>/dev/null || cp "$work/img$n" "$(share "$dir")/"; done
  echo running >"$dir/running.name"
  echo none >"$dir/fallback.name"
  local t0
  for ((i = w - 1; i < cuts; i += jobs)); do
    t0=$SECONDS
    line=$(sed -n "$((i + 1))p" "$work/moments")
    why=$(ready "$dir" || echo "the updater did not connect") && [ -z "$why" ] &&
      part_copy "$dir" "$(running_index "$dir")" "$dir/running.part" &&
      why=$(success_push "$dir") || {
      echo "bad $i [$line] before the cut: $why"
      return
    }
    image=$(pick "$dir")
    was=$(running_index "$dir")
    # shellcheck disable=SC2086  # the moment's words
    cut_push "$dir" "$image" $line
    "$panel" start "$dir" >>"$log" 2>&1 || {
      echo "bad $i [$line] $(cat "$dir/cut"); no boot after the cut: $(tail -n 2 "$log")"
      return
    }
    why=$(check_boot "$dir" "$image" "$was")
    if [ -n "$why" ]; then
      # The panel runs whatever it booted: the next cut goes on from there.
      echo "bad $i [$line] $(cat "$dir/cut"); booted $(boot_choice "$dir"): $why"
      [ "$(boot_choice "$dir")" != other ] || echo unknown >"$dir/booted.name"
    fi
    [ -n "$why" ] ||
      echo "ok $i [$line] $(cat "$dir/cut"); booted $(boot_choice "$dir"): $(cat "$dir/booted.what") ($((SECONDS - t0)) s)"
    if [ "$(boot_choice "$dir")" = other ]; then
      mv "$dir/running.name" "$dir/fallback.name"
      mv "$dir/booted.name" "$dir/running.name"
    else
      echo "$image" >"$dir/fallback.name" # some of it, perhaps all
    fi
  done
  # The update after the last cut.
  why=$(ready "$dir" || echo "the updater did not connect") && [ -z "$why" ] &&
    part_copy "$dir" "$(running_index "$dir")" "$dir/running.part" &&
    why=$(success_push "$dir") || {
    echo "bad - panel $w: the update after the last cut: $why"
    return
  }
  echo "done $w"
  "$panel" kill "$dir" >/dev/null 2>&1 # its disks are not needed any more
} 2>&1

echo "power cut on the emulated panel: $cuts cuts, seed $seed (PANEL_SEED=$seed gives the same moments)," \
  "$jobs panels in parallel"
started=$SECONDS
pids=()
for ((w = 1; w <= jobs; w++)); do
  worker "$w" >"$work/result.$w" &
  pids+=($!)
done
for p in "${pids[@]}"; do wait "$p"; done
cat "$work"/result.* >"$work/results"
grep -v '^done ' "$work/results" | sort -k2,2n
good=$(grep -c '^ok ' "$work/results")
echo "where the cuts landed: $(grep '^\(ok\|bad\) [0-9]' "$work/results" | sed 's/^[^]]*\] \([a-z-]*\):.*/\1/' | sort | uniq -c |
  awk '{ printf "%s%s %s", (NR > 1 ? ", " : ""), $1, $2 }')"
panels_done=$(grep -c '^done ' "$work/results")
echo "$good of $cuts cuts booted the image that ran before or the whole new one, and the update after each" \
  "ended Success; $((SECONDS - started)) s with $jobs panels"
[ "$good" -eq "$cuts" ] && [ "$panels_done" -eq "$jobs" ] || fail "$((cuts - good)) of $cuts cuts broke the rule or did not run"
echo "PASS: $cuts of $cuts cuts"
