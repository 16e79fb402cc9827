/*
 * voltgate: /proc/adc0, /proc/adc1 and /proc/adc3, and the module's life.
 *
 * Every read of an entry makes a fresh conversion and hands back the
 * reading as two bytes, low byte first; no reading arrives as FF FF.
 */
#include <linux/module.h>
#include <linux/kernel.h>
#include <linux/init.h>
#include <linux/types.h>
#include <linux/errno.h>
#include <linux/stat.h>
#include <linux/fs.h>
#include <linux/proc_fs.h>
#include <linux/uaccess.h>
#include <linux/version.h>

#include "adc_engine.h"
#include "adc_procfs.h"
#include "adc_proc_compat.h"

#define ADC_DEFAULT_RESOLUTION	10

char procfs_buffer[PROCFS_BUFFER_MAX];
unsigned long procfs_buffer_size;

#ifndef ADC_PROC_COMPAT
void create_procfs(const char *name, adc_read_proc_t *read_proc,
		   adc_write_proc_t *write_proc)
{
	struct proc_dir_entry *entry = create_proc_entry(name, 0644, NULL);

	if (!entry) {
		remove_proc_entry(name, NULL);
		printk(KERN_ALERT "Error: Could not initialize /proc/%s\n", name);
		return;
	}
	entry->mode = S_IFREG | S_IRUGO;
	entry->uid = 0;
	entry->gid = 0;
	/* The size shown is not the length of what a read gives. */
	entry->size = ADC_ENTRY_SIZE;
	entry->read_proc = read_proc;
	entry->write_proc = write_proc;
}
#else
void create_procfs(const char *name, adc_read_proc_t *read_proc,
		   adc_write_proc_t *write_proc)
{
	struct proc_dir_entry *entry = adc_proc_create(name, read_proc,
						       write_proc);

	if (!entry) {
		remove_proc_entry(name, NULL);
		printk(KERN_ALERT "Error: Could not initialize /proc/%s\n", name);
		return;
	}
	proc_set_user(entry, GLOBAL_ROOT_UID, GLOBAL_ROOT_GID);
	proc_set_size(entry, ADC_ENTRY_SIZE);
}
#endif

/*
 * Start and eof are never set and the offset is not looked at: the kernel
 * serves the bytes from the page at the file offset, so the entry reads as
 * a 2-byte file made anew at every call.
 */
static int adc_channel_read(unsigned int channel, char *page)
{
	u16 value = adc_read(channel, adc_resolution);

	page[0] = value & 0xFF;
	page[1] = value >> 8;
	return 2;
}

int adc0_read(char *page, char **start, off_t off, int count, int *eof,
	      void *data)
{
	return adc_channel_read(0, page);
}

int adc1_read(char *page, char **start, off_t off, int count, int *eof,
	      void *data)
{
	return adc_channel_read(1, page);
}

int adc3_read(char *page, char **start, off_t off, int count, int *eof,
	      void *data)
{
	return adc_channel_read(3, page);
}

/* Not published by any entry; kept for a resolution file. */
int adc_resolution_read(char *page, char **start, off_t off, int count,
			int *eof, void *data)
{
	page[0] = adc_resolution & 0xFF;
	return 1;
}

/*
 * Takes the first byte as a raw value.  It must fit the channel's 4-bit
 * select field: a larger one would spill into the next channel's field.
 */
int adc_resolution_write(struct file *file, const char __user *buffer,
			 unsigned long count, void *data)
{
	procfs_buffer_size = count < PROCFS_BUFFER_MAX ? count : PROCFS_BUFFER_MAX;
	if (copy_from_user(procfs_buffer, buffer, procfs_buffer_size))
		return -EFAULT;
	/* An empty write carries no value; the buffer holds an older one. */
	if (!procfs_buffer_size)
		return 0;
	if ((unsigned char)procfs_buffer[0] > ADC_RESOLUTION_MAX)
		return -EINVAL;
	adc_resolution = (unsigned char)procfs_buffer[0];
	return procfs_buffer_size;
}

static int __init init_adc(void)
{
	int err;

	printk("voltgate: init\n");
	err = adc_map();
	if (err)
		return err;
	adc_load();
	create_procfs("adc0", adc0_read, NULL);
	create_procfs("adc1", adc1_read, NULL);
	create_procfs("adc3", adc3_read, NULL);
	adc_resolution = ADC_DEFAULT_RESOLUTION;
	return 0;
}

/* The converter stops while the entries still exist; power goes last. */
static void __exit cleanup_adc(void)
{
	printk("voltgate: cleanup\n");
	adc_stop();
	remove_proc_entry("adc0", NULL);
	remove_proc_entry("adc1", NULL);
	remove_proc_entry("adc3", NULL);
	adc_power_off();
	adc_unmap();
}

module_init(init_adc);
module_exit(cleanup_adc);

MODULE_DESCRIPTION("ADC Driver for Velmora");
MODULE_LICENSE("GPL");
