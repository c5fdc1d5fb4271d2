#!/usr/bin/env bash
# The Windows build under Wine: the engine's tests as Windows programs, then
# halvbsl-cli.exe end to end against halvsim on a pseudo-terminal that the
# build's own Wine prefix sees as COM7.
#
#   tools/test-windows.sh [WINDOWS_BUILD [LINUX_BUILD]]
#
# WINDOWS_BUILD (build/windows) holds the Windows programs and the prefix;
# LINUX_BUILD (build/default) gives halvsim and the Linux halvbsl-cli, whose
# dump the Windows one must equal. The prefix's Wine server is ended at the
# end, also when a step fails.
set -euo pipefail

win=$(realpath "${1:-build/windows}")
linux=$(realpath "${2:-build/default}")
source_dir=$(realpath "$(dirname "$0")/..")
halvsim=$linux/tools/sim/halvsim
linux_cli=$linux/src/cli/halvbsl-cli
cli_exe=$win/src/cli/halvbsl-cli.exe
image=$source_dir/tools/image/pumatic-1.06.txt

export WINEPREFIX=$win/wine-prefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="  # no .NET or browser engine to install

work=$(mktemp -d)
sim_pid=
failures=0

stop_sim() {
  if [ -n "$sim_pid" ]; then
    kill -TERM "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
    sim_pid=
  fi
}
cleanup() {
  stop_sim
  wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

check() {  # check WHAT CONDITION...: counts a failed condition, goes on
  local what=$1
  shift
  if "$@"; then
    echo "ok:   $what"
  else
    echo "FAIL: $what"
    failures=$((failures + 1))
  fi
}

# Starts halvsim with the options given; its terminal is the prefix's COM7.
start_sim() {
  rm -f "$work/dump.txt"
  "$halvsim" --kind pumatic --dump "$work/dump.txt" --link "$WINEPREFIX/dosdevices/com7" "$@" \
    > "$work/sim.out" &
  sim_pid=$!
  for _ in $(seq 50); do
    [ -s "$work/sim.out" ] && return 0
    sleep 0.1
  done
  echo "halvsim did not start" >&2
  return 1
}

# Runs halvbsl-cli.exe with the arguments given, bounded in time; prints its
# exit status.
cli() {
  local status=0
  timeout 600 wine "$cli_exe" "$@" > "$work/cli.out" 2> "$work/cli.err" || status=$?
  echo "$status"
}

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "Making the Wine prefix $WINEPREFIX"
  wineboot -i > /dev/null 2>&1
fi
# The updater's own folder in the prefix (%APPDATA%\Halvard\HalvBSL) starts empty.
rm -rf "$WINEPREFIX"/drive_c/users/*/AppData/Roaming/Halvard

echo "== The engine's tests as Windows programs"
start_sim
HALV_TEST_COM_PORT=COM7 ctest --test-dir "$win" -j2 --output-on-failure --timeout 300 ||
  failures=$((failures + 1))
stop_sim

echo "== halvbsl-cli.exe against the simulated Pumatic on COM7"
same_memory() {  # the simulator's programmed memory holds exactly the image
  python3 - "$work/dump.txt" "$image" <<'PY'
import sys
def read(path, dump):
    memory, address = {}, None
    for line in open(path):
        line = line.strip()
        if line.startswith('@'):
            address = int(line[1:], 16)
        elif address is not None and line and line not in ('q', 'end'):
            for byte in line.split():
                memory[address] = int(byte, 16)
                address += 1
        if line == 'end' or line == 'q':
            address = None
    return memory
dump, image = read(sys.argv[1], True), read(sys.argv[2], False)
# Erased flash reads 0xFF: a byte of 0xFF need not have been written.
erased = 0xFF
same = all(dump.get(a, erased) == image.get(a, erased) for a in set(dump) | set(image))
sys.exit(0 if same else 1)
PY
}
dump_has() { grep -qF -- "$1" "$work/dump.txt"; }

start_sim
check "update exits 0" [ "$(cli update --port COM7 --yes)" = 0 ]
stop_sim
check "the new firmware runs" dump_has "version: PUMATIC 1.06"
check "the serial number is restored" dump_has 'setting sn: "PM24-00317"'
check "the memory equals the image" same_memory
frames=$(sed -n 's/^frames: \([0-9]*\),.*/\1/p' "$work/dump.txt")

start_sim --unplug-after "${frames:-1}"
check "a run cut after the last frame fails to reconnect (2)" \
  [ "$(cli update --port COM7 --yes)" = 2 ]
kill -USR1 "$sim_pid"  # plugged back in: a new terminal, COM7 follows it
sleep 0.5
check "the next run finishes the update" [ "$(cli update --port COM7 --yes)" = 0 ]
stop_sim
check "after the cut: the new firmware runs" dump_has "version: PUMATIC 1.06"
check "after the cut: the serial number is restored" dump_has 'setting sn: "PM24-00317"'

start=$(date +%s)
check "a missing COM port ends with exit 2" [ "$(cli update --port COM9 --yes)" = 2 ]
check "... without a hang" [ $(($(date +%s) - start)) -lt 60 ]
check "... naming the port" grep -q "COM9" "$work/cli.out" "$work/cli.err"

check "ports exits 0" [ "$(cli ports)" = 0 ]

check "dump exits 0" [ "$(cli dump "$(winepath -w "$work/windows-dump.txt")")" = 0 ]
"$linux_cli" dump "$work/linux-dump.txt" > /dev/null
check "dump writes what the Linux build writes" cmp -s "$work/windows-dump.txt" "$work/linux-dump.txt"

if [ "$failures" -ne 0 ]; then
  echo "test-windows: $failures failed"
  exit 1
fi
echo "test-windows: all passed"
