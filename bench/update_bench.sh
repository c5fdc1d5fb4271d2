#!/usr/bin/env bash
# Whole updates with halvbsl-cli against halvsim pacing the wire, set against
# what the wire and the protocol's fixed waits allow (the device itself
# answers at once, so what is left over is the updater's own). Prints
# figures; fails nothing.
#
# The matrix: the Pumatic image at 9600 baud, and a full-flash kind (a
# stand-in image of the Hydrel V layout, loaded with --rep --firmware)
# at its loader's rate, each with 0, 1 and 16 ms of latency (halvsim
# --latency-ms: a USB adapter's latency timer). Then 4 and 8 paced Pumatic
# updates at once (update --port ... --port ...), against one.
#   bench/update_bench.sh [build folder]
set -euo pipefail
build=${1:-build/default}
here=$(cd "$(dirname "$0")" && pwd)
sim=$build/tools/sim/halvsim
cli=$build/src/cli/halvbsl-cli
for exe in "$sim" "$cli"; do
  [[ -x $exe ]] || { echo "update_bench: $exe is missing; build first" >&2; exit 1; }
done

work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill -TERM "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# The stand-in of the Hydrel V layout: its whole flash (0x5C00 to 0x3BFFF,
# above 0xFFFF too) filled, with a sound header for the simulator's check.
python3 - "$here/../tools/image" "$work/HYV-1-60.txt" <<'PY'
import sys
sys.path.insert(0, sys.argv[1])
import make_standin_image as m
start, end = 0x5C00, 0x3C000
segments = [(start, 0xFA00), (0xFE00, 0xFFE0), (0x10000, end)]
memory = bytearray([0xFF]) * end
code = m.Sequence(0x48595631)
for a, b in segments:
    for address in range(a, b):
        memory[address] = code.byte()
header = bytearray(m.HEADER_SIZE)
header[0:4] = b"HVFW"
header[4:7] = b"HYV"
header[20:24] = b"1.60"
memory[start:start + m.HEADER_SIZE] = header
checked = bytearray()
for address in range(start + m.HEADER_SIZE, end):
    if m.PROTECTED[0] <= address < m.PROTECTED[1] or m.VECTORS[0] <= address < m.VECTORS[1]:
        continue
    checked.append(memory[address])
memory[start + m.CRC_OFFSET:start + m.CRC_OFFSET + 4] = m.crc32(bytes(checked)).to_bytes(4, "little")
for i in range(16):
    vector = start + m.HEADER_SIZE if i == 15 else 0x6000
    memory[0xFFE0 + 2 * i:0xFFE2 + 2 * i] = vector.to_bytes(2, "little")
with open(sys.argv[2], "w", encoding="ascii", newline="") as f:
    f.write(m.ti_text(memory, segments))
PY

# Starts halvsim with the arguments given; its terminal's path in $pty.
start_sim() {
  local out=$work/sim.$RANDOM.out
  "$sim" "$@" >"$out" 2>/dev/null &
  pids+=($!)
  for _ in $(seq 50); do [[ -s $out ]] && break; sleep 0.1; done
  pty=$(head -n1 "$out")
}

stop_sims() {
  for p in "${pids[@]}"; do kill -TERM "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done
  pids=()
}

# The wire seconds of a device's transcript (JSON strings, escapes counted
# once each): the bytes between the host's attach and the restart at the
# loader's rate, the others (the firmware's commands) at 9600 baud.
wire_seconds() {
  python3 - "$1" "$2" <<'PY'
import json, sys
loader_baud = int(sys.argv[2])
seconds = 0.0
total = 0
in_loader = False
for line in open(sys.argv[1]):
    entry = json.loads(line)
    event = entry.get("event")
    if event == "host attached":
        in_loader = True
    elif event == "restart":
        in_loader = False
    n = len(entry.get("text", ""))
    total += n
    seconds += n * 10 / (loader_baud if in_loader else 9600)
print(f"{seconds:.3f} {total}")
PY
}

