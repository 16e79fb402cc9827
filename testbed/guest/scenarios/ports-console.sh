# Port count with the console as the only 16550 that has a backend.
. /scenarios/lib.sh
step "count"
rsx_probe count; status $?
