# shellcheck shell=bash
# devbox: the readiness segments and the start options that say when they come.
# Sourced by tools/devbox/devbox.

# The readiness segments in the box's /dev/shm, as the device's other processes publish them: at once, S
# seconds later (a sleeping publisher in the box, started just before the updater), or never.
device_identity=panel-sim
device_mac=02:00:0a:4d:00:02
device_serial=SIM0000000000001
system_ready_after=0
device_data_after=0

# The start options of the readiness segments; returns the number of words consumed (0: not one of them).
parse_readiness_option() {
  case $1 in
  --no-system-ready | --no-device-data)
    [ "$1" = --no-system-ready ] && system_ready_after=never || device_data_after=never
    return 1
    ;;
  --system-ready-after | --device-data-after)
    { [ $# -ge 2 ] && [[ $2 =~ ^[0-9]+(\.[0-9]+)?$ ]]; } || usage "$1 needs a number of seconds"
    [ "$1" = --system-ready-after ] && system_ready_after=$2 || device_data_after=$2
    return 2
    ;;
  --identity | --mac | --serial)
    [ $# -ge 2 ] || usage "option '$1' needs a value"
    case $1 in
    --identity) device_identity=$2 ;;
    --mac) device_mac=$2 ;;
    --serial) device_serial=$2 ;;
    esac
    return 2
    ;;
  esac
  return 0
}

# shellcheck disable=SC2016 # the inner shell expands its own arguments
publish_segment() { # NAME AFTER DEVDATA-ARGS...
  local name=$1 after=$2
  shift 2
  case $after in
  never) ;;
  0) in_box "$DEVDATA_BIN" "$@" >/dev/null || die "devdata $1 failed" ;;
  *) spawn box "$name" "$dir/devdata.log" bash -c 'sleep "$1" && shift && exec "$@"' publish "$after" "$DEVDATA_BIN" "$@" ;;
  esac
}
svc_devdata_start() {
  : >"$dir/devdata.log"
  # The device data are checked here, so that a bad value fails the start rather than a late publisher.
  if [ "$device_data_after" != never ] && [ "$device_data_after" != 0 ]; then
    in_box env DEVDATA_SHM_DIR="$state" "$DEVDATA_BIN" device --identity "$device_identity" --mac "$device_mac" \
      --serial "$device_serial" >/dev/null || die "bad device data (--identity, --mac, --serial)"
    rm -f "$state/DeviceDataAvailability"
  fi
  publish_segment devdata-system "$system_ready_after" system-ready
  publish_segment devdata-device "$device_data_after" device --identity "$device_identity" --mac "$device_mac" \
    --serial "$device_serial"
}
svc_devdata_stop() {
  stop_service devdata-system
  stop_service devdata-device
}
