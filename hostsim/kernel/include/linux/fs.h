/* Stand-in for the kernel's <linux/fs.h>: an open file and its inode. */
#ifndef _HOSTSIM_LINUX_FS_H
#define _HOSTSIM_LINUX_FS_H

#include <linux/types.h>
#include <linux/version.h>
#include "kernel_sim.h"

#if LINUX_VERSION_CODE >= KERNEL_VERSION(3, 10, 0)
#define GLOBAL_ROOT_UID		((kuid_t){ 0 })
#define GLOBAL_ROOT_GID		((kgid_t){ 0 })

static inline struct inode *file_inode(const struct file *f)
{
	return f->f_inode;
}
#endif

#endif
