/* A program built against version 1.0 of rsxlib.h, whose port records
 * ended with lock_pid: it lists the ports through the library built here
 * and prints each record's fields, one line per record, as
 *
 *     <device> <name> <kind> <driver> <vendor> <product> <lock> <pid> [<manufacturer>|<product>|<serial>]
 */
#include <stdint.h>
#include <stdio.h>

typedef struct rsx_port_info {
	const char *device_path;
	const char *name;
	int32_t kind;
	const char *driver;
	int32_t usb_vendor_id;
	int32_t usb_product_id;
	const char *usb_manufacturer;
	const char *usb_product;
	const char *usb_serial;
	int32_t lock_state;
	int32_t lock_pid;
} rsx_port_info;

int rsxListPorts(rsx_port_info **list);
void rsxFreePortList(rsx_port_info *list);

int main(void)
{
	rsx_port_info *ports = NULL;
	int count = rsxListPorts(&ports);
	for (int i = 0; i < count; ++i) {
		const rsx_port_info *p = &ports[i];
		printf("%s %s %d %s %d %d %d %d [%s|%s|%s]\n", p->device_path, p->name, (int)p->kind, p->driver,
		       (int)p->usb_vendor_id, (int)p->usb_product_id, (int)p->lock_state, (int)p->lock_pid,
		       p->usb_manufacturer, p->usb_product, p->usb_serial);
	}
	rsxFreePortList(ports);
	return count < 0 ? 1 : 0;
}
