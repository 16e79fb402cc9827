/* Stand-in for the kernel's <linux/version.h>: the board's 2.6.33. */
#ifndef _HOSTSIM_LINUX_VERSION_H
#define _HOSTSIM_LINUX_VERSION_H

#define KERNEL_VERSION(a, b, c)	(((a) << 16) + ((b) << 8) + (c))
#define LINUX_VERSION_CODE	KERNEL_VERSION(2, 6, 33)

#endif
