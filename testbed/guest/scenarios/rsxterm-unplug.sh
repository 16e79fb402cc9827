# rsxterm with --reconnect on the FTDI adapter, pulled out and plugged in
# again while it runs (QEMU's monitor, reached through the guest's ttyS2,
# as in usb-unplug). The adapter in is plug3 after usb-unplug, plug0 when
# this scenario runs alone: both are asked to go, and the monitor answers
# the one that is not there with an error of its own. Its
# input comes through a FIFO: a line before the adapter goes, a line after
# it is back; the adapter's echo on the host sends each line back.
. /scenarios/lib.sh

# A command line for QEMU's monitor, sent with rsxterm itself.
monitor() {
  printf '%s\n' "$1" | rsxterm --no-lock --quiet-exit 0.5 /dev/ttyS2 >/dev/null
  echo "monitor: $1 status=$?"
}

# Waits up to $2 seconds for the file $1 to hold the text $3.
wait_for_text() { poll "$2" grep -q "$3" "$1"; }

# The lock file of ttyUSB0: the process id it names, or "absent".
show_lock() {
  if [ -e /var/lock/LCK..ttyUSB0 ]; then
    echo "lock: $1 pid=$(tr -d ' \n' </var/lock/LCK..ttyUSB0)"
  else
    echo "lock: $1 absent"
  fi
}

step "modules"
load_modules usb-serial
wait_for /dev/ttyUSB0 20

step "rsxterm --reconnect /dev/ttyUSB0"
mkfifo /tmp/rsxterm.in
rsxterm --reconnect --quiet-exit 2 /dev/ttyUSB0 </tmp/rsxterm.in >/tmp/rsxterm.out 2>/tmp/rsxterm.err &
term=$!
exec 3>/tmp/rsxterm.in
echo "rsxterm: pid=$term"
sleep 1
show_lock open
echo "before the adapter goes" >&3
wait_for_text /tmp/rsxterm.out 10 "before the adapter goes"
monitor "device_del plug0"
monitor "device_del plug3"
wait_for_text /tmp/rsxterm.err 20 "is gone"
show_lock gone
monitor "device_add usb-serial,id=plug4,chardev=usb-echo4"
wait_for_text /tmp/rsxterm.err 20 "is back"
show_lock back
echo "after it is back" >&3
wait_for_text /tmp/rsxterm.out 10 "after it is back"
exec 3>&-
wait $term
status $?
show_lock end
sed 's/^/out: /' /tmp/rsxterm.out
sed 's/^/err: /' /tmp/rsxterm.err
