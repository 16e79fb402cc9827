# busprobe on the real spi-imx driver, on both spidev nodes: the flash on
# ECSPI1 (chip select by GPIO; QEMU logs its bytes) and the ads7846 on
# ECSPI5 (native chip select; it answers). Options the driver takes, and
# those it refuses.
. /scenarios/lib.sh
. /scenarios/spi-lib.sh
for dev in /dev/spidev0.0 /dev/spidev4.0; do
  for opts in "" "-H" "-O" "-H -O" "-C" "-l" "-b 7" "-s 1999" "-d 100" \
              "-L" "-3" "-s 0" "-b 16"; do
    step "busprobe -D $dev${opts:+ $opts}"
    [ $dev = /dev/spidev0.0 ] && spi_marker
    busprobe -D $dev $opts; status $?
  done
done
