# dogmtext's register-select pin through the real GPIO sysfs: a free pin
# exported and driven, a pin already exported, and pins the kernel refuses
# (83 is ECSPI1's chip select, held by spi-imx; 999 is no line at all).
. /scenarios/lib.sh
. /scenarios/spi-lib.sh

step "free pin"
gpio_state 201
spi_marker
dogmtext -p 0 -i 201; status $?
gpio_state 201

step "pin already exported"
echo 201 >/sys/class/gpio/export; status $?
echo 1 >/sys/class/gpio/gpio201/value; status $?
gpio_state 201
spi_marker
dogmtext -p 0 -i 201 -w Hi; status $?
gpio_state 201

for pin in 83 999; do
  step "refused pin $pin"
  echo $pin >/sys/class/gpio/export; status $?
  gpio_state $pin
  spi_marker
  dogmtext -p 0 -i $pin -n -w Hi; status $?
  spi_marker
  dogmtext -p 0 -i $pin -w Hi; status $?
  gpio_state $pin
done
