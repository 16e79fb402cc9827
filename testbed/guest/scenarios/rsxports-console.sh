# rsxports with the console as the only 16550 that has a UART behind it:
# the three legacy ports without one (type 0) are not listed.
. /scenarios/lib.sh
step "sysfs"
show_uarts
step "json"
rsxports --json; status $?
