/*
 * Host stand-in for the parts of the Linux 2.6.33 kernel that the voltgate
 * module uses, and the model of the converter's registers behind them.
 *
 * The stand-in headers under include/ map the kernel's names onto this
 * interface; tests drive the model and read the log through it.  Plain C,
 * usable from C and C++, and free of any system header that has a kernel
 * counterpart.
 */
#ifndef HOSTSIM_KERNEL_SIM_H
#define HOSTSIM_KERNEL_SIM_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* An open file and its inode, as far as a /proc callback looks. */
struct proc_dir_entry;
struct inode {
	struct proc_dir_entry *sim_pde;
};
struct file {
	struct inode *f_inode;
};

typedef struct {
	unsigned int val;
} kuid_t;
typedef struct {
	unsigned int val;
} kgid_t;

/* The 2.6 read_proc and write_proc forms. */
typedef int (sim_read_proc_t)(char *page, char **start, long off, int count,
			      int *eof, void *data);
typedef int (sim_write_proc_t)(struct file *file, const char *buffer,
			       unsigned long count, void *data);

/* The file operations of an entry made by proc_create_data before 5.6. */
struct module;
struct file_operations {
	struct module *owner;
	ptrdiff_t (*read)(struct file *file, char *buf, size_t count,
			  long long *ppos);
	ptrdiff_t (*write)(struct file *file, const char *buf, size_t count,
			   long long *ppos);
	long long (*llseek)(struct file *file, long long offset, int whence);
};

/* The file operations of an entry made by proc_create_data (5.6 on). */
struct proc_ops {
	unsigned int proc_flags;
	ptrdiff_t (*proc_read)(struct file *file, char *buf, size_t count,
			       long long *ppos);
	ptrdiff_t (*proc_write)(struct file *file, const char *buf,
				size_t count, long long *ppos);
	long long (*proc_lseek)(struct file *file, long long offset, int whence);
};

/* The fields of the kernel's entry that a module sets or reads. */
struct proc_dir_entry {
	const char *name;
	unsigned short mode;
	unsigned int uid;
	unsigned int gid;
	long long size;
	sim_read_proc_t *read_proc;
	sim_write_proc_t *write_proc;
	void *data;
	struct proc_dir_entry *parent;
	const struct proc_ops *proc_ops;
	const struct file_operations *proc_fops;
};

/* A kernel mutex: one host mutex behind it, created on first use. */
struct mutex {
	void *host;
};

