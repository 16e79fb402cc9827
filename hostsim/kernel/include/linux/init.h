/* Stand-in for the kernel's <linux/init.h>. */
#ifndef _HOSTSIM_LINUX_INIT_H
#define _HOSTSIM_LINUX_INIT_H

#define __init
#define __exit

#endif
