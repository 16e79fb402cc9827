# Speeds in bit/s on real drivers: QEMU's FTDI adapter (ftdi_sio takes up
# to 3000000 and falls back to 9600 above) and a 16550 (the 8250 driver
# takes what its 1.8432 MHz clock can divide down to, 115200 at most, and
# keeps the old speed above).
. /scenarios/lib.sh
step "modules"
load_modules usb-serial
wait_for /dev/ttyUSB0 20
step "speed /dev/ttyUSB0"
rsx_probe speed /dev/ttyUSB0 921600 3000000 4000000 230400 115200; status $?
step "speed /dev/ttyS1"
rsx_probe speed /dev/ttyS1 57600 74880 38400 31250 250000; status $?
