# Flow control chosen after open, the output queue and breaks, on a 16550
# in its own loopback (RTS drives CTS, what it sends comes back).
. /scenarios/lib.sh
step "flow /dev/ttyS1"
rsx_probe flow /dev/ttyS1; status $?
step "break /dev/ttyS1 250"
rsx_probe break /dev/ttyS1 250; status $?
