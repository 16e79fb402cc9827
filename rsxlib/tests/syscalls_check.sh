#!/usr/bin/env bash
# Traces syscall_probe and checks that rsxWrite makes one write (and, with
# RSX_OPT_SYNC_WRITE, the wait for the output: ioctl TCSBRK) and rsxRead one
# read, nothing else. Exit 77 (skipped) without strace.
set -euo pipefail
probe=$1
command -v strace >/dev/null 2>&1 || { echo "strace not installed"; exit 77; }
# The leak checker cannot run under a tracer.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
log=$(mktemp)
trap 'rm -f "$log"' EXIT

calls_between() { # <log> <name>: the calls made between the two markers of <name>
  sed -n "\|/rsxlib-probe/$2-begin|,\|/rsxlib-probe/$2-end|p" "$1" | sed '1d;$d' |
    sed -E 's/^([a-z_0-9]+)\(.*$/\1/' | tr '\n' ' ' | sed 's/ $//'
}

status=0
for mode in plain sync; do
  strace -qq -o "$log" "$probe" "$mode" || { echo "probe failed ($mode)"; exit 1; }
  if [ "$mode" = sync ]; then want_write="write ioctl"; else want_write="write"; fi
  got_write=$(calls_between "$log" write)
  got_read=$(calls_between "$log" read)
  echo "$mode: rsxWrite -> [$got_write], rsxRead -> [$got_read]"
  [ "$got_write" = "$want_write" ] || { echo "rsxWrite ($mode) made: $got_write"; status=1; }
  [ "$got_read" = "read" ] || { echo "rsxRead ($mode) made: $got_read"; status=1; }
  if [ "$mode" = sync ]; then
    sed -n '\|/rsxlib-probe/write-begin|,\|/rsxlib-probe/write-end|p' "$log" | grep -q 'TCSBRK' ||
      { echo "rsxWrite (sync) did not wait for the output"; status=1; }
  fi
done
exit $status