# One update; prints a row of the matrix.
#   row LABEL BAUD LATENCY_MS SIM_ARGS... -- CLI_ARGS...
row() {
  local label=$1 baud=$2 latency=$3
  shift 3
  local sim_args=() cli_args=()
  while [[ $1 != -- ]]; do sim_args+=("$1"); shift; done
  shift
  cli_args=("$@")
  local transcript=$work/t.$RANDOM.jsonl
  start_sim "${sim_args[@]}" --pace --latency-ms "$latency" --transcript "$transcript"
  local log=$work/log.$RANDOM.txt
  TIMEFORMAT='%R %U %S'
  { time XDG_DATA_HOME="$work/data" "$cli" update --port "$pty" --yes --log "$log" \
      "${cli_args[@]}" >"$work/cli.out" 2>&1 ; } 2>"$work/time.txt" || true
  stop_sims
  local real user sys wire bytes waited_ms
  read -r real user sys <"$work/time.txt"
  read -r wire bytes < <(wire_seconds "$transcript" "$baud")
  waited_ms=$(sed -n 's/.*Fixed waits of the run: \([0-9]*\) ms.*/\1/p' "$log" | tail -n1)
  python3 - "$label" "$baud" "$latency" "$real" "$user" "$sys" "$wire" "${waited_ms:-0}" <<'PY'
import sys
label, baud, latency = sys.argv[1:4]
real, user, sys_, wire, waited_ms = map(float, sys.argv[4:])
waits = waited_ms / 1000
ratio = real / (wire + waits)
goal = "" if float(latency) > 1 else ("  ok" if ratio <= 1.02 else "  above 1.02")
cpu = 100 * (user + sys_) / real
print(f"{label:<10} {baud:>6} {latency:>4} ms {real:8.2f} {wire:8.2f} {waits:8.2f} "
      f"{ratio:7.3f}{goal:<12} {cpu:5.1f} %")
PY
}

echo "Each update against halvsim --pace (seconds; ratio = total / (wire + waits),"
echo "goal 1.02 or less at 1 ms of latency or less; CPU = the updater's share of the"
echo "wall time)"
echo
printf '%-10s %6s %7s %8s %8s %8s %7s%-12s %7s\n' image baud latency total wire waits ratio "" CPU
for latency in 0 1 16; do
  row "Pumatic" 9600 "$latency" --kind pumatic --
done
for latency in 0 1 16; do
  row "Hydrel V" 57600 "$latency" --kind hydrel-v -- --rep --firmware "$work/HYV-1-60.txt"
done
# The loader rate comes from the device kind table, where no kind's loader
# runs at 115200: that column cannot be measured against a kind as it is.
printf '%-10s %6s %s\n' "Hydrel V" 115200 "  (no device kind's loader runs at 115200 baud: not measured)"

# Several paced updates at once, each on its own simulated Pumatic.
echo
echo "Paced Pumatic updates at once (update --port ... --port ...): wall seconds against"
echo "one update, and the updaters' CPU together (goal: within 1.05 x one, CPU under 5 %)"
one=
for n in 1 4 8; do
  ports=()
  for _ in $(seq "$n"); do
    start_sim --kind pumatic --pace
    ports+=(--port "$pty")
  done
  TIMEFORMAT='%R %U %S'
  { time XDG_DATA_HOME="$work/data.$n" "$cli" update "${ports[@]}" --yes \
      --log "$work/multi.$n.txt" >"$work/multi.out" 2>&1 ; } 2>"$work/time.txt" || true
  stop_sims
  read -r real user sys <"$work/time.txt"
  [[ -z $one ]] && one=$real
  python3 - "$n" "$real" "$user" "$sys" "$one" <<'PY'
import sys
n = int(sys.argv[1])
real, user, sys_, one = map(float, sys.argv[2:])
print(f"{n} at once: {real:8.2f} s  ({real / one:5.3f} x one)  "
      f"CPU {100 * (user + sys_) / real:5.1f} % of one core")
PY
done
