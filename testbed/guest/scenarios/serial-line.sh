# Data both ways through ttyS1 (16550, far end an echo on the host) at
# four line settings, with the lock file, the settings the driver keeps,
# and a read in silence. Arguments: speed index, size index, parity, stops.
. /scenarios/lib.sh
for settings in "17 3 0 1" "13 2 1 1" "13 3 2 1" "14 3 0 2"; do
  step "line /dev/ttyS1 $settings"
  rsx_probe line /dev/ttyS1 $settings; status $?
done
