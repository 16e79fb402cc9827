#!/bin/sh
# Set-up of the ARM guest once its modules are in: the spidev nodes that the
# edited device tree gives (flash on ECSPI1, ads7846 on ECSPI5), the board's
# default node name for the programs, and the kernel's trace events.
. /scenarios/lib.sh
wait_for /dev/spidev0.0 10
wait_for /dev/spidev4.0 10
ln -s spidev0.0 /dev/spi0
mount -t tracefs tracefs /sys/kernel/tracing
