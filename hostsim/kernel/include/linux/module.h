/*
 * Stand-in for the kernel's <linux/module.h>.  The loader of the test bed
 * calls init_module and cleanup_module; the module information becomes
 * strings that the tests read.
 */
#ifndef _HOSTSIM_LINUX_MODULE_H
#define _HOSTSIM_LINUX_MODULE_H

#include <linux/types.h>
#include <linux/init.h>

struct module;
#define THIS_MODULE	((struct module *)0)

#define module_init(fn) \
	int init_module(void); \
	int init_module(void) { return fn(); } \
	extern int sim_module_init_declared
#define module_exit(fn) \
	void cleanup_module(void); \
	void cleanup_module(void) { fn(); } \
	extern int sim_module_exit_declared

#define MODULE_DESCRIPTION(text) \
	const char sim_modinfo_description[] = text
#define MODULE_LICENSE(text) \
	const char sim_modinfo_license[] = text

#endif
