/* Stand-in for the kernel's <asm/uaccess.h>: copies checked by the model. */
#ifndef _HOSTSIM_ASM_UACCESS_H
#define _HOSTSIM_ASM_UACCESS_H

#include <linux/types.h>
#include "kernel_sim.h"

#endif
