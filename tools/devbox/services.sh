# shellcheck shell=bash
# devbox: the box's services.
# Sourced by tools/devbox/devbox.

# Box services are started in the order of BOX_SERVICES and stopped in reverse; a service NAME is the pair
# of functions svc_NAME_start and svc_NAME_stop (spawn and stop_service run a daemon in the box or on the LAN
# host; in_box and in_lan run a command there). Start options of services are parsed in parse_start_option.

readonly kStopTimeout=${DEVBOX_STOP_TIMEOUT:-60}

BOX_SERVICES=(broker syslog devdata updater)

# Start options of the services, their variables and defaults in state.sh (the readiness segments' options
# are parsed by parse_readiness_option); returns the number of words consumed (0: not an option of ours).
parse_start_option() {
  case $1 in
  --running-version)
    [ $# -ge 2 ] || usage "option '--running-version' needs a value"
    running_version=$2
    return 2
    ;;
  --running-sequence)
    [ $# -ge 2 ] || usage "option '--running-sequence' needs a value"
    running_sequence=$2
    return 2
    ;;
  --running-key)
    { [ $# -ge 2 ] && [ -r "$2" ]; } || usage "--running-key needs a readable private key file (fwimage keygen OUT)"
    running_key=$(realpath -- "$2")
    return 2
    ;;
  --no-updater)
    with_updater=0
    return 1
    ;;
  --settings)
    [ $# -ge 2 ] || usage "option '--settings' needs a value"
    [ -r "$2" ] || die "--settings needs a readable record file, not '$2'"
    settings_file=$(realpath -- "$2")
    return 2
    ;;
  --settings-version)
    { [ $# -ge 2 ] && [[ $2 =~ ^0x[0-9A-Fa-f]+$ ]]; } || usage "--settings-version needs a hexadecimal version (0x4193)"
    settings_version=$2
    return 2
    ;;
  --storage)
    [ $# -ge 2 ] || usage "option '--storage' needs a value"
    [ -d "$2" ] || die "--storage needs a folder of prepared storage files, not '$2'"
    storage_seed=$(realpath -- "$2")
    return 2
    ;;
  --syslog)
    { [ $# -ge 2 ] && { [ "$2" = udp ] || [ "$2" = tcp ]; }; } || usage "--syslog needs udp or tcp"
    syslog_protocol=$2
    return 2
    ;;
  --user)
    { [ $# -ge 2 ] && [[ $2 =~ ^[a-z_][a-z0-9_-]{0,31}$ ]]; } || die "--user needs a user name such as updater"
    box_user=$2
    return 2
    ;;
  esac
  local n=0
  parse_readiness_option "$@" || n=$?
  [ "$n" -gt 0 ] || parse_image_trust_option "$@" || n=$?
  return "$n"
}

# Waits up to 10 s for PID (a service in the box) to listen on TCP PORT inside the box.
wait_listening() {
  local pid=$1 port=$2 name=$3 log=$4 i
  for ((i = 0; i < 200; i++)); do
    if ! kill -0 "$pid" 2>/dev/null; then
      echo "devbox: $name ended at start; its log ($log):" >&2
      tail -n 20 "$log" >&2 || true
      return 1
    fi
    if [ -n "$(in_box ss -Hltn "sport = :$port")" ]; then
      return 0
    fi
    sleep 0.05
  done
  echo "devbox: $name is not listening on port $port after 10 s" >&2
  return 1
}

# spawn box|lan NAME LOG CMD...: starts a long-running service in the box or on the LAN host, detached, with
# its output appended to LOG; its pid goes to the state folder as NAME.pid (see stop_service).
spawn() {
  local where=$1 name=$2 log=$3 pid=$box_pid
  shift 3
  [ "$where" = lan ] && pid=$lan_pid
  local as_user=()
  [ "$ns_mode" != user ] || as_user=(--user --preserve-credentials)
  setsid nsenter -t "$pid" "${as_user[@]}" --mount --net -- \
    "$@" </dev/null >>"$log" 2>&1 &
  echo $! >"$state/$name.pid"
}

# stop_service NAME: ends a service started with spawn (SIGTERM, then SIGKILL after 10 s).
stop_service() {
  [ -r "$state/$1.pid" ] || return 0
  stop_pid "$(cat "$state/$1.pid")" "$1"
  rm -f "$state/$1.pid"
}

stop_pid() { # PID NAME: SIGTERM, wait up to 10 s, then SIGKILL
  local pid=$1 i
  kill -0 "$pid" 2>/dev/null || return 0
  kill -TERM "$pid" 2>/dev/null || true
  for ((i = 0; i < 200; i++)); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.05
  done
  echo "devbox: $2 did not end on SIGTERM; killed" >&2
  kill -KILL "$pid" 2>/dev/null || true
}

# The broker's set-up is the device's: `busctl provision DIR/root` makes every missing account credential
# and the broker's files in DIR/root/CRED (existing credentials stay, so a restarted broker or box keeps
# them), which the box sees at CRED; the broker reads CRED/broker/mosquitto.conf.
svc_broker_start() {
  local conf=$UPDATER_BUS_CREDENTIAL_DIR/broker/mosquitto.conf log=$dir/broker.log
  if [ -n "${BUSCTL_BIN:-}" ] && [ -x "$BUSCTL_BIN" ]; then
    # Root of a user namespace is the invoking user: the broker has no privilege to drop there.
    local broker_user=()
    [ "$ns_mode" != user ] || broker_user=(--user root)
    in_box "$BUSCTL_BIN" provision "$dir/root" "${broker_user[@]}" >"$dir/provision.out" 2>&1 || {
      cat "$dir/provision.out" >&2
      die "busctl provision failed"
    }
  else
    # Without the bus tool: an open broker on localhost only, for tools that need no accounts.
    conf=$dir/broker/mosquitto.conf
    rm -rf "$dir/broker"
    mkdir -p "$dir/broker"
    cat >"$conf" <<EOF
listener 1883 localhost
allow_anonymous true
set_tcp_nodelay true
persistence false
EOF
    if [ "$ns_mode" = user ]; then echo "user root" >>"$conf"; fi
  fi
  install -m 600 /dev/null "$log" # the broker reports on its clients: root alone reads it
  spawn box broker "$log" mosquitto -c "$conf"
  wait_listening "$(cat "$state/broker.pid")" 1883 broker "$log"
}

svc_broker_stop() { stop_service broker; }

# The syslog peer on the LAN host. Only the input of the chosen protocol is loaded (nothing reads the LAN
# host's /dev/log or kernel log); received messages go through a rule set of their own, rsyslog's own
# messages to the default one.
svc_syslog_start() {
  [ -n "$syslog_protocol" ] || return 0
  command -v rsyslogd >/dev/null || die "rsyslog is not installed (scripts/setup)"
  case $dir in *'"'* | *\\*) die "the box folder must not contain quotes or backslashes for the syslog peer" ;; esac
  local rs=$dir/rsyslog log=$dir/rsyslog.log input=imudp ss_kind=u i pid
  [ "$syslog_protocol" = tcp ] && input=imtcp && ss_kind=t
  rm -rf "$rs"
  mkdir -p "$rs/work"
  : >"$dir/syslog.log"
  : >"$log"
  cat >"$rs/rsyslog.conf" <<EOF
# Written by devbox: the box's syslog peer ($syslog_protocol, port 514).
global(workDirectory="$rs/work" net.enableDNS="off" parser.escapeControlCharactersOnReceive="off")
module(load="$input")
template(name="devboxRaw" type="string" string="%rawmsg%\\n")
ruleset(name="devboxRemote") {
  action(type="omfile" file="$dir/syslog.log" template="devboxRaw" flushOnTXEnd="on")
}
input(type="$input" port="514" ruleset="devboxRemote")
*.* action(type="omfile" file="$rs/internal.log")
EOF
  spawn lan syslog "$log" rsyslogd -n -f "$rs/rsyslog.conf" -i "$rs/rsyslogd.pid"
  pid=$(cat "$state/syslog.pid")
  for ((i = 0; i < 200; i++)); do
    if ! kill -0 "$pid" 2>/dev/null; then
      echo "devbox: rsyslogd ended at start; its log ($log):" >&2
      tail -n 20 "$log" >&2 || true
      return 1
    fi
    [ -z "$(in_lan ss -Hl${ss_kind}n "sport = :514")" ] || return 0
    sleep 0.05
  done
  echo "devbox: rsyslogd is not receiving on $syslog_protocol port 514 after 10 s" >&2
  return 1
}
svc_syslog_stop() { stop_service syslog; }

# The updater runs under a small shell inside the box that records its exit status in the state folder.
svc_updater_start() {
  [ "$with_updater" = 1 ] || return 0
  rm -f "$state/updater.pid" "$state/updater.status"
  : >"$dir/updater.log"
  : >"$dir/updater.out"
  local as_user=() run=("$UPDATER_BIN")
  [ "$ns_mode" != user ] || as_user=(--user --preserve-credentials)
  # --user: its own uid and gid only, no capability in any set, no way back (the pid stays the updater's).
  [ -z "$box_user" ] || run=(setpriv --reuid="$box_uid" --regid="$box_gid" --clear-groups --inh-caps=-all
    --ambient-caps=-all --bounding-set=-all --no-new-privs -- "$UPDATER_BIN")
  # shellcheck disable=SC2016 # the inner shell expands its own arguments
  setsid nsenter -t "$box_pid" "${as_user[@]}" --mount --net -- bash -c '
    ( echo $BASHPID >"$1/updater.pid.tmp" && mv "$1/updater.pid.tmp" "$1/updater.pid" && exec "${@:3}" ) \
      </dev/null >>"$2/updater.out" 2>>"$2/updater.log"
    echo $? >"$1/updater.status.tmp" && mv "$1/updater.status.tmp" "$1/updater.status"
  ' updater "$state" "$dir" "${run[@]}" </dev/null >/dev/null 2>&1 &
  local i
  for ((i = 0; i < 100; i++)); do
    [ -r "$state/updater.pid" ] && return 0
    sleep 0.05
  done
  echo "devbox: the updater did not start" >&2
  return 1
}

# Prints the updater's exit status and leaves it in updater_status (empty: no updater ran).
svc_updater_stop() {
  updater_status=
  [ -r "$state/updater.pid" ] || return 0
  local pid i
  pid=$(cat "$state/updater.pid")
  if [ ! -r "$state/updater.status" ]; then
    kill -TERM "$pid" 2>/dev/null || true
    for ((i = 0; i < kStopTimeout * 20; i++)); do
      [ -r "$state/updater.status" ] && break
      sleep 0.05
    done
  else
    say "the updater had already ended"
  fi
  if [ ! -r "$state/updater.status" ]; then
    echo "devbox: the updater did not end within ${kStopTimeout} s of SIGTERM; killed" >&2
    kill -KILL "$pid" 2>/dev/null || true
    for ((i = 0; i < 100; i++)); do
      [ -r "$state/updater.status" ] && break
      sleep 0.05
    done
  fi
  updater_status=$(cat "$state/updater.status" 2>/dev/null || echo 137)
  local note=
  if [ "$updater_status" -gt 128 ] && [ "$updater_status" -lt 160 ]; then
    note=" (ended by signal $((updater_status - 128)))"
  fi
  echo "updater exit status: $updater_status$note"
  rm -f "$state/updater.pid"
}

services_start() {
  local s
  for s in "${BOX_SERVICES[@]}"; do
    "svc_${s}_start"
  done
}

services_stop() {
  local i
  for ((i = ${#BOX_SERVICES[@]} - 1; i >= 0; i--)); do
    "svc_${BOX_SERVICES[i]}_stop" || true
  done
}
