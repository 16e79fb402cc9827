# Helpers shared by the scenario scripts (sourced).

# A step of a scenario: its title line, which the host's checks look for.
step() { echo "== $*"; }

# The exit status of the command before, as a line of its own.
status() { echo "status: $1"; }

# Runs the command $2... every tenth of a second until it succeeds, for up
# to $1 seconds.
poll() {
  local tenths=$(($1 * 10)) i=0
  shift
  while ! "$@" && [ $i -lt $tenths ]; do sleep 0.1; i=$((i + 1)); done
}

# Waits up to $2 seconds for the path $1 to appear.
wait_for() {
  poll "$2" [ -e "$1" ]
  [ -e "$1" ] || echo "missing: $1"
}

# Loads the modules in /modules/$1, each after its dependencies (the order
# of the file "order"), and prints one line per module with insmod's
# status; a module already in is left as it is ("status=loaded").
load_modules() {
  while read -r m; do
    if [ -d "/sys/module/$(echo "$m" | tr - _)" ]; then
      echo "insmod: $m status=loaded"
    else
      insmod "/modules/$1/$m.ko"
      echo "insmod: $m status=$?"
    fi
  done <"/modules/$1/order"
}

# Each tty of the serial core as sysfs shows it: its UART type (0: no UART
# at its address) and its driver.
show_uarts() {
  for t in /sys/class/tty/ttyS*; do
    echo "uart: $(basename "$t") type=$(cat "$t/type") driver=$(basename "$(readlink "$t/device/driver")")"
  done
}
