# The USB serial adapter pulled out while rsxlib uses it, three times (in
# rsxRead, in rsxWaitPorts, between calls), and a new one plugged in after
# each: QEMU's monitor (device_del, device_add), which the guest reaches
# through its port ttyS2, unplugs QEMU's FTDI adapter as a hand pulls a
# cable.
. /scenarios/lib.sh
step "modules"
load_modules usb-serial
wait_for /dev/ttyUSB0 20
step "unplug /dev/ttyUSB0"
rsx_probe unplug /dev/ttyS2; status $?
