# voltgate on Debian's x86_64 kernel: load, the three entries, reads by the
# module's read rules, readers at once, reads racing the unload, reload.
# The converter's blocks are RAM that only the module writes (reserved with
# memmap=, see testbed/guests.sh): the status word stays 0, so every
# conversion ends by the bounded poll and each reading is FF FF, after a
# tenth of a second or so of status reads under TCG.
. /scenarios/lib.sh
ko=/modules/voltgate/voltgate.ko

entries() {
  for e in adc0 adc1 adc2 adc3; do
    if [ -e /proc/$e ]; then
      stat -c 'entry: %n type=%F mode=%a uid=%u gid=%g size=%s' /proc/$e
    else
      echo "entry: /proc/$e absent"
    fi
  done
}

step "insmod"
insmod $ko; status $?
lsmod | grep -q '^voltgate ' && echo "loaded: yes" || echo "loaded: no"

step "entries"
entries

step "whole reads"
for e in adc0 adc1 adc3; do proc_read /proc/$e 0 4096 2; done

step "byte reads at offsets"
for off in 0 1 2; do proc_read /proc/adc1 $off 1 1; done

step "byte after byte"
proc_read /proc/adc3 0 1 3

step "write"
echo 1 >/proc/adc0; status $?

step "readers at once"
n=0
for e in adc0 adc1 adc3 adc0; do
  n=$((n + 1))
  proc_read /proc/$e 0 2 1 >/tmp/reader.$n 2>&1 &
done
wait
cat /tmp/reader.1 /tmp/reader.2 /tmp/reader.3 /tmp/reader.4

step "reads racing rmmod"
# Each reader converts read after read (at the end of the file as well)
# for several seconds, far longer than the pause: both are inside the
# module when rmmod comes, one converting, one waiting, and the rest of
# their reads meet the entry gone.
proc_read /proc/adc0 0 2 100 >/tmp/race.1 2>&1 &
proc_read /proc/adc3 0 2 100 >/tmp/race.2 2>&1 &
sleep 0.5
rmmod voltgate; status $?
wait
cat /tmp/race.1 /tmp/race.2

step "after rmmod"
entries
lsmod | grep -q '^voltgate ' && echo "loaded: yes" || echo "loaded: no"

step "load again"
insmod $ko; status $?
entries
rmmod voltgate; status $?
entries
