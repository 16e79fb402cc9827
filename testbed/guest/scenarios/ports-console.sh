# Port count with the console as the only 16550 that has a backend.
. /scenarios/lib.sh
step "count"
rsx_probe count; status $?

# The driver's list is for root only (/proc/tty/driver is mode 0500).
step "count as user 1000"
rsx_probe count 1000; status $?
