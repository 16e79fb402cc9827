/*
 * voltgate: conversion engine of the LPC31xx 10-bit ADC.
 *
 * The engine polls: no interrupt handler, no sleeping, no allocation and
 * no log lines.  Every register is a 32-bit word read and written whole.
 */
#include <linux/kernel.h>
#include <linux/types.h>
#include <linux/errno.h>
#include <linux/mutex.h>
#include <linux/io.h>
#include <asm/processor.h>

#include "adc_engine.h"

int adc_resolution = 10;

/*
 * One conversion's register sequence must not interleave with another's:
 * a second reader could replace the select word or clear the first one's
 * start bit or done flag.  The lock also orders reads against unload.
 */
static DEFINE_MUTEX(adc_lock);

/* Cleared by unload before it stops the converter; readers then keep off. */
static bool adc_running;

static const unsigned long adc_result_reg[] = {
	ADC_RESULT0, ADC_RESULT1, ADC_RESULT2, ADC_RESULT3,
};

#if defined(ADC_IOREMAP) && ADC_IOREMAP
static void __iomem *adc_block;
static void __iomem *syscfg_block;
static void __iomem *cgu_block;

static inline void __iomem *adc_addr(unsigned long reg)
{
	if (reg >= CGU_BLOCK_VIRT)
		return cgu_block + (reg - CGU_BLOCK_VIRT);
	if (reg >= SYSCFG_BLOCK_VIRT)
		return syscfg_block + (reg - SYSCFG_BLOCK_VIRT);
	return adc_block + (reg - ADC_BLOCK_VIRT);
}

int adc_map(void)
{
	adc_block = ioremap(ADC_BLOCK_PHYS, ADC_BLOCK_SPAN);
	syscfg_block = ioremap(SYSCFG_BLOCK_PHYS, SYSCFG_BLOCK_SPAN);
	cgu_block = ioremap(CGU_BLOCK_PHYS, CGU_BLOCK_SPAN);
	if (!adc_block || !syscfg_block || !cgu_block) {
		adc_unmap();
		return -ENOMEM;
	}
	return 0;
}

void adc_unmap(void)
{
	if (cgu_block)
		iounmap(cgu_block);
	if (syscfg_block)
		iounmap(syscfg_block);
	if (adc_block)
		iounmap(adc_block);
	cgu_block = NULL;
	syscfg_block = NULL;
	adc_block = NULL;
}
#else
/* The board kernel maps the blocks statically: nothing to map. */
static inline void __iomem *adc_addr(unsigned long reg)
{
	return (void __iomem *)reg;
}

int adc_map(void)
{
	return 0;
}

void adc_unmap(void)
{
}
#endif

static inline u32 adc_get(unsigned long reg)
{
	return __raw_readl(adc_addr(reg));
}

static inline void adc_put(unsigned long reg, u32 val)
{
	__raw_writel(val, adc_addr(reg));
}

static inline void adc_set_bits(unsigned long reg, u32 bits)
{
	adc_put(reg, adc_get(reg) | bits);
}

static inline void adc_clear_bits(unsigned long reg, u32 bits)
{
	adc_put(reg, adc_get(reg) & ~bits);
}

static void adc_zero_registers(void)
{
	adc_put(ADC_CONTROL, 0);
	adc_put(ADC_SELECT, 0);
	adc_put(ADC_IRQ_ENABLE, 0);
	adc_put(ADC_IRQ_CLEAR, 0);
}

/* Clears a pending done flag; the status is tested once before the loop. */
static void adc_drain_done(void)
{
	if (!(adc_get(ADC_IRQ_STATUS) & IRQ_DONE))
		return;
	while (adc_get(ADC_IRQ_STATUS) & IRQ_DONE)
		adc_set_bits(ADC_IRQ_CLEAR, IRQ_DONE);
}

/*
 * Any non-zero status word counts as done.  This is the only bounded wait:
 * ADC_POLL_LIMIT + 1 reads, a completion on the last one still counts.
 */
static bool adc_wait_done(void)
{
	u32 left = ADC_POLL_LIMIT;

	while (!adc_get(ADC_IRQ_STATUS)) {
		if (!left)
			return false;
		left--;
	}
	return true;
}

/* Power, clocks, known register state, enable. */
void adc_load(void)
{
	adc_put(ADC_POWER_DOWN, 0);
	adc_set_bits(CLOCK_ENABLE_B, CLOCK_ON);
	adc_set_bits(CLOCK_ENABLE_A, CLOCK_ON);
	adc_zero_registers();
	(void)adc_get(ADC_IRQ_STATUS);
	while (adc_get(ADC_IRQ_STATUS) & IRQ_DONE)
		cpu_relax();
	adc_set_bits(ADC_IRQ_ENABLE, IRQ_DONE);
	adc_set_bits(ADC_CONTROL, CONTROL_ENABLE);
	adc_running = true;
}

/* Stops the converter and its clocks; power stays on until adc_power_off. */
void adc_stop(void)
{
	mutex_lock(&adc_lock);
	adc_running = false;
	while (adc_get(ADC_IRQ_STATUS) & IRQ_BUSY)
		cpu_relax();
	adc_zero_registers();
	adc_clear_bits(CLOCK_ENABLE_B, CLOCK_ON);
	adc_clear_bits(CLOCK_ENABLE_A, CLOCK_ON);
	mutex_unlock(&adc_lock);
}

void adc_power_off(void)
{
	adc_put(ADC_POWER_DOWN, 1);
}

/*
 * Converts one channel at the given resolution (the channel's 4-bit select
 * field; a value above 15 reaches into the next field).  Returns the 10-bit
 * reading, or ADC_NO_READING on time-out, for a channel above 3 and once
 * unload has stopped the converter.
 */
u16 adc_read(unsigned int channel, int resolution)
{
	u16 value = ADC_NO_READING;

	mutex_lock(&adc_lock);
	if (!adc_running)
		goto out;

	adc_drain_done();
	adc_set_bits(ADC_IRQ_ENABLE, IRQ_DONE);
	adc_drain_done();
	adc_put(ADC_SELECT,
		(u32)resolution << (ADC_SELECT_FIELD_BITS * (channel & 3)));
	adc_clear_bits(ADC_CONTROL, CONTROL_BIT2);
	adc_set_bits(ADC_CONTROL, CONTROL_START);

	/* On time-out CONTROL_START stays set until the next conversion. */
	if (!adc_wait_done())
		goto out;

	adc_set_bits(ADC_IRQ_CLEAR, IRQ_DONE);
	if (channel < ARRAY_SIZE(adc_result_reg))
		value = adc_get(adc_result_reg[channel]) & ADC_RESULT_MASK;
	adc_clear_bits(ADC_CONTROL, CONTROL_START);
	while (adc_get(ADC_IRQ_STATUS) & IRQ_DONE)
		adc_set_bits(ADC_IRQ_CLEAR, IRQ_DONE);
out:
	mutex_unlock(&adc_lock);
	return value;
}
