// The one log of the test bed: register accesses, printk lines and /proc
// events, in the order they happened.
#include <cinttypes>
#include <cstdio>
#include <vector>

#include "sim_state.hpp"

namespace {

std::vector<SimLogEntry> g_log;

}  // namespace

// The mutex is built on the first call, so static initialisers elsewhere can use it too. It is not
// recursive: a thread that holds it must not call sim_log(), sim_log_clear() or printk(), which
// take it themselves.
std::mutex &sim_lock()
{
    static std::mutex lock;
    return lock;
}

void sim_log_event(sim_event event, int reg, uint32_t value, uint64_t count,
                   const std::string &text)
{
    g_log.push_back(SimLogEntry{event, reg, value, count, text});
}

// Compares with the newest entry only: three reads of register 2 giving 0x10 leave one entry with
// count 3, but a write or a lock event logged in between starts a new entry.
void sim_log_read(int reg, uint32_t value)
{
    if (!g_log.empty()) {
        SimLogEntry &last = g_log.back();
        if (last.event == SIM_READ && last.reg == reg && last.value == value) {
            ++last.count;
            return;
        }
    }
    g_log.push_back(SimLogEntry{SIM_READ, reg, value, 1, std::string()});
}

void sim_log_reset()
{
    g_log.clear();
}

// Takes the lock itself; sim_reset() already holds it and therefore goes through sim_log_reset().
extern "C" void sim_log_clear(void)
{
    std::lock_guard<std::mutex> guard(sim_lock());
    g_log.clear();
}

// Hands back a copy, so the caller can walk it unlocked while other threads go on logging.
std::vector<SimLogEntry> sim_log()
{
    std::lock_guard<std::mutex> guard(sim_lock());
    return g_log;
}

std::string sim_render(const SimLogEntry &e)
{
    // Lines formatted here are cut at 159 characters; the printk and remove_proc_entry lines are
    // joined as strings and keep their full text.
    char line[160];
    switch (e.event) {
    case SIM_READ:
        if (e.count > 1)
            std::snprintf(line, sizeof line, "R %s 0x%08" PRIx32 " x%" PRIu64,
                          sim_reg_name(static_cast<sim_reg>(e.reg)), e.value, e.count);
        else
            std::snprintf(line, sizeof line, "R %s 0x%08" PRIx32,
                          sim_reg_name(static_cast<sim_reg>(e.reg)), e.value);
        return line;
    case SIM_WRITE:
        std::snprintf(line, sizeof line, "W %s 0x%08" PRIx32,
                      sim_reg_name(static_cast<sim_reg>(e.reg)), e.value);
        return line;
    case SIM_PRINTK:
        return "printk " + e.text;
    case SIM_PROC_CREATE:
        std::snprintf(line, sizeof line, "create_proc_entry %s 0%o", e.text.c_str(),
                      static_cast<unsigned>(e.value));
        return line;
    case SIM_PROC_CREATE_DATA:
        std::snprintf(line, sizeof line, "proc_create_data %s 0%o", e.text.c_str(),
                      static_cast<unsigned>(e.value));
        return line;
    case SIM_PROC_REMOVE:
        return "remove_proc_entry " + e.text;
    case SIM_LOCK:
        return "mutex_lock";
    case SIM_UNLOCK:
        return "mutex_unlock";
    case SIM_IOREMAP:
        // The count field carries the second number here, and the blank is printed only when text
        // follows it.
        std::snprintf(line, sizeof line, "ioremap 0x%08" PRIx32 " 0x%" PRIx64 "%s%s", e.value,
                      e.count, e.text.empty() ? "" : " ", e.text.c_str());
        return line;
    case SIM_IOUNMAP:
        std::snprintf(line, sizeof line, "iounmap 0x%08" PRIx32, e.value);
        return line;
    case SIM_BAD_ACCESS:
        std::snprintf(line, sizeof line, "bad access %s", e.text.c_str());
        return line;
    }
    return "?";
}

std::vector<std::string> sim_log_lines()
{
    std::vector<std::string> lines;
    for (const SimLogEntry &e : sim_log())
        lines.push_back(sim_render(e));
    return lines;
}
