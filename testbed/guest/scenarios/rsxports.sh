# rsxports on the guest's real sysfs: its 32 16550s and QEMU's FTDI adapter
# are listed with what sysfs shows of them (the adapter's interface and
# location too, and the by-id and by-path links made here as udev would),
# and a port whose lock file names a live process (this shell) is shown
# locked by it.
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
location=$(basename "$(readlink -f $u)")
echo "usb-interface: $(cat /sys/class/tty/ttyUSB0/device/../bInterfaceNumber)"
echo "usb-location: $location"

# The links udev would make; the guest has no udev.
by_id="/dev/serial/by-id/usb-$(cat $u/manufacturer)_$(cat $u/product)_$(cat $u/serial)-if00-port0"
by_id=$(echo "$by_id" | tr ' ' '_')
by_path="/dev/serial/by-path/pci-$(basename "$(readlink -f $u/../..)")-usb-0:${location#*-}:1.0-port0"
mkdir -p /dev/serial/by-id /dev/serial/by-path
ln -s ../../ttyUSB0 "$by_id"
ln -s ../../ttyUSB0 "$by_path"
echo "links: by_id=$by_id by_path=$by_path"

printf '%10d\n' $$ >/var/lock/LCK..ttyS2
echo "lock: ttyS2 pid=$$"
step "json"
rsxports --json; status $?
step "table"
rsxports; status $?
rm -f /var/lock/LCK..ttyS2
rm -rf /dev/serial
