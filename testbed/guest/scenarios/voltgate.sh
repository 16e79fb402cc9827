# voltgate on Debian's x86_64 kernel: load, the three entries, reads by the
# module's read rules, readers at once, reads racing the unload, reload.
# The converter's physical blocks are unbacked here (-m 256M), so every
# conversion ends by the bounded poll: each reading is FF FF, after about
# a second of status reads under TCG.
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
proc_read /proc/adc0 0 4096 2 >/tmp/race.1 2>&1 &
proc_read /proc/adc3 0 4096 2 >/tmp/race.2 2>&1 &
# Both readers are inside the module now: one converting, one waiting.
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
