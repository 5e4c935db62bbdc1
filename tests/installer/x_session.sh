# A real X server for end-to-end runs of the installer: Xvfb on a display it picks itself, and
# helpers to wait for windows and log lines, press keys and take pictures. Sourced by bash scripts.

x_session_pid=""

# The installer waits while any quillmark process runs, and tests run quillmark: in a process table
# of its own (where the machine allows one), a script sees only its own processes. Call as
#   run_with_own_process_table "$0" "$@"
run_with_own_process_table() {
  if [ -z "${QM_OWN_PROCESS_TABLE:-}" ] && unshare --pid --fork --mount-proc true 2>/dev/null; then
    QM_OWN_PROCESS_TABLE=1 exec unshare --pid --fork --mount-proc bash "$@"
  fi
}

# The installer's window, once it is up. While a quillmark runs elsewhere on the machine the
# installer asks to quit it first: Continue, until it has gone.
wait_for_installer_window() {
  local i
  for i in $(seq 600); do
    window_exists "QuillmarkIII Installer" && break
    window_exists "Plugin Alert" && press Return
    sleep 0.1
  done
  wait_for_window "QuillmarkIII Installer"
}

# Starts Xvfb and exports DISPLAY.
start_x_session() {
  command -v Xvfb >/dev/null && command -v xdotool >/dev/null && command -v import >/dev/null ||
    { echo "needs Xvfb, xdotool and ImageMagick (scripts/setup installs them)" >&2; return 1; }
  local fifo
  fifo=$(mktemp -u)
  mkfifo "$fifo"
  Xvfb -displayfd 9 -screen 0 1280x800x24 -nolisten tcp 9>"$fifo" 2>/dev/null &
  x_session_pid=$!
  local display=""
  read -r -t 20 display <"$fifo" || true
  rm -f "$fifo"
  [ -n "$display" ] || { echo "Xvfb did not start" >&2; return 1; }
  export DISPLAY=":$display"
}

stop_x_session() {
  [ -n "$x_session_pid" ] && kill "$x_session_pid" 2>/dev/null && wait "$x_session_pid" 2>/dev/null || true
  x_session_pid=""
}

# The id of the visible window with exactly this title, waiting up to 20 s for it.
wait_for_window() {
  local title=$1 id="" i
  for i in $(seq 200); do
    id=$(xdotool search --onlyvisible --name "^$title\$" 2>/dev/null | tail -1 || true)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  echo "no window \"$title\"" >&2
  return 1
}

window_exists() { [ -n "$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null || true)" ]; }

# Waits up to 20 s for a line holding the text to appear in a file.
wait_for_line() {
  local file=$1 text=$2 i
  for i in $(seq 200); do
    grep -qF -- "$text" "$file" 2>/dev/null && return 0
    sleep 0.1
  done
  echo "\"$text\" never appeared in $file" >&2
  return 1
}

press() { xdotool key --clearmodifiers "$@"; }

# A picture of the window at its real size, with whatever lies over it (alerts, sheets).
picture_of_window() {
  local id=$1 file=$2 geometry
  sleep 0.4  # let the last change paint
  geometry=$(xwininfo -id "$id" | awk '/Absolute upper-left X/{x=$NF} /Absolute upper-left Y/{y=$NF} /Width:/{w=$NF} /Height:/{h=$NF} END{print w "x" h "+" x "+" y}')
  import -window root -crop "$geometry" +repage "$file"
}

# Waits up to 20 s for a process to end; its status, or 124 when it did not.
wait_for_exit() {
  local pid=$1 i
  for i in $(seq 200); do
    if ! kill -0 "$pid" 2>/dev/null; then
      wait "$pid" && return 0 || return $?
    fi
    sleep 0.1
  done
  return 124
}
