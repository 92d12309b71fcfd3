#!/usr/bin/env bash
# The Windows desktop programs under wine on a virtual X desktop (Xvfb and a
# window manager), against the Linux tavo-sim. For every program of
# deliverables.txt, in a board folder of its own (the program, comports.conf
# with COM1 = rfc2217://127.0.0.1:PORT of a simulated board, the simulation
# write kernel where the chip takes one, a sample program): the program starts
# and shows its main window; VIEW opens the monitor window; the write button
# and the file dialog (the sample's name typed, Enter) write the sample, and
# the board's flash is then compared with the Linux decode of the sample.
# The buttons are pressed where tavo_control_places of LINUX_BUILD says they
# are. The program comes with the DLLs and plugins of the zip's folder.
# With TAVO_DESKTOP_START_MENU=DIR (the Start-menu folder of an installation
# in WINEPREFIX) each program is started through its entry there instead,
# and its files (comports.conf, the write kernel) lie where an installed
# program looks for them, under %APPDATA%\tavo.
# Usage: tests/windows/desktop_end_to_end.sh LINUX_BUILD WINDOWS_BUILD
# [PROGRAM...] (WINEPREFIX as tools/build-windows sets it). Exits non-zero on
# the first program that fails, naming it.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
linux=$(realpath "$1")
windows=$(realpath "$2")
shift 2
export WINEPREFIX=${WINEPREFIX:-$windows/wine-prefix} WINEDEBUG=-all

