// The voltgate module loaded into the host stand-in kernel: its symbols,
// and a fixture that loads and unloads it around each test.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include <cstdint>
#include <string>
#include <vector>

#include "kernel_sim.hpp"

extern "C" {
// The kernel's entry points of the module.
int init_module(void);
void cleanup_module(void);

// Module information.
extern const char sim_modinfo_description[];
extern const char sim_modinfo_license[];

// Engine and callbacks, as the module defines them.
extern int adc_resolution;
uint16_t adc_read(unsigned int channel, int resolution);
int adc0_read(char *page, char **start, long off, int count, int *eof, void *data);
int adc1_read(char *page, char **start, long off, int count, int *eof, void *data);
int adc3_read(char *page, char **start, long off, int count, int *eof, void *data);
int adc_resolution_read(char *page, char **start, long off, int count, int *eof, void *data);
int adc_resolution_write(struct file *file, const char *buffer, unsigned long count, void *data);
extern char procfs_buffer[2];
extern unsigned long procfs_buffer_size;
}

namespace voltgate_test {

// Raw result word: a 10-bit reading under garbage upper bits.
constexpr uint32_t garbage(uint32_t reading) { return 0xA5A5A400u | reading; }

// The log as lines, without the mutex events.
inline std::vector<std::string> register_lines()
{
    std::vector<std::string> out;
    for (const SimLogEntry &e : sim_log())
        if (e.event != SIM_LOCK && e.event != SIM_UNLOCK)
            out.push_back(sim_render(e));
    return out;
}

// One read(2) of a /proc entry; the bytes it gave, or its negative result.
struct ReadResult {
    long ret;
    std::vector<uint8_t> bytes;
};

inline ReadResult read_entry(const char *name, size_t nbytes, long long *pos)
{
    std::vector<char> buf(nbytes + 16, '\x5e');
    long ret = sim_proc_read(name, buf.data(), nbytes, pos);
    ReadResult r{ret, {}};
    for (long i = 0; i < ret; ++i)
        r.bytes.push_back(static_cast<uint8_t>(buf[i]));
    // Nothing lands beyond what the read reports.
    for (size_t i = ret > 0 ? static_cast<size_t>(ret) : 0; i < buf.size(); ++i)
        EXPECT_EQ(buf[i], '\x5e') << "byte " << i << " written beyond the result";
    return r;
}

inline std::vector<uint8_t> read_once(const char *name, size_t nbytes, long long pos = 0)
{
    return read_entry(name, nbytes, &pos).bytes;
}

class Voltgate : public ::testing::Test {
protected:
    void SetUp() override { sim_reset(); }
    void TearDown() override
    {
        if (loaded_)
            unload();
    }
    void load()
    {
        ASSERT_EQ(init_module(), 0);
        loaded_ = true;
    }
    void unload()
    {
        loaded_ = false;
        cleanup_module();
    }

    bool loaded_ = false;
};

}  // namespace voltgate_test
