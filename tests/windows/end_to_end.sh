#!/usr/bin/env bash
# The Windows programs end to end under wine, against the Linux programs:
#   - tavo.exe writes a board of the Linux tavo-sim: a boot-program chip from a
#     file with a Japanese name, and a write-kernel chip;
#   - the Linux tavo writes a board of tavo-sim.exe, which dumps its flash on
#     a request (the named event that stands for SIGUSR1);
#   - tavo.exe decode gives the Linux decode's bytes for every example;
#   - Ctrl-C ends a write of tavo.exe by its failure path (summary, report);
#   - the COM port's input event is set by new input only, and the port
#     reads and writes exactly (tests/windows/com_port_event_test.cpp, on a
#     COM port mapped to the echoing pty of tests/windows/pty_echo.py);
#   - tavo.exe writes through wine's COM5 (named COM2 by comports.conf),
#     mapped to a pseudo-terminal that
#     tests/windows/pty_bridge.py joins to tavo-sim (what a pty cannot show
#     is said there).
# Usage: tests/windows/end_to_end.sh LINUX_BUILD WINDOWS_BUILD
# (WINEPREFIX as tools/build-windows sets it). Exits non-zero on the first
# case that fails, naming it.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
linux=$(realpath "$1")
windows=$(realpath "$2")
export WINEPREFIX=${WINEPREFIX:-$windows/wine-prefix} WINEDEBUG=-all

tavo=$linux/apps/tavo
sim=$linux/sim/tavo-sim
tavo_exe=$windows/apps/tavo.exe
sim_exe=$windows/sim/tavo-sim.exe
examples=$root/examples
kernels=$root/sim/kernels

