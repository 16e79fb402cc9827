/* Stand-in for the kernel's <linux/types.h> (2.6.33, 32-bit ARM sizes). */
#ifndef _HOSTSIM_LINUX_TYPES_H
#define _HOSTSIM_LINUX_TYPES_H

#include <stddef.h>
#include <stdint.h>
#include <stdbool.h>

typedef uint8_t u8;
typedef uint16_t u16;
typedef uint32_t u32;
typedef uint64_t u64;
typedef int32_t s32;
/* off_t, loff_t and ssize_t must stay the same types as the long, long long and ptrdiff_t in
   kernel_sim.h's callback signatures. */
typedef long off_t;
typedef long long loff_t;
typedef ptrdiff_t ssize_t;
typedef unsigned short mode_t;
typedef unsigned int uid_t;
typedef unsigned int gid_t;

#define __user
#define __iomem
#define __force

#endif
