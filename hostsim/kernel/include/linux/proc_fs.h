/*
 * Stand-in for the kernel's <linux/proc_fs.h>: the 2.6.33 interface, or
 * that of kernels from 3.10 on when the version says so.
 */
#ifndef _HOSTSIM_LINUX_PROC_FS_H
#define _HOSTSIM_LINUX_PROC_FS_H

#include <linux/types.h>
#include <linux/version.h>
#include <linux/fs.h>
#include "kernel_sim.h"

#if LINUX_VERSION_CODE < KERNEL_VERSION(3, 10, 0)
typedef sim_read_proc_t read_proc_t;
typedef sim_write_proc_t write_proc_t;
#else
#define create_proc_entry	sim_no_create_proc_entry_from_3_10
#endif

/* Before 5.6 an entry's operations are a struct file_operations. */
#if LINUX_VERSION_CODE < KERNEL_VERSION(5, 6, 0)
#define proc_ops		sim_no_proc_ops_before_5_6
#define proc_create_data	sim_proc_create_data_fops
#endif

#if LINUX_VERSION_CODE < KERNEL_VERSION(5, 17, 0)
#define PDE_DATA(inode)		pde_data(inode)
#endif

#endif
