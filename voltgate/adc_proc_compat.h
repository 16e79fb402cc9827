/*
 * voltgate: /proc entries on kernels without create_proc_entry and
 * read_proc (3.10 on).  The read_proc callbacks are kept and served the
 * way the 2.6 kernel served them.
 */
#ifndef VOLTGATE_ADC_PROC_COMPAT_H
#define VOLTGATE_ADC_PROC_COMPAT_H

#include <linux/version.h>

#include "adc_procfs.h"

#if LINUX_VERSION_CODE >= KERNEL_VERSION(3, 10, 0)
#define ADC_PROC_COMPAT 1

struct proc_dir_entry;

struct proc_dir_entry *adc_proc_create(const char *name,
				       adc_read_proc_t *read_proc,
				       adc_write_proc_t *write_proc);
#endif

#endif
