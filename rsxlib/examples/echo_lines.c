/*
 * echo_lines: opens the serial port named on the command line at
 * 115200 bit/s, 8 data bits, no parity, one stop bit, and sends back every
 * line it reads. Ends on SIGINT or SIGTERM, or when the port fails.
 *
 *     echo_lines /dev/ttyS0
 */
#define _POSIX_C_SOURCE 200809L
#include <rsxlib.h>

#include <signal.h>
#include <stdio.h>
#include <string.h>

static volatile sig_atomic_t stopping;

static void stop(int signal_number)
{
	(void)signal_number;
	stopping = 1;
}

int main(int argc, char **argv)
{
	struct sigaction action;
	rsx_handle *port;
	char line[256];
	int length;

	if (argc != 2) {
		fprintf(stderr, "usage: %s <device>\n", argv[0]);
		return 2;
	}

	/* No SA_RESTART: a signal ends the waiting read, and so the loop. */
	memset(&action, 0, sizeof action);
	action.sa_handler = stop;
	sigemptyset(&action.sa_mask);
	sigaction(SIGINT, &action, NULL);
	sigaction(SIGTERM, &action, NULL);

	port = rsxOpenPort(argv[1], RSX_OPT_LOCKFILE | RSX_OPT_REPORT);
	if (port == NULL)
		return 1;
	if (rsxSetParameters(port, RSX_SPEED_115200, RSX_BITS_8, RSX_PARITY_NONE) != RSX_OK ||
	    rsxSetStopbits(port, 1) != RSX_OK) {
		rsxClosePort(port);
		return 1;
	}

	while (!stopping) {
		length = rsxGets(port, line, sizeof line);
		if (length < 0)
			break;
		if (length > 0 && rsxPuts(port, line) < 0)
			break;
	}

	rsxClosePort(port);
	return 0;
}
