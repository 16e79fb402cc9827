# Waiting on two real ports at once: two 16550s, each in its own loopback.
. /scenarios/lib.sh
step "wait /dev/ttyS1 /dev/ttyS2"
rsx_probe wait /dev/ttyS1 /dev/ttyS2; status $?
