/* Stand-in for the kernel's <linux/uaccess.h>. */
#ifndef _HOSTSIM_LINUX_UACCESS_H
#define _HOSTSIM_LINUX_UACCESS_H

#include <asm/uaccess.h>

#endif
