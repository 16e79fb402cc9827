/*
 * voltgate: conversion engine of the LPC31xx 10-bit ADC.
 *
 * The registers are named by their kernel virtual addresses under the
 * board kernel's static mapping of the peripheral blocks.  Kernels that do
 * not map them there (ADC_IOREMAP) map the same physical blocks at load;
 * the accessors translate a register name into the mapped address.
 */
#ifndef VOLTGATE_ADC_ENGINE_H
#define VOLTGATE_ADC_ENGINE_H

#include <linux/types.h>
#include <linux/version.h>

#if !defined(ADC_IOREMAP) && LINUX_VERSION_CODE >= KERNEL_VERSION(3, 10, 0)
#define ADC_IOREMAP 1
#endif

/* Peripheral blocks: static virtual base, physical base, span used. */
#define ADC_BLOCK_VIRT		0xF1302000UL
#define ADC_BLOCK_PHYS		0x13002000UL
#define ADC_BLOCK_SPAN		0x34UL
#define SYSCFG_BLOCK_VIRT	0xF1302800UL
#define SYSCFG_BLOCK_PHYS	0x13002800UL
#define SYSCFG_BLOCK_SPAN	0x1CUL
#define CGU_BLOCK_VIRT		0xF1304000UL
#define CGU_BLOCK_PHYS		0x13004000UL
#define CGU_BLOCK_SPAN		0x148UL

/* ADC block */
#define ADC_RESULT0		(ADC_BLOCK_VIRT + 0x00)
#define ADC_RESULT1		(ADC_BLOCK_VIRT + 0x04)
#define ADC_RESULT2		(ADC_BLOCK_VIRT + 0x08)
#define ADC_RESULT3		(ADC_BLOCK_VIRT + 0x0C)
#define ADC_CONTROL		(ADC_BLOCK_VIRT + 0x20)
#define ADC_SELECT		(ADC_BLOCK_VIRT + 0x24)
#define ADC_IRQ_ENABLE		(ADC_BLOCK_VIRT + 0x28)
#define ADC_IRQ_STATUS		(ADC_BLOCK_VIRT + 0x2C)
#define ADC_IRQ_CLEAR		(ADC_BLOCK_VIRT + 0x30)

/* System-configuration block */
#define ADC_POWER_DOWN		(SYSCFG_BLOCK_VIRT + 0x18)

/* Clock-generation block */
#define CLOCK_ENABLE_A		(CGU_BLOCK_VIRT + 0x140)
#define CLOCK_ENABLE_B		(CGU_BLOCK_VIRT + 0x144)

/* ADC_CONTROL bits */
#define CONTROL_ENABLE		(1U << 1)
#define CONTROL_BIT2		(1U << 2)
#define CONTROL_START		(1U << 3)

/* ADC_IRQ_STATUS bits */
#define IRQ_DONE		(1U << 0)
#define IRQ_BUSY		(1U << 4)	/* unload waits for it to clear */

#define CLOCK_ON		(1U << 0)
#define ADC_RESULT_MASK		0x3FFU
#define ADC_SELECT_FIELD_BITS	4

#define ADC_NO_READING		0xFFFF
#define ADC_POLL_LIMIT		0xFFFFFF

extern int adc_resolution;

int adc_map(void);
void adc_unmap(void);
void adc_load(void);
void adc_stop(void);
void adc_power_off(void);
u16 adc_read(unsigned int channel, int resolution);

#endif
