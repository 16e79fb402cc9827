# Port count with four 16550s, all with backends.
. /scenarios/lib.sh
step "count"
rsx_probe count; status $?
