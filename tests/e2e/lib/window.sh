# The real window driven the way a person does: an X display (Xvfb when none is given), the host
# program on the client test host, clicks at the places of named items and typed keys through
# xdotool. Callers set `bin` and `work`, have run two_hosts_up, and end with window_down.
# The host program's diagnostic output, with its "stateChanged S E" lines, goes to WINDOW_LOG.

# display_up: DISPLAY from the caller when set, else a private Xvfb (XVFB_PID).
display_up() {
  if [ -n "${DISPLAY:-}" ] && [ -z "${WINDOW_FORCE_XVFB:-}" ]; then return 0; fi
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$work/display" \
    >"$work/xvfb.log" 2>&1 &
  XVFB_PID=$!
  local tries=0
  while [ ! -s "$work/display" ]; do
    tries=$((tries + 1))
    [ $tries -gt 100 ] && return 1
    sleep 0.1
  done
  export DISPLAY=":$(cat "$work/display")"
}

# locate NAME...: where each named item sits in the window (from the same module, drawn by the
# screenshot tool before the real window opens), kept as PLACE_NAME=X,Y.
declare -A PLACE
locate() {
  local name x y
  while read -r name x y; do PLACE[$name]="$x $y"; done < <("$bin/vortane-shots" --locate "$@" 2>/dev/null)
  for name in "$@"; do [ -n "${PLACE[$name]:-}" ] || return 1; done
}

# window_up LOG [VARIABLE=VALUE...]: the host program on the client host; WINDOW_ID once shown.
window_up() {
  WINDOW_LOG=$1
  shift
  mkdir -p -m 700 "$work/run" "$work/config"
  ip netns exec "$CLIENT_NS" env DISPLAY="$DISPLAY" VORTANE_RUNTIME_DIR="$work/run" \
    XDG_CONFIG_HOME="$work/config" VORTANE_GATEWAY_DOMAIN=.gw.test "$@" "$bin/vortane-hub" \
    >"$WINDOW_LOG" 2>&1 &
  WINDOW_PID=$!
  WINDOW_ID=$(timeout 30 xdotool search --sync --onlyvisible --name VORTANE | head -n 1)
  [ -n "$WINDOW_ID" ]
}

# click NAME: a left click in the middle of the named item.
click() {
  local x y left top
  read -r x y <<<"${PLACE[$1]}"
  eval "$(xdotool getwindowgeometry --shell "$WINDOW_ID" | sed -n 's/^X=/left=/p; s/^Y=/top=/p')"
  xdotool mousemove --sync $((left + x)) $((top + y)) click 1
}

# type_keys TEXT: typed into whatever holds the keyboard focus.
type_keys() {
  xdotool type --delay 60 "$1"
}

# window_shot FILE: the window as it is on the screen.
window_shot() {
  "$bin/vortane-shots" --grab "$WINDOW_ID" "$1"
}

window_down() {
  end_process "${WINDOW_PID:-}"
  WINDOW_PID=
  end_process "${XVFB_PID:-}"
  XVFB_PID=
}
