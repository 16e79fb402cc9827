/*
 * voltgate: the /proc entries adc0, adc1 and adc3 and their callbacks.
 */
#ifndef VOLTGATE_ADC_PROCFS_H
#define VOLTGATE_ADC_PROCFS_H

#include <linux/types.h>
#include <linux/fs.h>

/* The 2.6 read_proc and write_proc callback forms. */
typedef int (adc_read_proc_t)(char *page, char **start, off_t off,
			      int count, int *eof, void *data);
typedef int (adc_write_proc_t)(struct file *file, const char __user *buffer,
			       unsigned long count, void *data);

#define ADC_ENTRY_SIZE		37
/* The largest value of four bits; 16 for channel 0 would set bit 4, which belongs to channel 1. */
#define ADC_RESOLUTION_MAX	15
/* A longer write is cut to this and returns 2, though only its first byte is used. */
#define PROCFS_BUFFER_MAX	2

extern char procfs_buffer[PROCFS_BUFFER_MAX];
extern unsigned long procfs_buffer_size;

/* Returns nothing: a failed entry is logged and loading goes on. */
void create_procfs(const char *name, adc_read_proc_t *read_proc,
		   adc_write_proc_t *write_proc);

int adc0_read(char *page, char **start, off_t off, int count, int *eof,
	      void *data);
int adc1_read(char *page, char **start, off_t off, int count, int *eof,
	      void *data);
int adc3_read(char *page, char **start, off_t off, int count, int *eof,
	      void *data);
int adc_resolution_read(char *page, char **start, off_t off, int count,
			int *eof, void *data);
/* Returns the bytes taken, 0 for an empty write, -EINVAL for a first byte above
   ADC_RESOLUTION_MAX. */
int adc_resolution_write(struct file *file, const char __user *buffer,
			 unsigned long count, void *data);

#endif
