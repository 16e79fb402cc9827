/* Uses a few calls of rsxlib that need no serial port. */
#include <rsxlib.h>

#include <stdio.h>
#include <string.h>

int checkFromCxx(void);

int main(void)
{
	char name[RSX_DEVICE_PATH_SIZE];

	if (rsxPortName(3, name) != name || strcmp(name, "/dev/ttyS3") != 0)
		return 1;
	if (rsxOpenPort(NULL, 0) != NULL || rsxQueryLastError(NULL) != RSX_ERR_HANDLE)
		return 1;
	if (checkFromCxx() != 0)
		return 1;
	rsx_port_info *ports = NULL;
	int count = rsxListPorts(&ports);
	if (count > 0 && (ports == NULL || ports[0].device_path == NULL))
		return 1;
	rsxFreePortList(ports);
	puts(name);
	return 0;
}
