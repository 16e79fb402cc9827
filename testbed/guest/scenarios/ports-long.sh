# Port count on a list whose lines exceed 76 characters: a million bytes
# through ttyS3's own loopback (with OUT1, so RI shows) make its line
# 78 characters long; the count is taken while the port is still open.
. /scenarios/lib.sh
step "loop"
rsx_probe loop /dev/ttyS3 1000000; status $?
