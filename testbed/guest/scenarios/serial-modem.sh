# Modem lines of ttyS2 in the 16550's loopback: RTS drives CTS, DTR drives DSR.
. /scenarios/lib.sh
step "modem /dev/ttyS2"
rsx_probe modem /dev/ttyS2; status $?
