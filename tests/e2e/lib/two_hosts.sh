# Two test hosts in network namespaces of their own, joined by a veth pair: the client at
# 10.99.0.1 and the peer at 10.99.0.2. A DNS server on the peer answers every name under
# .gw.test with the peer's address, and the client's resolver asks it. two_hosts_down removes
# everything two_hosts_up made; callers run it on EXIT. Callers set `bin` to the Linux programs.

two_hosts_up() {
  local id=$$
  CLIENT_NS=vtnc-$id
  PEER_NS=vtnp-$id
  CLIENT_IF=vc$id
  PEER_IF=vp$id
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
  ip netns exec "$PEER_NS" dnsmasq --keep-in-foreground --no-resolv --no-hosts --user=root \
    --pid-file= --listen-address=10.99.0.2 --bind-interfaces --address=/gw.test/10.99.0.2 \
    >/dev/null 2>&1 &
  DNS_PID=$!
}

two_hosts_down() {
  [ -n "${DNS_PID:-}" ] && kill "$DNS_PID" 2>/dev/null && wait "$DNS_PID" 2>/dev/null
  [ -n "${CLIENT_NS:-}" ] && ip netns del "$CLIENT_NS" 2>/dev/null
  [ -n "${PEER_NS:-}" ] && ip netns del "$PEER_NS" 2>/dev/null
  [ -n "${CLIENT_NS:-}" ] && rm -rf "/etc/netns/$CLIENT_NS"
  return 0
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
