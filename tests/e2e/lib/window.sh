# The real window driven the way a person does: an X display (Xvfb when none is given), the host
# program on the client test host, clicks at the places of named items and typed keys through
# xdotool. Where an item is and which states the window showed come from the program's test
# inspector (its socket is INSPECTOR). Callers set `bin` and `work`, have run two_hosts_up, and
# end with window_down. The host program's output goes to WINDOW_LOG.
WINDOW_LIB=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# display_up: DISPLAY from the caller when set, else a private Xvfb (XVFB_PID).
display_up() {
  if [ -n "${DISPLAY:-}" ] && [ -z "${WINDOW_FORCE_XVFB:-}" ]; then return 0; fi
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$work/display" \
    >"$work/xvfb.log" 2>&1 &
  XVFB_PID=$!
  wait_until 100 test -s "$work/display" || return 1
  export DISPLAY=":$(cat "$work/display")"
}

# private_programs: a copy of the build's host program and service in a folder of this run's
# own. A starting window ends every running copy of the service it would start, so two tests
# running the build's own pair at once would end each other's tunnels.
private_programs() {
  if [ ! -x "$work/programs/vortane-hub" ]; then
    mkdir -p "$work/programs" &&
      cp "$bin/vortane-hub" "$bin/vortane-any" "$bin/libvortane_inspector.so" "$work/programs/" ||
      return 1
  fi
  echo "$work/programs/vortane-hub"
}

# window_up LOG [VARIABLE=VALUE...]: the host program on the client host; WINDOW_ID once shown.
# WINDOW_PROGRAM runs another copy (default: a private copy of the build's); WINDOW_USER runs it
# as that user, with WINDOW_HOME (a folder of that user's) as its runtime and settings folder.
window_up() {
  WINDOW_LOG=$1
  shift
  local program=${WINDOW_PROGRAM:-} as=() folders
  [ -n "$program" ] || program=$(private_programs) || return 1
  if [ -n "${WINDOW_USER:-}" ]; then
    as=(runuser -u "$WINDOW_USER" --)
    folders=(XDG_RUNTIME_DIR="$WINDOW_HOME/run" XDG_CONFIG_HOME="$WINDOW_HOME/config")
    INSPECTOR=$WINDOW_HOME/run/inspector
  else
    mkdir -p -m 700 "$work/run" "$work/config"
    folders=(VORTANE_RUNTIME_DIR="$work/run" XDG_CONFIG_HOME="$work/config")
    INSPECTOR=$work/run/inspector
  fi
  ip netns exec "$CLIENT_NS" "${as[@]}" env DISPLAY="$DISPLAY" "${folders[@]}" \
    VORTANE_INSPECTOR="$INSPECTOR" \
    VORTANE_GATEWAY_DOMAIN=.gw.test "$@" "$program" >"$WINDOW_LOG" 2>&1 &
  WINDOW_PID=$!
  WINDOW_ID=$(shown_window 30)
}

# shown_window SECONDS: the id of the program's visible window once it shows. Every search is a
# fresh try: a short-lived toolkit window that goes while xdotool looks at it ends xdotool with
# an X error.
shown_window() {
  local deadline=$((SECONDS + $1)) id
  while [ $SECONDS -lt $deadline ]; do
    id=$(xdotool search --onlyvisible --name VORTANE 2>/dev/null | head -n 1)
    if [ -n "$id" ]; then
      echo "$id"
      return 0
    fi
    sleep 0.2
  done
  return 1
}

# user_home USER: a folder of that user's for window_up (WINDOW_HOME), with a private runtime
# folder as a login would give.
user_home() {
  WINDOW_HOME=$(mktemp -d)
  mkdir -m 700 "$WINDOW_HOME/run" "$WINDOW_HOME/config"
  chown -R "$1:" "$WINDOW_HOME"
  chmod 711 "$WINDOW_HOME"
}

# ask REQUEST...: the inspector's answer to each request, one line each (see the inspector's
# header for the requests).
ask() {
  /usr/bin/python3 "$WINDOW_LIB/ask_inspector.py" "$INSPECTOR" "$@"
}

# click NAME: a left click in the middle of the named item, as it is shown now.
click() {
  local x y
  read -r x y < <(ask "where $1")
  [[ "$x" =~ ^-?[0-9]+$ ]] || { echo "no $1 is shown" >&2; return 1; }
  xdotool mousemove --sync "$x" "$y" click 1
}

# focused NAME SECONDS: true once the named item holds the keyboard focus (a dialog takes it
# only once it has opened: keys typed before then are lost).
focused() {
  local deadline=$((SECONDS + $2))
  while [ $SECONDS -lt $deadline ]; do
    [ "$(ask "read $1 activeFocus")" = true ] && return 0
    sleep 0.1
  done
  return 1
}

# states_shown: the state reports the window took, "S E" each, oldest first.
states_shown() {
  ask states | tr ';' '\n'
}

# times_shown "S E": how often the window took that report.
times_shown() {
  states_shown | grep -cx "$1"
}

# shown_more "S E" COUNT SECONDS: true once the window has taken that report more than COUNT
# times.
shown_more() {
  local deadline=$((SECONDS + $3))
  while [ $SECONDS -lt $deadline ]; do
    [ "$(times_shown "$1")" -gt "$2" ] && return 0
    sleep 0.2
  done
  return 1
}

# shown "S E" SECONDS: true once the window has taken that report.
shown() {
  shown_more "$1" 0 "$2"
}

# last_shown "S E" SECONDS: true once that is the last report the window took.
last_shown() {
  local deadline=$((SECONDS + $2))
  while [ $SECONDS -lt $deadline ]; do
    [ "$(states_shown | tail -n 1)" = "$1" ] && return 0
    sleep 0.2
  done
  return 1
}

# last_shown_within "S E" MS: as last_shown, to the millisecond.
last_shown_within() {
  local deadline=$(($(date +%s%3N) + $2))
  while [ "$(date +%s%3N)" -lt "$deadline" ]; do
    [ "$(states_shown | tail -n 1)" = "$1" ] && return 0
    sleep 0.05
  done
  return 1
}

# type_keys TEXT: typed into whatever holds the keyboard focus.
type_keys() {
  xdotool type --delay 60 "$1"
}

# window_shot FILE: the window as it is on the screen.
window_shot() {
  "$bin/vortane-shots" --grab "$WINDOW_ID" "$1"
}

# window_close: ends the host program; window_down: that and the private display.
window_close() {
  end_process "${WINDOW_PID:-}"
  WINDOW_PID=
}
window_down() {
  window_close
  end_process "${XVFB_PID:-}"
  XVFB_PID=
}
