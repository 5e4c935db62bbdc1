#!/usr/bin/env bash
# The installer end to end, in a real X server, as the user who runs it (root in CI): Return pressed
# through the wizard installs into a fake prefix; the host program, copied away from the build,
# engraves with what was installed; a second run replaces the files and leaves the chosen folder's
# mode and owner; links planted in the target are not followed; a read-only target shows
# "Installer Error" and nothing is written.
#   e2e_install.sh BUNDLE QUILLMARK PICTURE [PICTURES_FOLDER]
set -euo pipefail
bundle=$1 host=$2 picture=$3 pictures=${4:-}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/x_session.sh"
run_with_own_process_table "$0" "$@"

work=$(mktemp -d /tmp/qm-installer-e2e-XXXXXX)
mounted=""
cleanup() {
  [ -n "$mounted" ] && umount "$mounted" 2>/dev/null || true
  stop_x_session
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

start_x_session
export QT_QPA_PLATFORM=xcb XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime"
export QUILLMARK_USER_PLUGINS_DIR="$work/no-user-folder" QUILLMARK_APPLICATIONS_DIR="$work/opt"
mkdir -p "$work/opt" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

installer_pid=""
# Starts the installer for the plug-ins folder $1, its log in $2.
start_installer() {
  QUILLMARK_PLUGINS_DIR=$1 "$bundle/quillmark-installer" >"$2" 2>&1 &
  installer_pid=$!
}

# Presses Return through the wizard: intro, license (answering the question), the recommended
# folder, and, once the copy is done, Close. Pictures of each page go to $1 when given.
return_through_wizard() {
  local log=$1 shots=${2:-} id i
  id=$(wait_for_installer_window)
  xdotool windowfocus --sync "$id"
  if [ -n "$shots" ]; then picture_of_window "$id" "$shots/1-intro.png"; fi
  # Return on the intro page, then on the license page; a press sent before the window takes
  # keys is pressed again.
  for i in 1 2 3 4; do
    press Return
    sleep 0.6
    window_exists "License Agreement" && break
    if [ -n "$shots" ] && [ ! -f "$shots/2-license.png" ]; then picture_of_window "$id" "$shots/2-license.png"; fi
  done
  wait_for_window "License Agreement" >/dev/null
  if [ -n "$shots" ]; then picture_of_window "$id" "$shots/3-question.png"; fi
  press Return
  wait_for_line "$log" "Yes was pressed!"
  if [ -n "$shots" ]; then picture_of_window "$id" "$shots/4-destination.png"; fi
  press Return
  wait_for_line "$log" "Start Copying..."
  if [ -n "$shots" ]; then picture_of_window "$id" "$shots/5-installing.png"; fi
}

finish_wizard() {
  local log=$1 shots=${2:-} id
  wait_for_line "$log" "Copy Success"
  id=$(wait_for_window "QuillmarkIII Installer")
  if [ -n "$shots" ]; then picture_of_window "$id" "$shots/6-finish.png"; fi
  press Return
  wait_for_exit "$installer_pid" || fail "the installer ended with $? after Close"
}

# The alert of a failed copy: its picture, then OK and the window closed.
expect_installer_error() {
  local log=$1 shot=${2:-} id
  id=$(wait_for_window "Installer Error")
  grep -qF "Copy error:" "$log" || fail "no copy error logged"
  if [ -n "$shot" ]; then picture_of_window "$(wait_for_window "QuillmarkIII Installer")" "$shot"; fi
  press Return
  kill "$installer_pid" && wait "$installer_pid" 2>/dev/null || true
}

listing() { (cd "$1" && find . -printf '%p %y %m %u:%g %s\n' | sort); }

plugins="$work/prefix/lib/quillmark/Plug-Ins"
target="$plugins/QuillmarkIII"
resources="$bundle/Contents/Resources"
mkdir -p "$plugins"
if [ -n "$pictures" ]; then mkdir -p "$pictures"; fi

echo "1. Return through the wizard installs into the empty plug-ins folder"
start_installer "$plugins" "$work/run1.log"
return_through_wizard "$work/run1.log" "$pictures"
finish_wizard "$work/run1.log" "$pictures"
cmp "$resources/M1/QuillmarkIII/QuillmarkIII.plugin" "$target/QuillmarkIII.plugin" || fail "plug-in not installed"
diff -r "$resources/QuillmarkIII/QuillmarkIII" "$target/QuillmarkIII" || fail "data folder not installed"
[ "$(stat -c %a "$target/QuillmarkIII.plugin")" = 755 ] || fail "the plug-in is not 0755"
[ -z "$(find "$target" -type d ! -perm 0755)" ] || fail "folders not 0755"
[ -z "$(find "$target/QuillmarkIII" -type f ! -perm 0644)" ] || fail "data files not 0644"

echo "2. quillmark copied away from the build engraves with the installed plug-in"
mkdir -p "$work/away/bin"
cp "$host" "$work/away/bin/quillmark"
QT_QPA_PLATFORM=offscreen QUILLMARK_PLUGINS_DIR="$plugins" "$work/away/bin/quillmark" "$picture" -o "$work/installed.png" ||
  fail "the copied host did not engrave"
QT_QPA_PLATFORM=offscreen "$host" "$picture" -o "$work/staged.png"
cmp "$work/installed.png" "$work/staged.png" || fail "the installed plug-in engraves differently"
if QT_QPA_PLATFORM=offscreen QUILLMARK_PLUGINS_DIR="$work/empty" "$work/away/bin/quillmark" "$picture" -o "$work/none.png" 2>/dev/null; then
  fail "the copied host engraved without any plug-in"
fi

echo "3. Again over that install: files replaced, the user's own kept, the chosen folder untouched"
chmod 0750 "$plugins"
chown 4321:4321 "$plugins" 2>/dev/null || true
before=$(stat -c '%a %u:%g' "$plugins")
echo "damaged" >"$target/QuillmarkIII.plugin"
echo "mine" >"$target/QuillmarkIII/Presets/User/Mine.qm3pst"
start_installer "$plugins" "$work/run2.log"
return_through_wizard "$work/run2.log"
finish_wizard "$work/run2.log"
cmp "$resources/M1/QuillmarkIII/QuillmarkIII.plugin" "$target/QuillmarkIII.plugin" || fail "the plug-in was not replaced"
[ "$(cat "$target/QuillmarkIII/Presets/User/Mine.qm3pst")" = mine ] || fail "the user's preset was lost"
[ "$(stat -c '%a %u:%g' "$plugins")" = "$before" ] || fail "the chosen folder changed: $(stat -c '%a %u:%g' "$plugins")"
[ -z "$(find "$target" -name '.qm-install-*')" ] || fail "temporary files left"

echo "4. Links planted in the target are not followed"
mkdir -p "$work/outside"
echo precious >"$work/outside/victim"
ln -sf "$work/outside/victim" "$target/QuillmarkIII.plugin"
rm -rf "$target/QuillmarkIII/Papers"
ln -s "$work/outside" "$target/QuillmarkIII/Papers"
start_installer "$plugins" "$work/run3.log"
return_through_wizard "$work/run3.log"
# As root a folder link is an error; a plain user's installer follows the user's own links.
if [ "$(id -u)" = 0 ]; then
  expect_installer_error "$work/run3.log"
  grep -qF "symbolic link" "$work/run3.log" || fail "the error does not name the link"
  [ "$(ls "$work/outside")" = victim ] || fail "something was written through a link"
else
  finish_wizard "$work/run3.log"
fi
[ "$(cat "$work/outside/victim")" = precious ] || fail "the link's file was overwritten"
[ -f "$target/QuillmarkIII.plugin" ] && [ ! -L "$target/QuillmarkIII.plugin" ] || fail "the file link was not replaced"

echo "5. A read-only target shows \"Installer Error\" and nothing is written"
readonly_plugins="$work/ro/Plug-Ins"
mkdir -p "$readonly_plugins"
if mount -t tmpfs -o ro,size=1m tmpfs "$readonly_plugins" 2>/dev/null; then
  mounted=$readonly_plugins
elif [ "$(id -u)" != 0 ]; then
  chmod 0555 "$readonly_plugins"
else
  echo "   skipped: root cannot mount a read-only folder here"
  exit 0
fi
state=$(listing "$work")
start_installer "$readonly_plugins" "$work/run4.log"
return_through_wizard "$work/run4.log"
expect_installer_error "$work/run4.log" "${pictures:+$pictures/7-error.png}"
grep -qF "Cannot create dir" "$work/run4.log" || fail "the error does not say what failed"
[ "$(listing "$work" | grep -v -e ' ./run4.log ' -e '^./run4.log')" = "$(echo "$state" | grep -v -e '^./run4.log')" ] ||
  fail "something was written"
echo "all installer checks passed"
