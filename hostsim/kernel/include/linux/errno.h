/* Stand-in for the kernel's <linux/errno.h>: the numbers the module uses. */
#ifndef _HOSTSIM_LINUX_ERRNO_H
#define _HOSTSIM_LINUX_ERRNO_H

#define ENOENT	2
#define EIO	5
#define ENOMEM	12
#define EFAULT	14
#define EINVAL	22

#endif
