/* Stand-in for the kernel's <linux/kernel.h>: printk and helpers. */
#ifndef _HOSTSIM_LINUX_KERNEL_H
#define _HOSTSIM_LINUX_KERNEL_H

#include <linux/types.h>
#include <linux/version.h>
#include "kernel_sim.h"

/* Log levels: a "<n>" prefix up to 3.5, SOH and the digit from 3.6 on. */
#if LINUX_VERSION_CODE < KERNEL_VERSION(3, 6, 0)
#define KERN_LEVEL(n)	"<" #n ">"
#else
#define KERN_LEVEL(n)	"\001" #n
#endif
#define KERN_EMERG	KERN_LEVEL(0)
#define KERN_ALERT	KERN_LEVEL(1)
#define KERN_CRIT	KERN_LEVEL(2)
#define KERN_ERR	KERN_LEVEL(3)
#define KERN_WARNING	KERN_LEVEL(4)
#define KERN_NOTICE	KERN_LEVEL(5)
#define KERN_INFO	KERN_LEVEL(6)
#define KERN_DEBUG	KERN_LEVEL(7)

#define ARRAY_SIZE(a)	(sizeof(a) / sizeof((a)[0]))

#define min_t(type, x, y) \
	((type)(x) < (type)(y) ? (type)(x) : (type)(y))

#endif
