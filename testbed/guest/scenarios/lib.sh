# Helpers shared by the scenario scripts (sourced).

# A step of a scenario: its title line, which the host's checks look for.
step() { echo "== $*"; }

# The exit status of the command before, as a line of its own.
status() { echo "status: $1"; }

# Waits up to $2 seconds for the path $1 to appear.
wait_for() {
  i=0
  while [ ! -e "$1" ] && [ $i -lt $(($2 * 10)) ]; do sleep 0.1; i=$((i + 1)); done
  [ -e "$1" ] || echo "missing: $1"
}
