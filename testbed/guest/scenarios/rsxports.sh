# rsxports on the guest's real sysfs: its 32 16550s and QEMU's FTDI adapter
# are listed with what sysfs shows of them, and a port whose lock file
# names a live process (this shell) is shown locked by it.
. /scenarios/lib.sh
step "modules"
load_modules usb-serial
wait_for /dev/ttyUSB0 20

step "sysfs"
show_uarts
u=/sys/class/tty/ttyUSB0/device/../..
echo "usb: ttyUSB0 driver=$(basename "$(readlink /sys/class/tty/ttyUSB0/device/driver)") ids=$(cat $u/idVendor):$(cat $u/idProduct)"
echo "usb-manufacturer: $(cat $u/manufacturer 2>/dev/null)"
echo "usb-product: $(cat $u/product 2>/dev/null)"
echo "usb-serial: $(cat $u/serial 2>/dev/null)"

printf '%10d\n' $$ >/var/lock/LCK..ttyS2
echo "lock: ttyS2 pid=$$"
step "json"
rsxports --json; status $?
step "table"
rsxports; status $?
rm -f /var/lock/LCK..ttyS2
