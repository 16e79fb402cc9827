# Port count with 8250.nr_uarts=32: four 16550s and seven four-port PCI
# cards, 32 ports present, more than the list reading takes in.
. /scenarios/lib.sh
step "count"
rsx_probe count; status $?
