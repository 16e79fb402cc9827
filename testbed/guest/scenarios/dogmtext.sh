# dogmtext on the real drivers: the bytes it puts on the wire (QEMU's log
# of the flash's bytes, split at the markers) and the register-select level
# at each byte (the kernel's trace of GPIO levels and SPI transfers), with
# a free GPIO as the register-select pin.
. /scenarios/lib.sh
. /scenarios/spi-lib.sh
pin=200
for args in "-n -w Hi" "-o 192 -w Hi" "-s -3" "-a -w ab"; do
  step "dogmtext -p 1000 -i $pin $args"
  spi_marker
  ktrace_start
  dogmtext -p 1000 -i $pin $args; status $?
  ktrace_show
  gpio_state $pin
done
