# Helpers of the SPI scenarios (sourced after lib.sh).
T=/sys/kernel/tracing

# A marker before each step: one frame of four equal bytes 0x40 + n on the
# flash's bus, n counting from 1 across the scenarios of a boot (at most
# 63). The host splits QEMU's log of the flash's bytes at these frames and
# finds step n's bytes after marker n. Neither program sends a 4-byte
# frame, and four equal bytes read the same whatever word size an earlier
# program left the node at (spidev keeps it: -b 16 sends bytes in pairs).
spi_marker() {
  marker=$(($(cat /tmp/spi-marker 2>/dev/null || echo 0) + 1))
  echo $marker >/tmp/spi-marker
  byte="\\$(printf %o $((64 + marker)))"
  printf "$byte$byte$byte$byte" >/dev/spidev0.0
  echo "marker: $marker"
}

# The kernel's record of GPIO levels set and SPI transfers started, in the
# order they happened: the register-select level at each byte.
ktrace_start() {
  echo 1 >$T/events/gpio/gpio_value/enable
  echo 1 >$T/events/spi/spi_transfer_start/enable
  : >$T/trace
}
ktrace_show() {
  sed -nE 's/.*(gpio_value|spi_transfer_start): /ktrace: \1 /p' $T/trace
  echo 0 >$T/events/gpio/gpio_value/enable
  echo 0 >$T/events/spi/spi_transfer_start/enable
}

# The sysfs state of GPIO $1.
gpio_state() {
  g=/sys/class/gpio/gpio$1
  if [ -d $g ]; then
    echo "gpio: $1 direction=$(cat $g/direction) value=$(cat $g/value)"
  else
    echo "gpio: $1 absent"
  fi
}
