/* Stand-in for the kernel's <linux/mutex.h>: a host mutex behind each. */
#ifndef _HOSTSIM_LINUX_MUTEX_H
#define _HOSTSIM_LINUX_MUTEX_H

#include "kernel_sim.h"

#define DEFINE_MUTEX(name)	struct mutex name = { 0 }

#endif