tavo=$linux/apps/tavo
sim=$linux/sim/tavo-sim
places=$linux/tests/tavo_control_places
sample=$root/examples/hello_s1.mot
programs=("$@")
start_menu=${TAVO_DESKTOP_START_MENU:-}
# The folder of the zip, whose DLLs and plugins a program takes with it.
stage=$(find "$windows/package" -mindepth 1 -maxdepth 1 -type d -name 'tavo-*-windows-x86_64' | head -n 1)
[[ -n $start_menu || -n $stage ]] || { echo "no zip folder in $windows/package" >&2 && exit 1; }
((${#programs[@]})) || mapfile -t programs < <(sed -n -E 's/^(tavo[0-9]+)\|.*/\1/p' "$root/deliverables.txt")

work=$(mktemp -d)
pids=()
cleanup() {
  local p
  wineserver -k 2>/dev/null || true
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAILED: $*" >&2
  local log
  for log in "$work"/*/program.log; do
    [[ -s $log ]] && echo "--- $log" >&2 && tail -n 5 "$log" >&2
  done
  exit 1
}

# A desktop of our own: Xvfb on a free display, and a window manager, as a
# person's desktop has.
exec 8> >(cat >"$work/xvfb.display")
# TAVO_DESKTOP_SHOTS=DIR keeps the screen of every program, its main and
# monitor windows shown, as DIR/PROGRAM.xwd.
shots=${TAVO_DESKTOP_SHOTS:+$(realpath -m "$TAVO_DESKTOP_SHOTS")}
[[ -n $shots ]] && mkdir -p "$shots"
Xvfb -displayfd 8 -screen 0 1024x768x24 -nolisten tcp ${shots:+-fbdir "$shots"} \
  >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [[ -s $work/xvfb.display ]] && break; sleep 0.1; done
[[ -s $work/xvfb.display ]] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
export DISPLAY=:$(head -n 1 "$work/xvfb.display")
openbox >"$work/openbox.log" 2>&1 &
pids+=($!)

# A wine server started before without a display (by the console cases)
# would keep its windows off this one.
wineserver -k 2>/dev/null || true
wineserver -w 2>/dev/null || true

# The Japanese fonts for Qt's windows platform, which asks Windows (here
# wine) for its fonts.
wineboot -i >/dev/null 2>&1 || true
cp /usr/share/fonts/opentype/ipafont-gothic/*.ttf "$WINEPREFIX/drive_c/windows/Fonts/"
app_data=$(winepath -u "$(wine cmd /c echo %APPDATA% 2>/dev/null | tr -d '\r')" 2>/dev/null)

# Waits for the visible windows of PROGRAM to number at least N; prints them.
windows_of() {
  local program=$1 n=$2 found
  for _ in $(seq 600); do
    found=$(xdotool search --onlyvisible --classname "^$program\.exe$" 2>/dev/null || true)
    if [[ $(printf '%s' "$found" | grep -c .) -ge $n ]]; then
      printf '%s\n' "$found"
      return 0
    fi
    sleep 0.1
  done
  return 1
}

# Presses the button NAME (write, view) of PROGRAM in the window WINDOW.
press() {
  local program=$1 window=$2 name=$3 x y
  read -r x y < <(QT_QPA_PLATFORM=offscreen "$places" "$program" 2>/dev/null | sed -n "s/^$name //p")
  xdotool windowactivate --sync "$window" >/dev/null 2>&1 || true
  xdotool mousemove --window "$window" "$x" "$y" click 1
}

for program in "${programs[@]}"; do
  chip=${program#tavo}
  folder=$work/$program
  mkdir -p "$folder"
  "$sim" --board "$chip" --erase-time 300ms --flash-out "$folder/flash.bin" \
    >"$folder/sim.out" 2>"$folder/sim.err" &
  sim_pid=$!
  pids+=("$sim_pid")
  for _ in $(seq 100); do [[ -s $folder/sim.out ]] && break; sleep 0.1; done
  url=$(head -n 1 "$folder/sim.out")
  [[ $url == rfc2217://* ]] || fail "$program: tavo-sim printed no URL: $(cat "$folder/sim.err")"

  cp "$sample" "$folder/"
  if [[ -n $start_menu ]]; then
    entry=$(find "$start_menu" -maxdepth 1 -name "$program — *.lnk" | head -n 1)
    [[ -n $entry ]] || fail "$program has no Start-menu entry in $start_menu"
    mkdir -p "$app_data/tavo/$program"
    printf 'COM1 = %s\r\n' "$url" >"$app_data/tavo/comports.conf"
    [[ -f $root/sim/kernels/wk$chip.s ]] && cp "$root/sim/kernels/wk$chip.s" "$app_data/tavo/$program/"
    # As the Start menu does: the shell opens the entry.
    wine start /unix "$entry" >"$folder/program.log" 2>&1 || fail "$program: its entry did not start"
  else
    cp "$windows/apps/$program.exe" "$folder/"
    cp -r "$stage"/*.dll "$stage/platforms" "$stage/styles" "$folder/"
    printf 'COM1 = %s\r\n' "$url" >"$folder/comports.conf"
    [[ -f $root/sim/kernels/wk$chip.s ]] && cp "$root/sim/kernels/wk$chip.s" "$folder/"
    (cd "$folder" && exec wine "$program.exe") >"$folder/program.log" 2>&1 &
    disown  # ended by wineserver -k, not waited for
  fi
  main=$(windows_of "$program" 1) || fail "$program showed no window"
  press "$program" "$main" view
  shown=$(windows_of "$program" 2) || fail "$program: VIEW opened no monitor window"
  if [[ -n $shots ]]; then
    sleep 1
    cp "$shots/Xvfb_screen0" "$shots/$program.xwd"
  fi

  press "$program" "$main" write
  # The file dialog, the one window more, takes the sample's name (it opens
  # in the program's working folder).
  dialog=
  for _ in $(seq 100); do
    dialog=$(xdotool search --onlyvisible --classname "^$program\.exe$" 2>/dev/null |
               grep -v -x -F "$shown" | head -n 1 || true)
    [[ -n $dialog ]] && break
    sleep 0.1
  done
  [[ -n $dialog ]] || fail "$program: the write button opened no file dialog"
  xdotool windowactivate --sync "$dialog" >/dev/null 2>&1 || true
  sleep 0.5
  # The sample's whole path: the dialog opens in the program's working
  # folder, which for an entry is the installation's.
  xdotool type --delay 20 "$(winepath -w "$folder/$(basename "$sample")" 2>/dev/null)"
  xdotool key Return

  # The board's flash, dumped on request, holds the sample once the write
  # has ended.
  "$tavo" decode --chip "$chip" "$sample" -o "$folder/image.bin" >/dev/null
  size=$(stat -c %s "$folder/image.bin")
  written=0
  for _ in $(seq 120); do
    sleep 1
    kill -USR1 "$sim_pid"
    sleep 0.2
    if cmp -s -n "$size" "$folder/image.bin" "$folder/flash.bin"; then
      written=1
      break
    fi
  done
  ((written)) || fail "$program: the board's flash does not hold $(basename "$sample")"
  wineserver -k 2>/dev/null || true
  kill "$sim_pid" 2>/dev/null || true
  wait "$sim_pid" 2>/dev/null || true
  echo "  $program ok: window, monitor, write"
done
