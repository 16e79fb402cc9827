// C++ view of the test bed's log, for the tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kernel_sim.h"

struct SimLogEntry {
    sim_event event;
    int reg;           // sim_reg for SIM_READ and SIM_WRITE, else -1
    uint32_t value;    // register word, mode, physical address
    uint64_t count;    // equal reads in a row (SIM_READ); size (SIM_IOREMAP)
    std::string text;  // printk line, entry name
};

// A copy of the log, oldest first.
std::vector<SimLogEntry> sim_log();

// One line per entry, e.g. "W ADC_SELECT 0x0000000a",
// "R ADC_IRQ_STATUS 0x00000000 x3", "printk voltgate: init\n",
// "create_proc_entry adc0 0644", "remove_proc_entry adc0".
std::string sim_render(const SimLogEntry &entry);
std::vector<std::string> sim_log_lines();
