# shellcheck shell=bash
# devbox: the namespaces of the box and of the LAN host, the holder processes that keep them, the veth
# pair between them, and the state file that finds them again.
# Sourced by tools/devbox/devbox.

readonly kPrefix=24 # of kBoxAddress and kLanAddress (state.sh)

# Sets ns_mode to "root" (plain namespaces) or "user" (through a user namespace), or explains and exits 3.
choose_ns_mode() {
  local err
  if [ "$(id -u)" -eq 0 ]; then
    if err=$(unshare --mount --net true 2>&1); then
      ns_mode=root
      return
    fi
  fi
  if err=$(unshare --user --map-root-user --mount --net true 2>&1); then
    ns_mode=user
    return
  fi
  echo "devbox: cannot create mount and network namespaces here: ${err:-refused}" >&2
  echo "devbox: run as root, or enable unprivileged user namespaces (kernel.unprivileged_userns_clone)" >&2
  exit 3
}

ns_inode() { readlink "/proc/$1/ns/$2" 2>/dev/null || true; }

# enter PID [nsenter options...] -- CMD...: runs CMD in the mount and network namespace of PID.
enter() {
  local pid=$1
  shift
  if [ "$ns_mode" = user ]; then
    nsenter -t "$pid" --user --preserve-credentials --mount --net "$@"
  else
    nsenter -t "$pid" --mount --net "$@"
  fi
}
in_box() { enter "$box_pid" -- "$@"; }
in_lan() { enter "$lan_pid" -- "$@"; }

# Waits until PID runs in namespaces other than ours (the holder has unshared); fails after 5 s.
wait_unshared() {
  local pid=$1 i
  for ((i = 0; i < 100; i++)); do
    kill -0 "$pid" 2>/dev/null || return 1
    local net mnt
    net=$(ns_inode "$pid" net)
    mnt=$(ns_inode "$pid" mnt)
    if [ -n "$net" ] && [ "$net" != "$(ns_inode $$ net)" ] && [ "$mnt" != "$(ns_inode $$ mnt)" ]; then
      return 0
    fi
    sleep 0.05
  done
  return 1
}

# Every process (but this script) in the box (the box's network and mount namespace) or on the LAN host.
# Both namespaces must match: the number of a namespace that has ended may come back for a new one.
box_processes() {
  find /proc/[0-9]*/ns -maxdepth 1 \( -name net -o -name mnt \) -printf '%h %f %l\n' 2>/dev/null |
    awk -v bn="$box_net" -v bm="${box_mnt:-}" -v ln="${lan_net:-}" -v lm="${lan_mnt:-}" -v me="$$" -v sp="$BASHPID" '
      { split($1, p, "/"); ns[p[3], $2] = $3; pids[p[3]] = 1 }
      END {
        for (pid in pids) {
          if (pid == me || pid == sp) continue
          n = ns[pid, "net"]; m = ns[pid, "mnt"]
          if ((n == bn && m == bm) || (ln != "" && n == ln && m == lm)) print pid
        }
      }'
}

# Ends every process of the box and the LAN host (the holders too): SIGTERM, then SIGKILL after 5 s.
# With the holders gone the namespaces, and every mount made in them, are released by the kernel.
sweep() {
  [ -n "${box_net:-}" ] || return 0
  local pids i
  pids=$(box_processes)
  [ -n "$pids" ] || return 0
  # shellcheck disable=SC2086
  kill -TERM $pids 2>/dev/null || true
  for ((i = 0; i < 100; i++)); do
    pids=$(box_processes)
    [ -n "$pids" ] || return 0
    sleep 0.05
  done
  # shellcheck disable=SC2086
  kill -KILL $pids 2>/dev/null || true
  for ((i = 0; i < 100; i++)); do
    [ -n "$(box_processes)" ] || return 0
    sleep 0.05
  done
  echo "devbox: processes still in the box after SIGKILL: $(box_processes | tr '\n' ' ')" >&2
  return 1
}

wire_network() {
  in_box ip link set lo up
  in_box ip link add eth0 type veth peer name eth0 netns "$lan_pid"
  in_box ip addr add "$kBoxAddress/$kPrefix" brd + dev eth0
  in_box ip link set eth0 up
  in_box ip route add default via "$kLanAddress" dev eth0
  in_lan ip link set lo up
  in_lan ip addr add "$kLanAddress/$kPrefix" brd + dev eth0
  in_lan ip link set eth0 up
  in_lan ip route add default dev eth0
}

make_namespaces() {
  local as_user=()
  [ "$ns_mode" != user ] || as_user=(--user --map-root-user)
  setsid unshare "${as_user[@]}" --mount --net --propagation private \
    -- sleep infinity </dev/null >/dev/null 2>&1 &
  box_pid=$!
  wait_unshared "$box_pid" || die "the box namespaces could not be made"
  box_net=$(ns_inode "$box_pid" net)
  box_mnt=$(ns_inode "$box_pid" mnt)
  save_state
  if [ "$ns_mode" = user ]; then
    setsid nsenter -t "$box_pid" --user --preserve-credentials -- unshare --mount --net --propagation private -- sleep infinity \
      </dev/null >/dev/null 2>&1 &
  else
    setsid unshare --mount --net --propagation private -- sleep infinity </dev/null >/dev/null 2>&1 &
  fi
  lan_pid=$!
  wait_unshared "$lan_pid" || die "the LAN host namespaces could not be made"
  lan_net=$(ns_inode "$lan_pid" net)
  lan_mnt=$(ns_inode "$lan_pid" mnt)
  [ "$lan_net" != "$box_net" ] || die "the LAN host shares the box's network namespace"
  save_state
}

save_state() {
  {
    echo "ns_mode=$ns_mode"
    echo "box_pid=$box_pid"
    echo "lan_pid=${lan_pid:-}"
    echo "box_net='$box_net'"
    echo "box_mnt='$box_mnt'"
    echo "lan_net='${lan_net:-}'"
    echo "lan_mnt='${lan_mnt:-}'"
  } >"$state/ns"
}

# Loads the box's state and checks that its holder is still the process it was (pids get reused).
load_state() {
  [ -r "$state/ns" ] || die "no box in $dir (devbox start $dir)"
  # shellcheck source=/dev/null
  . "$state/ns"
  if [ "$(ns_inode "$box_pid" net)" != "$box_net" ]; then
    box_alive=0
  else
    box_alive=1
  fi
}
