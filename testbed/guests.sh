# The test-bed guests and the scenarios each runs (sourced by
# scripts/test-vm). A scenario is testbed/guest/scenarios/<name>.sh; its
# guest gives it the ports, devices and modules it needs. Scenarios of one
# guest share a boot and run in the order listed.

# scenario:guest
scenario_table=(
  voltgate:x86-module
  ports-console:x86-module
  rsxports-console:x86-module
  serial-line:x86-serial
  serial-modem:x86-serial
  ports-four:x86-serial
  ports-long:x86-serial
  ports-many:x86-many
  usb-serial:x86-many
  serial-speed:x86-many
  serial-flow:x86-many
  serial-wait:x86-many
  rsxports:x86-many
  serial-by-id:x86-many
  usb-unplug:x86-unplug
  rsxterm-unplug:x86-unplug
  busprobe:arm-spi
  dogmtext:arm-spi
  gpio:arm-spi
)

# Seconds a guest may run before it is stopped. Measured on this 8-core
# machine with a load of 15 to 30 from other work: x86-module 9-20 s
# (twenty conversions and two hundred racing reads, each conversion ending
# by the bounded poll in about a tenth of a second), x86-serial
# 27-39 s (a million bytes through a UART's loopback), x86-many 15-29 s,
# arm-spi 13-27 s, x86-unplug 17-30 s (three adapters pulled out and
# plugged in, each wait for the kernel's tty at most 20 s; and a fourth
# under rsxterm).
guest_timeout() {
  case $1 in
    x86-module) echo 150 ;;
    *) echo 120 ;;
  esac
}

guest_arch() {
  case $1 in
    x86-*) echo amd64 ;;
    arm-*) echo armhf ;;
  esac
}

# A serial port of the guest whose far end is an echo on the host (vm_run):
# its socket and the log of what the host received. Called by
# guest_command, whose `peers`, `qemu`, `dir` and `sockets` it extends.
echo_port() {
  peers+=(-e "$sockets/$1.sock=$dir/$1.log")
  qemu+=(-chardev "socket,id=$1,path=$sockets/$1.sock")
}

# Fills the array `command` with the vm_run command line of guest $1:
# run folder $2 (logs), socket folder $3 (short paths for Unix sockets),
# scenarios $4 (comma-separated). Uses $x86_kernel, $x86_initrd,
# $arm_kernel, $arm_dtb, $arm_initrd and $vm_run.
guest_command() {
  local guest=$1 dir=$2 sockets=$3 scenarios=$4
  local peers=() qemu=() append="quiet panic=-1 velmora.scenarios=$scenarios" memory=256M
  # The converter's blocks (0x13002000 to 0x13004148) in RAM that the
  # kernel keeps out of its own use (memmap=...$...: reserved, so ioremap
  # maps it) and that only the module writes: the status word stays 0, as
  # on unbacked I/O space, so every conversion still ends by the bounded
  # poll; but each status read is a plain memory read for QEMU instead of
  # a call into its I/O dispatch under its global lock.
  if [ "$guest" = x86-module ]; then
    memory=320M
    append="$append memmap=12K\$0x13002000"
  fi
  case $guest in
    x86-*)
      qemu=(qemu-system-x86_64 -m $memory -smp 1 -display none -monitor none -no-reboot -nic none
            -kernel "$x86_kernel" -initrd "$x86_initrd"
            -serial "file:$dir/console.log")
      append="console=ttyS0 $append"
      ;;
    arm-*)
      # UART1 unused, console on UART2 (the board's); QEMU logs every byte
      # the flash on ECSPI1 receives, with its chip selects.
      qemu=(qemu-system-arm -M sabrelite -m 256M -display none -monitor none -no-reboot -nic none
            -kernel "$arm_kernel" -dtb "$arm_dtb" -initrd "$arm_initrd"
            -serial null -serial "file:$dir/console.log"
            -device ads7846,bus=spi
            -trace m25p80_select -trace m25p80_transfer -D "$dir/wire.log")
      append="console=ttymxc1 $append"
      ;;
  esac
  case $guest in
    x86-serial)
      for port in ttyS1 ttyS2 ttyS3; do
        echo_port $port
        qemu+=(-serial chardev:$port)
      done
      ;;
    x86-many)
      qemu+=(-serial null -serial null -serial null)
      for card in 1 2 3 4 5 6 7; do qemu+=(-device pci-serial-4x); done
      echo_port ttyUSB0
      qemu+=(-device qemu-xhci -device usb-serial,chardev=ttyUSB0)
      # QEMU's account of every speed its UARTs are set to (the divisor
      # the driver wrote), for serial-speed.
      qemu+=(-trace serial_update_parameters -D "$dir/uart.log")
      append="$append 8250.nr_uarts=32"
      ;;
    x86-unplug)
      # ttyS2 is joined to QEMU's monitor (vm_run -m): the scenario pulls
      # the adapter (plug0) out and plugs new ones in (plug1 to plug3),
      # each on an echo of its own (QEMU keeps a removed adapter's);
      # rsxterm-unplug then pulls plug3 and plugs plug4 in.
      peers+=(-m "$sockets/unplug-port.sock=$sockets/unplug-monitor.sock=$dir/monitor.log")
      qemu+=(-serial null
             -chardev "socket,id=monitor-port,path=$sockets/unplug-port.sock" -serial chardev:monitor-port
             -chardev "socket,id=monitor,path=$sockets/unplug-monitor.sock" -mon chardev=monitor,mode=readline)
      for plug in 0 1 2 3 4; do echo_port usb-echo$plug; done
      qemu+=(-device qemu-xhci -device usb-serial,id=plug0,chardev=usb-echo0)
      ;;
  esac
  command=("$vm_run" -t "$(guest_timeout "$guest")" "${peers[@]}" -- "${qemu[@]}" -append "$append")
}
