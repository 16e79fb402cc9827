/* Stand-in for the kernel's <linux/kernel.h>: printk and helpers. */
#ifndef _HOSTSIM_LINUX_KERNEL_H
#define _HOSTSIM_LINUX_KERNEL_H

#include <linux/types.h>
#include "kernel_sim.h"

/* Log levels as 2.6.33 spells them: a "<n>" prefix. */
#define KERN_EMERG	"<0>"
#define KERN_ALERT	"<1>"
#define KERN_CRIT	"<2>"
#define KERN_ERR	"<3>"
#define KERN_WARNING	"<4>"
#define KERN_NOTICE	"<5>"
#define KERN_INFO	"<6>"
#define KERN_DEBUG	"<7>"

#define ARRAY_SIZE(a)	(sizeof(a) / sizeof((a)[0]))

#define min_t(type, x, y) \
	((type)(x) < (type)(y) ? (type)(x) : (type)(y))

#endif
