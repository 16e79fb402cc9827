/* A plain C program of a library user, linked statically: only C, only
 * what pkg-config --static gives. It reaches the open with its lock step
 * and the port list, so that every part of the library comes along. */
#include <rsxlib.h>

#include <stdio.h>
#include <string.h>

int main(void)
{
	char name[RSX_DEVICE_PATH_SIZE];
	rsx_port_info *ports = NULL;
	int count;

	if (rsxPortName(3, name) != name || strcmp(name, "/dev/ttyS3") != 0)
		return 1;
	if (rsxOpenPort("/nonexistent/ttyS3", RSX_OPT_LOCKFILE) != NULL)
		return 1;
	count = rsxListPorts(&ports);
	if (count > 0 && (ports == NULL || ports[0].device_path == NULL))
		return 1;
	rsxFreePortList(ports);
	puts(name);
	return 0;
}
