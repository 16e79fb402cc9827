/*
 * Stand-in for the kernel's <asm/io.h>: every register access goes to the
 * converter model, which decodes the address.
 */
#ifndef _HOSTSIM_ASM_IO_H
#define _HOSTSIM_ASM_IO_H

#include <linux/types.h>
#include "kernel_sim.h"

#define __raw_readl(addr)		sim_readl(addr)
#define __raw_writel(value, addr)	sim_writel((value), (addr))

#endif