work=$(mktemp -d)
pids=()
cleanup() {
  local p
  for p in "${pids[@]}"; do kill -INT "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  wineserver -k 2>/dev/null || true
  rm -f "$WINEPREFIX/dosdevices/com7"
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

# Starts a simulator (the Linux one or "wine tavo-sim.exe") for CHIP with its
# flash dumped to FLASH, erasing in $erase_time; sets $url and $sim_pid.
erase_time=1s
start_sim() {
  local chip=$1 flash=$2 out=$work/sim-$RANDOM.out
  shift 2
  "$@" --board "$chip" --erase-time "$erase_time" --flash-out "$flash" >"$out" 2>"$out.err" &
  sim_pid=$!
  pids+=("$sim_pid")
  local _
  for _ in $(seq 300); do [[ -s $out ]] && break; sleep 0.1; done
  url=$(head -n 1 "$out" | tr -d '\r')
  [[ $url == rfc2217://* ]] || fail "the simulator for $chip printed no URL: $(cat "$out.err")"
}

# Ends the simulator started last (its flash is dumped at the end).
stop_sim() {
  kill -INT "$sim_pid"
  wait "$sim_pid" || fail "the simulator ended with status $?"
  pids=("${pids[@]/$sim_pid/}")
}

# The flash FILE begins with the image of SAMPLE for CHIP.
expect_flash() {
  local chip=$1 sample=$2 flash=$3
  "$tavo" decode --chip "$chip" "$sample" -o "$work/image.bin" >/dev/null
  local size
  size=$(stat -c %s "$work/image.bin")
  cmp -s -n "$size" "$work/image.bin" "$flash" ||
    fail "the flash of the $chip board does not hold the image of $(basename "$sample")"
}

kernel=()
kernel_of() {
  kernel=()
  [[ -f $kernels/wk$1.s ]] && kernel=(--kernel "Z:$kernels/wk$1.s")
  return 0
}

echo "tavo.exe writes boards of the Linux tavo-sim"
japanese=$work/書き込み試験.mot
cp "$examples/hello_s1.mot" "$japanese"
for chip in 1653 3052; do
  start_sim "$chip" "$work/flash-$chip.bin" "$sim"
  sample=$([[ $chip == 1653 ]] && echo "$japanese" || echo "$examples/gap_s3.mot")
  kernel_of "$chip"
  wine "$tavo_exe" write --chip "$chip" --port "$url" "${kernel[@]}" "Z:$sample" \
    >"$work/write.out" 2>&1 || fail "tavo.exe write $chip: $(tail -n 5 "$work/write.out")"
  grep -q '書き込み正常終了' "$work/write.out" || fail "tavo.exe $chip did not report success"
  stop_sim
  expect_flash "$chip" "$sample" "$work/flash-$chip.bin"
  echo "  $chip ok"
done

echo "the Linux tavo writes a board of tavo-sim.exe"
start_sim 1622 "Z:$work/flash-exe.bin" wine "$sim_exe"
# What SIGUSR1 is on Linux: before any connection, only the request dumps.
wine "$windows/tests/tavo_dump_request.exe" >/dev/null || fail "no tavo-sim.exe took a dump request"
for _ in $(seq 100); do [[ -s $work/flash-exe.bin ]] && break; sleep 0.1; done
[[ $(head -c 4 "$work/flash-exe.bin" 2>/dev/null | od -An -tx1 | tr -d ' ') == ffffffff ]] ||
  fail "tavo-sim.exe wrote no erased flash on the dump request"
"$tavo" write --chip 1622 --port "$url" "$examples/large_s2.mot" >"$work/write.out" 2>&1 ||
  fail "tavo write to tavo-sim.exe: $(tail -n 5 "$work/write.out")"
stop_sim
expect_flash 1622 "$examples/large_s2.mot" "$work/flash-exe.bin"
echo "  1622 ok"

echo "tavo.exe decode gives the bytes of the Linux decode"
for sample in "$examples"/*.mot; do
  "$tavo" decode --chip 7211 "$sample" -o "$work/linux.bin" >"$work/linux.out"
  wine "$tavo_exe" decode --chip 7211 "Z:$sample" -o "Z:$work/windows.bin" >"$work/windows.out"
  cmp -s "$work/linux.bin" "$work/windows.bin" || fail "decode of $(basename "$sample") differs"
  # What it prints, too: "\n" and no CRLF.
  cmp -s "$work/linux.out" "$work/windows.out" ||
    fail "decode of $(basename "$sample") prints other text: $(diff "$work/linux.out" "$work/windows.out" | head -n 4)"
  echo "  $(basename "$sample") ok"
done

echo "Ctrl-C ends a write of tavo.exe by its failure path"
erase_time=30s
start_sim 1653 "$work/flash-stop.bin" "$sim"
erase_time=1s
wine "$tavo_exe" write --chip 1653 --port "$url" --report "Z:$work/report.json" \
  "Z:$examples/hello_s1.mot" >"$work/write.out" 2>&1 &
writer=$!
for _ in $(seq 300); do grep -q '内部ＲＯＭ消去中' "$work/write.out" && break; sleep 0.1; done
kill -INT "$writer"
status=0
wait "$writer" || status=$?
[[ $status == 1 ]] || fail "tavo.exe ended with $status after Ctrl-C: $(tail -n 5 "$work/write.out")"
grep -q '(the run was stopped)' "$work/write.out" || fail "no summary after Ctrl-C"
grep -q '"kind": "stopped", "step": "erase"' "$work/report.json" ||
  fail "the report does not tell the stopped erase"
! ls -a "$work" | grep -q '^\.report' || fail "a temporary report file was left after Ctrl-C"
# Wine delivers only Ctrl-C (SIGINT) to a program as a console event: its
# GenerateConsoleCtrlEvent refuses Ctrl-Break (error 12), and SIGHUP or
# SIGTERM end the wine process without an event, so the console's close,
# logoff and shutdown cannot be tried here.
stop_sim
echo "  1653 ok"

echo "the COM port's input event and its bytes, on wine's COM7 mapped to an echoing pty"
exec {echo_in}> >(exec python3 "$here/pty_echo.py" >"$work/echo.out" 2>"$work/echo.err")
for _ in $(seq 100); do [[ -s $work/echo.out ]] && break; sleep 0.1; done
echo_pty=$(head -n 1 "$work/echo.out")
[[ $echo_pty == /dev/* ]] || fail "the echoing pty did not start: $(cat "$work/echo.err")"
# The prefix's device link: wine resolves \\.\COM7 through it when the port opens.
ln -sfn "$echo_pty" "$WINEPREFIX/dosdevices/com7"
gcc -shared -fPIC -o "$work/pty_modem_status.so" "$here/pty_modem_status.c" -ldl ||
  fail "the pty's modem status did not build"
# With the modem status, then without (what wine does on a bare pty).
for run in "$work/pty_modem_status.so:-*Slices*" ":*Slices*:*Exactly*"; do
  TAVO_ECHO_COM_PORT='\\.\COM7' LD_PRELOAD=${run%%:*} wine \
    "$windows/tests/tavo_com_port_event_test.exe" --gtest_filter="${run#*:}" >"$work/event.out" 2>&1 ||
    fail "the COM port's event: $(tr -d '\r' <"$work/event.out" | tail -n 20)"
  grep -q 'PASSED.*2 tests' "$work/event.out" ||
    fail "the COM port's event tests did not all run: $(tr -d '\r' <"$work/event.out" | tail -n 5)"
done
rm "$WINEPREFIX/dosdevices/com7"
exec {echo_in}>&-
echo "  COM7 ok"

echo "tavo.exe through wine's COM5, a pty joined to tavo-sim, named COM2 by comports.conf"
# A write-kernel chip: its rates are standard ones, which a pty takes (see
# pty_bridge.py for what a pty cannot carry).
start_sim 3052 "$work/flash-pty.bin" "$sim"
exec {bridge_in}> >(exec python3 "$here/pty_bridge.py" "$url" >"$work/bridge.out" 2>"$work/bridge.err")
for _ in $(seq 100); do [[ -s $work/bridge.out ]] && break; sleep 0.1; done
pty=$(head -n 1 "$work/bridge.out")
[[ $pty == /dev/* ]] || fail "the pty bridge did not start: $(cat "$work/bridge.err")"
# Wine's own mapping of a COM port to a device; it holds from the next start.
wine reg add 'HKLM\Software\Wine\Ports' /v COM5 /d "$pty" /f >/dev/null 2>&1
wineserver -k 2>/dev/null || true
# COM5 is Windows' COM5; comports.conf in %APPDATA%\tavo makes COM2 stand for it.
appdata=$(winepath -u "$(wine cmd /c 'echo %APPDATA%' | tr -d '\r')")
mkdir -p "$appdata/tavo"
printf '%s\r\n' 'COM2 = \\.\COM5' >"$appdata/tavo/comports.conf"
# And COM5 is an FTDI bridge at its default latency timer, as FTDI's driver
# tells it in the registry.
ftdi='HKLM\SYSTEM\CurrentControlSet\Enum\FTDIBUS'
wine reg add "$ftdi\\VID_0403+PID_6001+A1B2C3A\\0000\\Device Parameters" /v PortName /d COM5 /f \
  >/dev/null 2>&1
wine reg add "$ftdi\\VID_0403+PID_6001+A1B2C3A\\0000\\Device Parameters" /v LatencyTimer \
  /t REG_DWORD /d 16 /f >/dev/null 2>&1
wine "$tavo_exe" ports >"$work/ports.out" 2>&1 || fail "tavo.exe ports: $(cat "$work/ports.out")"
wine reg delete "$ftdi" /f >/dev/null 2>&1
grep -q 'COM2 (.*comports.conf:1), COM5 (default)' "$work/ports.out" ||
  fail "tavo.exe ports does not show COM5 and the COM2 that stands for it: $(cat "$work/ports.out")"
grep -q 'driver: FTDI, latency timer: 16 ms' "$work/ports.out" &&
  grep -q 'Advanced > Latency Timer' "$work/ports.out" ||
  fail "tavo.exe ports does not tell the bridge's latency timer: $(cat "$work/ports.out")"
kernel_of 3052
wine "$tavo_exe" write --chip 3052 --port COM2 "${kernel[@]}" "Z:$examples/hello_s1.mot" \
  >"$work/write.out" 2>&1 || fail "tavo.exe write through COM2: $(tail -n 5 "$work/write.out")"
rm "$appdata/tavo/comports.conf"
exec {bridge_in}>&-  # the bridge ends when its input closes
stop_sim
expect_flash 3052 "$examples/hello_s1.mot" "$work/flash-pty.bin"
echo "  3052 ok"
echo "all Windows end-to-end cases passed"
