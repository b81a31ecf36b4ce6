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

# restart_outage SECONDS [PEER_OPTION...]: as link_outage, but the peer starts afresh at the
# link's return, as a phone whose Wi-Fi dropped or a restarted gateway does (it forgot the
# session). Sets TOOK to the seconds from the link's return to the first ping through the
# tunnel (empty when none came within 60 s). Not in a command substitution: the peer it starts
# must be this shell's child.
restart_outage() {
  local seconds=$1 back
  shift
  TOOK=
  ip netns exec "$CLIENT_NS" ping -i 0.2 10.77.0.1 >/dev/null 2>&1 &
  local ping=$!
  sleep 1
  ip -n "$PEER_NS" link set "$PEER_IF" down
  end_process "$PEER_PID"
  sleep "$seconds"
  ip -n "$PEER_NS" link set "$PEER_IF" up
  back=$(now_seconds)
  start_peer "$work/peer-restarted.log" --once 0 "$@"
  TOOK=$(recovery_time "$back" 60)
  local status=$?
  end_process "$ping"
  return $status
}

# silent_path SECONDS: every packet between the hosts dropped that long, with no link, address
# or route changing (a network that went quiet); prints the seconds from the path's return to
# the first ping through the tunnel.
silent_path() {
  ip netns exec "$CLIENT_NS" ping -i 0.2 10.77.0.1 >/dev/null 2>&1 &
  local ping=$! back
  sleep 1
  ip netns exec "$PEER_NS" nft -f - <<'RULES'
table inet silence {
  chain in { type filter hook prerouting priority raw; ip saddr 10.99.0.0/24 ip daddr 10.99.0.2 drop; }
  chain out { type filter hook output priority raw; ip saddr 10.99.0.2 ip daddr 10.99.0.0/24 drop; }
}
RULES
  sleep "$1"
  ip netns exec "$PEER_NS" nft delete table inet silence
  back=$(now_seconds)
  recovery_time "$back" 60
  local status=$?
  end_process "$ping"
  return $status
}

# sleep_outage SECONDS: logind says the computer goes to sleep, the service is frozen that long
# as a sleeping computer's programs are, then logind says it woke; prints the seconds from the
# resume to the first ping through the tunnel. Needs logind_up.
sleep_outage() {
  local service woke
  prepare_for_sleep true || return 1
  sleep 0.5
  service=$(service_pid) || return 1
  kill -STOP "$service"
  sleep "$1"
  kill -CONT "$service"
  woke=$(now_seconds)
  prepare_for_sleep false || return 1
  recovery_time "$woke" 60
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
# host's own; LOGIND_BUS is the bus's address for the service (DBUS_SYSTEM_BUS_ADDRESS). With
# NETWORKMANAGER=1 a stand-in NetworkManager runs on the same bus.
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
  wait_until 100 logind_answers || return 1
  [ "${NETWORKMANAGER:-0}" = 1 ] || return 0
  DBUS_SYSTEM_BUS_ADDRESS=$LOGIND_BUS ip netns exec "$CLIENT_NS" /usr/bin/python3 -m dbusmock \
    --system --template networkmanager >"$dir/networkmanager.log" 2>&1 &
  LOGIND_PIDS+=($!)
  wait_until 100 networkmanager_answers
}

networkmanager_answers() {
  DBUS_SYSTEM_BUS_ADDRESS=$LOGIND_BUS dbus-send --system --print-reply \
    --dest=org.freedesktop.NetworkManager /org/freedesktop/NetworkManager \
    org.freedesktop.DBus.Peer.Ping >/dev/null 2>&1
}

# connectivity N: the stand-in NetworkManager's Connectivity becomes N (2: a sign-in page).
connectivity() {
  DBUS_SYSTEM_BUS_ADDRESS=$LOGIND_BUS dbus-send --system --print-reply \
    --dest=org.freedesktop.NetworkManager /org/freedesktop/NetworkManager \
    org.freedesktop.DBus.Mock.SetConnectivity "uint32:$1" >/dev/null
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
