# Two test hosts in network namespaces of their own, joined by a veth pair: the client at
# 10.99.0.1 and the peer at 10.99.0.2. A DNS server on the peer answers every name under
# .gw.test with the peer's address (dns_up restarts it with more), and the client's resolver
# asks it (each query is written to DNS_LOG when the caller sets it). What the service learns
# for its user (XDG_STATE_HOME) is kept in a folder of the test's own. two_hosts_down removes
# everything two_hosts_up and discovery_up made; callers run it on EXIT. Callers set `bin` to
# the Linux programs.

two_hosts_up() {
  local id=$$
  DISCOVERY_PIDS=()
  CLIENT_NS=vtnc-$id
  PEER_NS=vtnp-$id
  CLIENT_IF=vc$id
  PEER_IF=vp$id
  HOSTS_STATE=$(mktemp -d) || return 1
  export XDG_STATE_HOME=$HOSTS_STATE
  ip netns add "$CLIENT_NS" && ip netns add "$PEER_NS" || return 1
  ip link add "$CLIENT_IF" type veth peer name "$PEER_IF" || return 1
  ip link set "$CLIENT_IF" netns "$CLIENT_NS"
  ip link set "$PEER_IF" netns "$PEER_NS"
  ip -n "$CLIENT_NS" addr add 10.99.0.1/24 dev "$CLIENT_IF"
  ip -n "$PEER_NS" addr add 10.99.0.2/24 dev "$PEER_IF"
  for ns in "$CLIENT_NS" "$PEER_NS"; do ip -n "$ns" link set lo up; done
  ip -n "$CLIENT_NS" link set "$CLIENT_IF" up
  ip -n "$PEER_NS" link set "$PEER_IF" up
  mkdir -p "/etc/netns/$CLIENT_NS"
  echo "nameserver 10.99.0.2" >"/etc/netns/$CLIENT_NS/resolv.conf"
  dns_up
}

# dns_up [DNSMASQ OPTION...]: (re)starts the peer's DNS server, with these options too (a
# --txt-record, say); returns once it answers.
dns_up() {
  end_process "${DNS_PID:-}"
  local logging=()
  [ -n "${DNS_LOG:-}" ] && logging=(--log-queries "--log-facility=$DNS_LOG")
  ip netns exec "$PEER_NS" dnsmasq --keep-in-foreground --no-resolv --no-hosts --user=root \
    --pid-file= --listen-address=10.99.0.2 --bind-interfaces --address=/gw.test/10.99.0.2 \
    "${logging[@]}" "$@" >/dev/null 2>&1 &
  DNS_PID=$!
  wait_until 50 bash -c "ip netns exec '$PEER_NS' ss -Hlun 'src 10.99.0.2:53' | grep -q ."
}

# discovery_up DIR: each host gets an IPv6 address on the link (fd00:99::1 and ::2), a D-Bus
# system bus and an avahi-daemon of its own, so announcements cross the veth as real
# multicast. Programs reach their host's daemon through CLIENT_BUS or PEER_BUS (values for
# DBUS_SYSTEM_BUS_ADDRESS). DIR holds the buses' sockets, configurations and logs.
discovery_up() {
  local dir=$1
  ip -n "$CLIENT_NS" addr add fd00:99::1/64 dev "$CLIENT_IF" nodad || return 1
  ip -n "$PEER_NS" addr add fd00:99::2/64 dev "$PEER_IF" nodad || return 1
  CLIENT_BUS="unix:path=$dir/client-bus"
  PEER_BUS="unix:path=$dir/peer-bus"
  discovery_host client "$CLIENT_NS" "$CLIENT_IF" "$dir" || return 1
  discovery_host peer "$PEER_NS" "$PEER_IF" "$dir" || return 1
  wait_for "$dir/client-avahi.log" "Server startup complete" 10 &&
    wait_for "$dir/peer-avahi.log" "Server startup complete" 10
}

