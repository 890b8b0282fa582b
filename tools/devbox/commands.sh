# shellcheck shell=bash
# devbox: the commands.
# Sourced by tools/devbox/devbox.

readonly kSettingsVersion=0x10250506 # the settings record layout of this build

teardown() {
  sweep || true
  # The holders are known by pid too: whatever the sweep missed, they do not outlive the box.
  local p
  for p in "${box_pid:-}" "${lan_pid:-}"; do
    [ -n "$p" ] || continue
    if [ -n "$(ns_inode "$p" net)" ] && { [ "$(ns_inode "$p" net)" = "$box_net" ] || [ "$(ns_inode "$p" net)" = "${lan_net:-}" ]; }; then
      echo "devbox: holder $p was still running; killed" >&2
      kill -KILL "$p" 2>/dev/null || true
    fi
  done
  rm -f "$state/ns" "$state"/*.pid
}

# check_words COMMAND MAX WORD...: -h/--help anywhere prints the help; an option, or more than MAX words, is
# wrong usage.
check_words() {
  local command=$1 max=$2 w
  shift 2
  for w in "$@"; do
    case $w in
    -h | --help) help ;;
    -*) usage "unknown $command option '$w'" ;;
    esac
  done
  [ $# -le "$max" ] || usage "unexpected word '${*:max+1:1}' for $command"
}

cmd_start() {
  local box_folder=
  while [ $# -gt 0 ]; do
    local n=0 joined=0
    case $1 in
    -h | --help) help ;;
    --*=*) # --opt=value is --opt value
      joined=1
      set -- "${1%%=*}" "${1#*=}" "${@:2}"
      ;;
    -*) ;;
    *) # the one word that is not an option, before or after the options
      [ -z "$box_folder" ] || usage "unexpected word '$1' (start takes one box folder)"
      box_folder=$1
      shift
      continue
      ;;
    esac
    parse_start_option "$@" || n=$?
    [ "$n" -gt 0 ] || usage "unknown start option '$1'"
    [ "$joined" = 0 ] || [ "$n" = 2 ] || usage "option '$1' takes no value"
    shift "$n"
  done
  set_dir "$box_folder"
  [[ $running_version =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || usage "--running-version wants MAJOR.MINOR.PATCH, not '$running_version'"
  [[ $running_sequence =~ ^[0-9]+$ ]] || usage "--running-sequence wants a number, not '$running_sequence'"
  load_conf
  [ "$with_updater" = 0 ] || [ -x "$UPDATER_BIN" ] || die "no updater binary at $UPDATER_BIN"
  [ -x "$FWIMAGE_BIN" ] || die "no fwimage at $FWIMAGE_BIN"
  [ -x "$DEVDATA_BIN" ] || die "no devdata at $DEVDATA_BIN"
  command -v mosquitto >/dev/null || die "mosquitto is not installed (scripts/setup)"
  if [ -r "$dir/.box/ns" ]; then
    state=$dir/.box
    load_state
    [ "$box_alive" = 0 ] || die "a box is already running in $dir (devbox stop $dir)"
    rm -f "$state/ns"
  fi
  choose_ns_mode
  [ -z "$box_user" ] || [ "$ns_mode" != user ] || die "--user needs root (a user namespace has no other users)"
  make_files
  # `devbox updater DIR start` runs a later updater as this one: the same user, or root.
  printf 'box_user=%q\nbox_uid=%q\nbox_gid=%q\n' "$box_user" "${box_uid:-}" "${box_gid:-}" >"$state/user"
  # --storage: the prepared files (any bytes: old versions, several records, damaged or odd-sized files)
  # are copied into the storage folder as they are.
  if [ -n "${storage_seed:-}" ]; then
    cp -a -- "$storage_seed/." "$dir/storage/" || die "--storage: cannot copy $storage_seed"
  fi
  if [ -n "${settings_file:-}" ]; then
    [ -x "${SETTINGSCTL_BIN:-}" ] || die "no settingsctl in the build (needed for --settings)"
    "$SETTINGSCTL_BIN" put "$dir/storage" --layout "${settings_version:-$kSettingsVersion}" "$settings_file" \
      >/dev/null || die "--settings: $settings_file is not a record of version ${settings_version:-$kSettingsVersion}"
  fi
  [ -z "$box_user" ] || share_storage
  prepare_mount_points

  box_net=
  # shellcheck disable=SC2154 # rc is the trap's own
  trap 'rc=$?; if [ "$started" = 0 ]; then echo "devbox: start failed; tearing the box down" >&2; teardown; fi; exit $rc' EXIT
  trap 'exit 130' INT TERM HUP
  started=0
  make_namespaces
  mount_box
  install_image_trust
  wire_network
  services_start
  started=1
  trap - EXIT INT TERM HUP
  say "box running in $dir ($ns_mode namespaces)"
  say "  device eth0 $kBoxAddress, LAN host $kLanAddress; broker on localhost:1883 inside the box"
  if [ -n "$syslog_protocol" ]; then
    say "  syslog peer on $kLanAddress:514 ($syslog_protocol); received lines: $dir/syslog.log"
  fi
  if [ "$with_updater" = 1 ]; then
    say "  updater pid $(cat "$state/updater.pid"); its log: $dir/updater.log"
  fi
}

cmd_enter() { # lan|box DIR -- CMD...
  local where=$1 command=$1
  [ "$where" = box ] && command="exec"
  case ${2:-} in -h | --help) help ;; esac
  [ "${2:-}" != -- ] || usage "no box folder given (devbox $command DIR -- CMD...)"
  set_dir "${2:-}"
  shift 2
  case ${1:-} in -h | --help) help ;; esac # CMD comes after --: before it, only the help
  [ "${1:-}" = -- ] && shift
  [ $# -gt 0 ] || usage "$command needs a command to run (devbox $command DIR -- CMD...)"
  load_state
  [ "$box_alive" = 1 ] || die "the box in $dir is not running"
  local pid=$box_pid
  [ "$where" = lan ] && pid=$lan_pid
  # In the box, the device tools by name (updater-slots), before the host's.
  if [ "$where" = box ] && [ -d "$state/bin" ]; then PATH=$state/bin:$PATH; fi
  if [ "$ns_mode" = user ]; then
    exec nsenter -t "$pid" --user --preserve-credentials --mount --net --wd="$PWD" -- "$@"
  fi
  exec nsenter -t "$pid" --mount --net --wd="$PWD" -- "$@"
}

cmd_stop() {
  check_words stop 1 "$@"
  set_dir "${1:-}"
  load_state
  updater_status=
  if [ "$box_alive" = 1 ]; then
    services_stop
  else
    say "the box in $dir had already ended"
  fi
  teardown
  say "box stopped; its folder stays: $dir"
  return "${updater_status:-0}"
}

cmd_status() {
  check_words status 1 "$@"
  set_dir "${1:-}"
  if [ ! -r "$state/ns" ]; then
    echo "box $dir: not running"
    return 1
  fi
  load_state
  if [ "$box_alive" = 0 ]; then
    echo "box $dir: not running"
    return 1
  fi
  echo "box $dir: running ($ns_mode namespaces), holder pid $box_pid, LAN host pid $lan_pid"
  local rc=0
  if [ -r "$state/updater.status" ]; then
    echo "updater: not running, ended with status $(cat "$state/updater.status")"
    rc=1
  elif [ -r "$state/updater.pid" ] && kill -0 "$(cat "$state/updater.pid")" 2>/dev/null; then
    echo "updater: running, pid $(cat "$state/updater.pid")"
  else
    echo "updater: not running"
    rc=1
  fi
  echo "processes: $(box_processes | tr '\n' ' ')"
  return $rc
}

cmd_broker() { # DIR stop|start
  check_words broker 2 "$@"
  set_dir "${1:-}"
  load_state
  [ "$box_alive" = 1 ] || die "the box in $dir is not running"
  load_conf
  case ${2:-} in
  stop) svc_broker_stop ;;
  start)
    [ ! -r "$state/broker.pid" ] || ! kill -0 "$(cat "$state/broker.pid")" 2>/dev/null || die "the broker runs already"
    svc_broker_start
    ;;
  *) usage "broker wants stop or start" ;;
  esac
}

# Only the updater, stopped or started again in the running box (the broker and the rest keep running, and
# nothing is provisioned again: a credential changed meanwhile stays as it is).
cmd_updater() { # DIR stop|start
  check_words updater 2 "$@"
  set_dir "${1:-}"
  load_state
  [ "$box_alive" = 1 ] || die "the box in $dir is not running"
  load_conf
  case ${2:-} in
  stop)
    [ -r "$state/updater.pid" ] || die "no updater runs in $dir"
    svc_updater_stop
    return "$updater_status"
    ;;
  start)
    [ ! -r "$state/updater.pid" ] || [ -r "$state/updater.status" ] || die "the updater runs already (devbox updater $dir stop)"
    # shellcheck source=/dev/null
    [ ! -r "$state/user" ] || . "$state/user"
    svc_updater_start || die "the updater did not start"
    say "updater pid $(cat "$state/updater.pid"); its log: $dir/updater.log"
    ;;
  *) usage "updater wants stop or start" ;;
  esac
}

# A restart of the panel as its boot loader makes it: the updater stopped (as `updater DIR stop` does), the
# boot contract applied to the two partitions (boot_choice, partitions.sh), the roles swapped on the command
# line when the other partition wins, the updater started again. The running version is the header
# partition's own, so the process's version line follows the swap. Neither bootable: the updater stays
# stopped, exit 1.
cmd_reboot() { # DIR
  check_words reboot 1 "$@"
  set_dir "${1:-}"
  load_state
  [ "$box_alive" = 1 ] || die "the box in $dir is not running"
  load_conf
  [ -x "$FWIMAGE_BIN" ] || die "no fwimage at $FWIMAGE_BIN"
  # The steps finish whatever becomes of the output (a reader that goes away, `| head -1`): SIGPIPE is
  # ignored and the lines are written once the updater runs again.
  trap '' PIPE
  : >"$state/reboot.out"
  if [ -r "$state/updater.pid" ]; then
    svc_updater_stop >"$state/reboot.out"
  fi
  read_roles
  local choice line
  choice=$(boot_choice) || die "the boot contract could not be applied to $header_part and $fallback_part"
  case $choice in
  last-booted) line="boot: last-booted: header=$header_part fallback=$fallback_part (unchanged)" ;;
  other)
    swap_roles
    line="boot: other: header=$header_part fallback=$fallback_part (roles swapped)"
    ;;
  neither)
    cat "$state/reboot.out" 2>/dev/null || true
    echo "devbox: boot: neither partition is bootable ($header_part, $fallback_part): the updater stays stopped" >&2 || true
    return 1
    ;;
  *) die "fwimage boot-choice answered '$choice'" ;;
  esac
  # shellcheck source=/dev/null
  [ ! -r "$state/user" ] || . "$state/user"
  svc_updater_start >/dev/null || die "the updater did not start"
  { cat "$state/reboot.out" && say "$line" && say "updater pid $(cat "$state/updater.pid"); its log: $dir/updater.log"; } 2>/dev/null || true
}

# The fallback partition's faults (partitions.sh), made in the running box.
cmd_fallback() { # DIR readonly|full SIZE|restore
  check_words fallback 3 "$@"
  set_dir "${1:-}"
  load_state
  [ "$box_alive" = 1 ] || die "the box in $dir is not running"
  fault_fallback "${2:-}" "${3:-}"
}

# One line about the running updater, read from /proc: pid, VmRSS and VmHWM in KiB, threads, open fds.
cmd_stats() {
  check_words stats 1 "$@"
  set_dir "${1:-}"
  load_state
  [ -r "$state/updater.pid" ] || die "no updater runs in $dir"
  local pid rss hwm threads fds
  pid=$(cat "$state/updater.pid")
  [ -r "/proc/$pid/status" ] || die "the updater (pid $pid) has ended"
  rss=$(awk '/^VmRSS:/ { print $2 }' "/proc/$pid/status")
  hwm=$(awk '/^VmHWM:/ { print $2 }' "/proc/$pid/status")
  threads=$(awk '/^Threads:/ { print $2 }' "/proc/$pid/status")
  fds=$(find "/proc/$pid/fd" -mindepth 1 -maxdepth 1 2>/dev/null | wc -l)
  echo "pid=$pid rss_kb=$rss hwm_kb=$hwm threads=$threads fds=$fds"
}
