# Outages under a running tunnel on the test hosts (two_hosts.sh), and how long the tunnel takes
# to carry a ping again. Callers have a tunnel up between CLIENT_NS and the peer at 10.77.0.1.

# tunnel_pings: one ping through the tunnel answered within a second.
tunnel_pings() { ip netns exec "$CLIENT_NS" ping -c 1 -W 1 10.77.0.1 >/dev/null 2>&1; }

# now_seconds: the time, to the millisecond.
now_seconds() { date +%s.%3N; }

# recovery_time SINCE LIMIT: pings until one is answered; prints the seconds since SINCE, or
# fails after LIMIT seconds.
recovery_time() {
  local since=$1 until=$((SECONDS + $2))
  while [ $SECONDS -lt $until ]; do
    if tunnel_pings; then
      echo "$(now_seconds) - $since" | bc
      return 0
    fi
  done
  return 1
}

# link_outage SECONDS: the peer's link down that long under a running ping (the client's link
# loses its carrier, as when a laptop loses its access point); prints the seconds from the
# link's return to the first ping answered through the tunnel, or fails after 60 s.
link_outage() {
  ip netns exec "$CLIENT_NS" ping -i 0.2 10.77.0.1 >/dev/null 2>&1 &
  local ping=$! back
  sleep 1
  ip -n "$PEER_NS" link set "$PEER_IF" down
  sleep "$1"
  ip -n "$PEER_NS" link set "$PEER_IF" up
  back=$(now_seconds)
  recovery_time "$back" 60
  local status=$?
  end_process "$ping"
  return $status
}

# address_change NEW: the client's address on its link becomes NEW (in the same net); prints
# the seconds to the first ping answered through the tunnel after the change.
address_change() {
  local old
  # As a renewed lease does: the new address first, then the old goes and the new stays.
  ip netns exec "$CLIENT_NS" sysctl -qw "net.ipv4.conf.$CLIENT_IF.promote_secondaries=1"
  old=$(ip -n "$CLIENT_NS" -4 -o addr show dev "$CLIENT_IF" | awk '{print $4}' | head -n 1)
  ip -n "$CLIENT_NS" addr add "$1/24" dev "$CLIENT_IF" || return 1
  ip -n "$CLIENT_NS" addr del "$old" dev "$CLIENT_IF" || return 1
  recovery_time "$(now_seconds)" 60
}

# logind_up DIR: a stand-in logind (python3-dbusmock's template) on a system bus of the client
# host's own; LOGIND_BUS is the bus's address for the service (DBUS_SYSTEM_BUS_ADDRESS).
logind_up() {
  local dir=$1
  sed -e "s|@BUS@|$dir/logind-bus|" "$(dirname "${BASH_SOURCE[0]}")/system-bus.conf" \
    >"$dir/logind-bus.conf"
  ip netns exec "$CLIENT_NS" dbus-daemon --config-file="$dir/logind-bus.conf" --nofork \
    --nopidfile >"$dir/logind-bus.log" 2>&1 &
  LOGIND_PIDS=($!)
  wait_until 50 test -S "$dir/logind-bus" || return 1
  LOGIND_BUS="unix:path=$dir/logind-bus"
  DBUS_SYSTEM_BUS_ADDRESS=$LOGIND_BUS ip netns exec "$CLIENT_NS" /usr/bin/python3 -m dbusmock \
    --system --template logind >"$dir/logind.log" 2>&1 &
  LOGIND_PIDS+=($!)
  wait_until 100 logind_answers
}

logind_answers() {
  DBUS_SYSTEM_BUS_ADDRESS=$LOGIND_BUS dbus-send --system --print-reply \
    --dest=org.freedesktop.login1 /org/freedesktop/login1 \
    org.freedesktop.DBus.Peer.Ping >/dev/null 2>&1
}

# prepare_for_sleep true|false: logind's signal, sent by the stand-in under logind's name.
prepare_for_sleep() {
  DBUS_SYSTEM_BUS_ADDRESS=$LOGIND_BUS /usr/bin/python3 -c '
import sys, dbus
bus = dbus.SystemBus()
mock = bus.get_object("org.freedesktop.login1", "/org/freedesktop/login1")
mock.EmitSignal("org.freedesktop.login1.Manager", "PrepareForSleep", "b",
                [dbus.Boolean(sys.argv[1] == "true")], dbus_interface="org.freedesktop.DBus.Mock")
' "$1"
}

logind_down() {
  local pid
  for pid in ${LOGIND_PIDS[@]+"${LOGIND_PIDS[@]}"}; do end_process "$pid"; done
  LOGIND_PIDS=()
}

# service_pid: the service program running on the client host (started by this test's host).
service_pid() {
  local pid
  for pid in $(ip netns pids "$CLIENT_NS"); do
    [ "$(readlink "/proc/$pid/exe" 2>/dev/null)" = "$(readlink -f "$bin/vortane-any")" ] &&
      echo "$pid" && return 0
  done
  return 1
}
