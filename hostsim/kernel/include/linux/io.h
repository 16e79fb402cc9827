/* Stand-in for the kernel's <linux/io.h>. */
#ifndef _HOSTSIM_LINUX_IO_H
#define _HOSTSIM_LINUX_IO_H

#include <asm/io.h>

#endif