# discovery_host SIDE NS IFACE DIR: the bus and the daemon of one host.
discovery_host() {
  local side=$1 ns=$2 iface=$3 dir=$4
  [ -n "$ns" ] || return 1
  sed -e "s|@BUS@|$dir/$side-bus|" "$(dirname "${BASH_SOURCE[0]}")/system-bus.conf" \
    >"$dir/$side-bus.conf"
  sed -e "s|@HOST@|vtn-$side-$$|" -e "s|@IFACE@|$iface|" \
    "$(dirname "${BASH_SOURCE[0]}")/avahi-daemon.conf" >"$dir/$side-avahi.conf"
  ip netns exec "$ns" dbus-daemon --config-file="$dir/$side-bus.conf" --nofork --nopidfile \
    >"$dir/$side-bus.log" 2>&1 &
  DISCOVERY_PIDS+=($!)
  wait_until 50 test -S "$dir/$side-bus" || return 1
  # avahi-daemon keeps its pid file and socket under /run: each daemon gets a private /run in
  # a mount namespace of its own (unshare's default propagation keeps the mount inside).
  DBUS_SYSTEM_BUS_ADDRESS="unix:path=$dir/$side-bus" ip netns exec "$ns" \
    unshare --mount --propagation private -- "$(dirname "${BASH_SOURCE[0]}")/private-run" \
    "$(readlink /proc/self/ns/mnt)" avahi-daemon -f "$dir/$side-avahi.conf" --no-drop-root \
    --no-chroot --no-rlimits --no-proc-title >"$dir/$side-avahi.log" 2>&1 &
  DISCOVERY_PIDS+=($!)
}

two_hosts_down() {
  local pid
  for pid in ${DISCOVERY_PIDS[@]+"${DISCOVERY_PIDS[@]}"} ${DNS_PID:-}; do end_process "$pid"; done
  if [ -n "${CLIENT_NS:-}" ]; then
    end_inside "$CLIENT_NS"
    ip netns del "$CLIENT_NS" 2>/dev/null || true
    rm -rf "/etc/netns/$CLIENT_NS"
  fi
  if [ -n "${PEER_NS:-}" ]; then
    end_inside "$PEER_NS"
    ip netns del "$PEER_NS" 2>/dev/null
  fi
  [ -n "${HOSTS_STATE:-}" ] && rm -rf "$HOSTS_STATE"
  return 0
}

# end_inside NS: ends what still runs on a test host, all of it started by the test (a tunnel
# service that a closed window leaves running, say), so nothing outlives the host it ran on.
end_inside() {
  local pids
  pids=$(ip netns pids "$1" 2>/dev/null)
  [ -n "$pids" ] || return 0
  kill $pids 2>/dev/null
  wait_until 50 bash -c "[ -z \"\$(ip netns pids '$1' 2>/dev/null)\" ]" ||
    kill -KILL $(ip netns pids "$1" 2>/dev/null) 2>/dev/null
  return 0
}

# end_process PID: ends a process this shell started and waits for it; never fails, so that
# callers running under `set -e` still clean up everything. The status of a process ended by
# the signal (143) must not become the caller's: under `set -e` a failing last command of an
# && list ends the whole script, even inside an EXIT trap.
end_process() {
  [ -n "${1:-}" ] || return 0
  kill "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}

# wait_until TRIES COMMAND...: true once COMMAND succeeds, tried every tenth of a second.
wait_until() {
  local tries=$1
  shift
  until "$@"; do
    tries=$((tries - 1))
    [ "$tries" -gt 0 ] || return 1
    sleep 0.1
  done
}

# wait_for FILE TEXT SECONDS: true once TEXT shows in FILE.
wait_for() {
  local deadline=$((SECONDS + $3))
  while [ $SECONDS -lt $deadline ]; do
    grep -q "$2" "$1" 2>/dev/null && return 0
    sleep 0.2
  done
  return 1
}

# start_peer LOG SWITCHES...: the reference peer on the peer host (PIN 12345678), ready to be
# called once LOG says so; its process is PEER_PID.
start_peer() {
  local log=$1
  shift
  ip netns exec "$PEER_NS" "$bin/vortane-testpeer" --pin 12345678 --listen 10.99.0.2 "$@" \
    >"$log" 2>&1 &
  PEER_PID=$!
  wait_for "$log" listening 10
}

# check NAME COMMAND...: one named check, counted in `failures` when it fails.
failures=0
check() {
  local name=$1
  shift
  if "$@"; then echo "ok: $name"; else echo "FAILED: $name"; failures=$((failures + 1)); fi
}
