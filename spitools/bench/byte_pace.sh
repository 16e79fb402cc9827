#!/usr/bin/env bash
# Time each display byte costs beyond its pause (dogmtext's -p), on this
# machine under the stand-ins: dogmtext writes a 50-character text at -p 0
# and at -p 1000 under boardsim, and the event log's time stamps give the
# span from the first text byte's message to the lowering of RS after the
# last byte's pause. That span over 50, less the pause, is the cost of one
# byte: the SPI message (one system call, here into the emulated driver),
# the pause call's own overshoot and the loop around them.
#
#   spitools/bench/byte_pace.sh [build folder] [runs]
#
# The build folder defaults to build/default; an ARM build folder is run
# under qemu-arm (its boardsim is an ARM program too). Each figure is the
# median of the runs (default 5).
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build/default}
runs=${2:-5}
boardsim="$build/hostsim/boardsim/boardsim"
dogmtext="$build/spitools/dogmtext"
[ -x "$boardsim" ] && [ -x "$dogmtext" ] || {
  echo "byte_pace: build $build first (boardsim and dogmtext)" >&2
  exit 2
}
emulator=()
if readelf -h "$boardsim" | grep -q 'Machine:.*ARM'; then
  emulator=(qemu-arm -cpu arm926 -L /usr/arm-linux-gnueabi)
fi

text=$(printf 'x%.0s' $(seq 50))
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Microseconds per byte beyond the pause, from one log.
per_byte() {
  awk -v pause="$2" '
    / gpio-write file=gpio[0-9]+\/value data=1/ { raised = 1; next }
    raised && / spi-msg / && first == "" { first = $1; count = 0 }
    raised && / spi-msg / { count++ }
    raised && / gpio-write file=gpio[0-9]+\/value data=0/ { last = $1; raised = 0 }
    END {
      if (count != 50 || first == "" || last == "") { print "bad log" > "/dev/stderr"; exit 1 }
      printf "%.1f\n", (last - first) * 1e6 / 50 - pause
    }' "$1"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

echo "build: $build${emulator:+ (under ${emulator[*]})}"
for pause in 0 1000; do
  value=$(for run in $(seq "$runs"); do
    rm -rf "$work/gpio" "$work/events.log"
    "${emulator[@]}" "$boardsim" -q -g "$work/gpio" -l "$work/events.log" -- \
      "$dogmtext" -p "$pause" -w "$text" > /dev/null
    per_byte "$work/events.log" "$pause"
  done | median)
  printf -- '-p %-5s %8s us per byte beyond the pause (median of %s runs)\n' "$pause" "$value" "$runs"
done
