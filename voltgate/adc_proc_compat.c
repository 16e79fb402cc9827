/*
 * voltgate: /proc entries on kernels without create_proc_entry and
 * read_proc (3.10 on).
 *
 * The entry keeps its read_proc callback and a read runs the 2.6 kernel's
 * loop for a callback that leaves start unset: the bytes come from the
 * page at the file offset, and a callback that never sets eof is called
 * again while the reader wants more.  So an entry still reads as the same
 * 2-byte file: offset 0 gives both bytes of one conversion, offset 1 the
 * high byte of a new one, offset 2 or beyond end of file.
 */
#include <linux/module.h>
#include <linux/kernel.h>
#include <linux/types.h>
#include <linux/errno.h>
#include <linux/stat.h>
#include <linux/fs.h>
#include <linux/proc_fs.h>
#include <linux/uaccess.h>
#include <linux/version.h>

#include "adc_procfs.h"
#include "adc_proc_compat.h"

#ifdef ADC_PROC_COMPAT

#if LINUX_VERSION_CODE >= KERNEL_VERSION(5, 17, 0)
#define adc_entry_data(file)	pde_data(file_inode(file))
#else
#define adc_entry_data(file)	PDE_DATA(file_inode(file))
#endif

/* Room for what a callback makes: at most two bytes here. */
#define ADC_PAGE_BYTES		16
/* adc0, adc1, adc3 and a spare for a resolution file. */
#define ADC_PROC_SLOTS		4

struct adc_proc_callbacks {
	adc_read_proc_t *read_proc;
	adc_write_proc_t *write_proc;
};

/* Filled at init only, before the entries appear. */
static struct adc_proc_callbacks adc_proc_slots[ADC_PROC_SLOTS];
static unsigned int adc_proc_slots_used;

static ssize_t adc_proc_read(struct file *file, char __user *buf,
			     size_t nbytes, loff_t *ppos)
{
	struct adc_proc_callbacks *cb = adc_entry_data(file);
	char page[ADC_PAGE_BYTES];
	ssize_t done = 0;
	int eof = 0;

	while (nbytes > 0 && !eof) {
		int count = min_t(size_t, nbytes, sizeof(page));
		char *start = NULL;	/* left unset by every callback here */
		int n;

		n = cb->read_proc(page, &start, (off_t)*ppos, count, &eof,
				  NULL);
		if (n <= 0) {
			if (n < 0 && !done)
				done = n;
			break;
		}
		if (n > (int)sizeof(page))
			n = sizeof(page);
		if (*ppos >= n)
			break;
		n -= *ppos;
		if (n > count)
			n = count;
		if (copy_to_user(buf, page + *ppos, n)) {
			if (!done)
				done = -EFAULT;
			break;
		}
		*ppos += n;
		buf += n;
		nbytes -= n;
		done += n;
	}
	return done;
}

static ssize_t adc_proc_write(struct file *file, const char __user *buf,
			      size_t count, loff_t *ppos)
{
	struct adc_proc_callbacks *cb = adc_entry_data(file);

	if (!cb->write_proc)
		return -EIO;
	return cb->write_proc(file, buf, count, NULL);
}

#if LINUX_VERSION_CODE >= KERNEL_VERSION(5, 6, 0)
static const struct proc_ops adc_proc_ops = {
	.proc_read	= adc_proc_read,
	.proc_write	= adc_proc_write,
	.proc_lseek	= default_llseek,
};
#else
static const struct file_operations adc_proc_ops = {
	.owner		= THIS_MODULE,
	.read		= adc_proc_read,
	.write		= adc_proc_write,
	.llseek		= default_llseek,
};
#endif

/* The slot holding these callbacks; entries with the same ones share it. */
static struct adc_proc_callbacks *adc_proc_slot(adc_read_proc_t *read_proc,
						adc_write_proc_t *write_proc)
{
	struct adc_proc_callbacks *cb;
	unsigned int i;

	for (i = 0; i < adc_proc_slots_used; i++) {
		cb = &adc_proc_slots[i];
		if (cb->read_proc == read_proc && cb->write_proc == write_proc)
			return cb;
	}
	if (adc_proc_slots_used == ADC_PROC_SLOTS)
		return NULL;
	cb = &adc_proc_slots[adc_proc_slots_used++];
	cb->read_proc = read_proc;
	cb->write_proc = write_proc;
	return cb;
}

struct proc_dir_entry *adc_proc_create(const char *name,
				       adc_read_proc_t *read_proc,
				       adc_write_proc_t *write_proc)
{
	struct adc_proc_callbacks *cb = adc_proc_slot(read_proc, write_proc);

	if (!cb)
		return NULL;
	return proc_create_data(name, S_IFREG | S_IRUGO, NULL, &adc_proc_ops,
				cb);
}

#endif
