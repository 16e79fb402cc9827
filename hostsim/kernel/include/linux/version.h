/*
 * Stand-in for the kernel's <linux/version.h>: the board's 2.6.33 unless
 * the test bed is built as another kernel (SIM_LINUX_VERSION_CODE).
 */
#ifndef _HOSTSIM_LINUX_VERSION_H
#define _HOSTSIM_LINUX_VERSION_H

#define KERNEL_VERSION(a, b, c)	(((a) << 16) + ((b) << 8) + (c))
#ifdef SIM_LINUX_VERSION_CODE
#define LINUX_VERSION_CODE	SIM_LINUX_VERSION_CODE
#else
#define LINUX_VERSION_CODE	KERNEL_VERSION(2, 6, 33)
#endif

#endif
