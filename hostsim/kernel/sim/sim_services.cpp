// Kernel services of the stand-in: printk into the log, mutexes, reset.
#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "sim_state.hpp"

namespace {

std::mutex g_create_lock;

// Makes the host mutex on first use, so lock->host must start out null. g_create_lock keeps two
// threads from each making one.
std::mutex *host_mutex(struct mutex *lock)
{
    std::lock_guard<std::mutex> guard(g_create_lock);
    if (!lock->host)
        lock->host = new std::mutex;
    return static_cast<std::mutex *>(lock->host);
}

}  // namespace

extern "C" {

int printk(const char *fmt, ...)
{
    char line[1024];  // the kernel's printk buffer
    va_list args;
    va_start(args, fmt);
    // Text beyond 1023 characters is cut from the log, but n still counts it.
    int n = std::vsnprintf(line, sizeof line, fmt, args);
    va_end(args);
    std::lock_guard<std::mutex> guard(sim_lock());
    sim_log_event(SIM_PRINTK, -1, 0, 1, line);
    return n;
}

void mutex_lock(struct mutex *lock)
{
    // Waits without sim_lock(), which the holder needs to log its unlock. Logging after locking
    // here, and before unlocking below, keeps a waiter's mutex_lock line behind the holder's
    // mutex_unlock.
    host_mutex(lock)->lock();
    std::lock_guard<std::mutex> guard(sim_lock());
    sim_log_event(SIM_LOCK, -1, 0, 1, std::string());
}

void mutex_unlock(struct mutex *lock)
{
    {
        std::lock_guard<std::mutex> guard(sim_lock());
        sim_log_event(SIM_UNLOCK, -1, 0, 1, std::string());
    }
    host_mutex(lock)->unlock();
}

void sim_reset(void)
{
    std::lock_guard<std::mutex> guard(sim_lock());
    sim_log_reset();
    sim_converter_reset();
    sim_procfs_reset();
}

}  // extern "C"
