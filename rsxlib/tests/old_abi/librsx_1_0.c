/* Stands for librsx.so.1 as version 1.0 shipped it, without symbol
 * versions, for linking old_layout_consumer: a program linked against it
 * holds unversioned references, as programs built before the library had
 * versions do. It is only linked against, never run; the program runs
 * with the library built here. */
typedef struct rsx_port_info rsx_port_info;

int rsxListPorts(rsx_port_info **list)
{
	(void)list;
	return -1;
}

void rsxFreePortList(rsx_port_info *list)
{
	(void)list;
}
