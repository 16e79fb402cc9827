// Shared state of the test bed: one lock over the model and the log.
#pragma once

#include <mutex>
#include <string>

#include "kernel_sim.hpp"

// Held by every access to the converter model, the /proc registry and
// the log.  Never held while module code runs.
std::mutex &sim_lock();

// Appends to the log; the caller holds sim_lock().
void sim_log_event(sim_event event, int reg, uint32_t value, uint64_t count,
                   const std::string &text);
// A register read; equal reads in a row share one entry.
void sim_log_read(int reg, uint32_t value);

// Resets of each piece; the caller holds sim_lock().
void sim_log_reset();
void sim_converter_reset();
void sim_procfs_reset();
