/* Stand-in for the kernel's <linux/fs.h>: an opaque open file. */
#ifndef _HOSTSIM_LINUX_FS_H
#define _HOSTSIM_LINUX_FS_H

#include <linux/types.h>

struct file {
	int sim_unused;
};

#endif
