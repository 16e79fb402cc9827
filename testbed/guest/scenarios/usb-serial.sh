# QEMU's USB serial adapter (FTDI) on the xHCI controller: the drivers from
# the kernel package, loaded in dependency order, give /dev/ttyUSB0; data
# both ways through it (far end an echo on the host).
. /scenarios/lib.sh
step "modules"
load_modules usb-serial
wait_for /dev/ttyUSB0 20
step "adapter"
d=/sys/class/tty/ttyUSB0/device
echo "driver: $(basename "$(readlink $d/driver)")"
echo "usb: vendor=$(cat $d/../../idVendor) product=$(cat $d/../../idProduct)"
step "line /dev/ttyUSB0 17 3 0 1"
rsx_probe line /dev/ttyUSB0 17 3 0 1; status $?