/* ---- kernel services (called by the module through the stand-ins) ---- */
uint32_t sim_readl(const volatile void *addr);
void sim_writel(uint32_t value, volatile void *addr);
void *ioremap(unsigned long phys, size_t size);
void iounmap(volatile void *addr);
int printk(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void mutex_lock(struct mutex *lock);
void mutex_unlock(struct mutex *lock);
struct proc_dir_entry *create_proc_entry(const char *name, unsigned short mode,
					 struct proc_dir_entry *parent);
void remove_proc_entry(const char *name, struct proc_dir_entry *parent);
/* The interface of kernels from 3.10 on. */
struct proc_dir_entry *proc_create_data(const char *name, unsigned short mode,
					struct proc_dir_entry *parent,
					const struct proc_ops *ops, void *data);
/* The same before 5.6, with file operations (see <linux/proc_fs.h>). */
struct proc_dir_entry *sim_proc_create_data_fops(const char *name, unsigned short mode,
						 struct proc_dir_entry *parent,
						 const struct file_operations *fops,
						 void *data);
void proc_set_user(struct proc_dir_entry *de, kuid_t uid, kgid_t gid);
void proc_set_size(struct proc_dir_entry *de, long long size);
void *pde_data(const struct inode *inode);
long long default_llseek(struct file *file, long long offset, int whence);
unsigned long copy_from_user(void *to, const void *from, unsigned long n);
unsigned long copy_to_user(void *to, const void *from, unsigned long n);

/* ---- the log: every register access, printk line and /proc event ---- */
enum sim_event {
	SIM_READ,	/* register read: reg, value (runs of equal reads merge) */
	SIM_WRITE,	/* register write: reg, value */
	SIM_PRINTK,	/* text: the formatted line */
	SIM_PROC_CREATE,	/* text: entry name, value: mode asked for */
	SIM_PROC_CREATE_DATA,	/* the same, by proc_create_data */
	SIM_PROC_REMOVE,	/* text: entry name */
	SIM_LOCK,	/* mutex taken */
	SIM_UNLOCK,	/* mutex released */
	SIM_IOREMAP,	/* value: physical address */
	SIM_IOUNMAP,	/* value: physical address */
	SIM_BAD_ACCESS	/* value: the address; no register there */
};

/* The converter's registers, by the model's own names. */
enum sim_reg {
	SIM_ADC_RESULT0, SIM_ADC_RESULT1, SIM_ADC_RESULT2, SIM_ADC_RESULT3,
	SIM_ADC_CONTROL, SIM_ADC_SELECT, SIM_ADC_IRQ_ENABLE,
	SIM_ADC_IRQ_STATUS, SIM_ADC_IRQ_CLEAR,
	SIM_ADC_POWER_DOWN, SIM_CLOCK_ENABLE_A, SIM_CLOCK_ENABLE_B,
	SIM_REG_COUNT
};

/* Starts a new run: empty log, converter powered down, no /proc entries,
 * no faults injected.  Call before loading the module. */
void sim_reset(void);

/* Empties the log, keeping every other state. */
void sim_log_clear(void);

/* ---- the converter model ---- */
/* Whether the registers answer at the board kernel's fixed virtual
 * addresses (default) or only where ioremap has mapped them. */
void sim_static_map(int on);
/* The n-th ioremap call from now (n >= 1) gives NULL. */
void sim_ioremap_fail_at(uint64_t call);
/* Mappings made by ioremap and not yet undone. */
size_t sim_mapping_count(void);
/* A conversion completes on the n-th status read after its start (n >= 1);
 * 0: it never completes. */
void sim_adc_complete_after(uint64_t status_reads);
/* The status word that completion shows until IRQ_CLEAR bit 0 is set. */
void sim_adc_done_word(uint32_t word);
/* The raw result word of a channel, upper bits included. */
void sim_adc_set_result(unsigned int channel, uint32_t raw);
/* Raw words for the coming conversions of a channel, one per conversion,
 * before the word of sim_adc_set_result applies again. */
void sim_adc_queue_result(unsigned int channel, uint32_t raw);
/* Status bit 0 reads set for the next n status reads, then clears by itself
 * (a flag left from before load). */
void sim_adc_stale_flag_reads(uint64_t n);
/* Status bit 0 set now, cleared only by setting IRQ_CLEAR bit 0. */
void sim_adc_raise_flag(void);
/* Status bit 0 rises on the n-th status read from now (n >= 1) and reads
 * set from that read on, until cleared. */
void sim_adc_raise_flag_at(uint64_t status_read);
/* The next clear of bit 0 acts only after n more status reads: the flag
 * reads set for those n reads and then drops.  Further clears while it
 * lags change nothing; later clears act at once again. */
void sim_adc_slow_clear(uint64_t status_reads);
/* Status bit 4 reads set for the next n status reads. */
void sim_adc_busy_reads(uint64_t n);
/* While held, a status read of a conversion under way blocks until
 * released; sim_adc_wait_held waits until a reader is blocked there. */
void sim_adc_hold(int on);
void sim_adc_wait_held(void);

/* Sets a register's word as if the board had left it so (not logged). */
void sim_reg_set(enum sim_reg reg, uint32_t value);
uint32_t sim_reg_value(enum sim_reg reg);
const char *sim_reg_name(enum sim_reg reg);
uint64_t sim_reg_reads(enum sim_reg reg);
uint64_t sim_reg_writes(enum sim_reg reg);
uint64_t sim_access_count(void);
/* Rising edges of the start bit, and conversions that completed. */
uint64_t sim_conversions_started(void);
uint64_t sim_conversions_completed(void);
/* Status reads since the last start of a conversion. */
uint64_t sim_status_reads_since_start(void);
/* The select word in force when the last conversion started. */
uint32_t sim_last_start_select(void);

/* ---- /proc ---- */
struct proc_dir_entry *sim_proc_find(const char *name);
size_t sim_proc_count(void);
/* create_proc_entry gives NULL for this name (one name at a time). */
void sim_proc_fail_create(const char *name);
/* Called at the start of remove_proc_entry, before anything is removed. */
void sim_proc_on_remove(void (*hook)(const char *name, void *arg), void *arg);
/* One read(2) of an entry at *pos: served as the 2.6.33 kernel serves a
 * read_proc entry, or by the entry's proc_read.  -2 (ENOENT) for a missing
 * entry. */
long sim_proc_read(const char *name, char *buf, size_t nbytes, long long *pos);
/* One write(2) to an entry at *pos, served as the entry's kernel serves it:
 * -5 (EIO) for a 2.6.33 entry without write_proc.  -2 for a missing entry. */
long sim_proc_write(const char *name, const char *buf, size_t nbytes, long long *pos);
/* copy_from_user fails for this source address (a bad user pointer). */
void sim_user_fault(const void *bad);

#ifdef __cplusplus
}
#endif

#endif
