# QEMU's FTDI adapter opened through a stable name as udev makes them,
# /dev/serial/by-id/usb-<maker>_<product>_<serial>-if00-port0, made here by
# hand (the guest has no udev). The lock goes by the device node the name
# leads to, /var/lock/LCK..ttyUSB0, which a second process opening
# /dev/ttyUSB0 finds taken. No data moves: the far end's log belongs to
# the usb-serial scenario.
. /scenarios/lib.sh
step "modules"
load_modules usb-serial
wait_for /dev/ttyUSB0 20

step "link"
u=/sys/class/tty/ttyUSB0/device/../..
name=$(echo "usb-$(cat $u/manufacturer)_$(cat $u/product)_$(cat $u/serial)-if00-port0" | tr ' ' _)
mkdir -p /dev/serial/by-id
ln -sf ../../ttyUSB0 "/dev/serial/by-id/$name"
echo "link: /dev/serial/by-id/$name -> $(readlink "/dev/serial/by-id/$name")"

step "shared lock"
rsx_probe share "/dev/serial/by-id/$name" /dev/ttyUSB0; status $?
echo "lock files: $(ls /var/lock | tr '\n' ' ')"
rm -f "/dev/serial/by-id/$name"
