/* Stand-in for the kernel's <linux/proc_fs.h> (the 2.6.33 interface). */
#ifndef _HOSTSIM_LINUX_PROC_FS_H
#define _HOSTSIM_LINUX_PROC_FS_H

#include <linux/types.h>
#include <linux/fs.h>
#include "kernel_sim.h"

typedef sim_read_proc_t read_proc_t;
typedef sim_write_proc_t write_proc_t;

#endif
