/* Stand-in for the kernel's <asm/processor.h>. */
#ifndef _HOSTSIM_ASM_PROCESSOR_H
#define _HOSTSIM_ASM_PROCESSOR_H

#define cpu_relax()	__asm__ __volatile__("" : : : "memory")

#endif
