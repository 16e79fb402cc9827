// Model of the LPC31xx ADC as the module sees it: the ADC block, the
// converter's power-down word in the system-configuration block and its two
// clock-enable words in the clock-generation block.
//
// The board kernel maps physical 0x130xxxxx statically at 0xF130xxxx; the
// model answers there, and at the addresses that ioremap hands out.
#include <cinttypes>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <vector>

#include "sim_state.hpp"

namespace {

// decode() compares virt with the accessed address itself, and phys with an address translated
// back through a mapping.
struct RegInfo {
    const char *name;
    uintptr_t virt;
    unsigned long phys;
};

// Indexed by enum sim_reg, so the rows must keep the order of that enum.
const RegInfo kRegs[SIM_REG_COUNT] = {
    {"ADC_RESULT0", 0xF1302000u, 0x13002000u},
    {"ADC_RESULT1", 0xF1302004u, 0x13002004u},
    {"ADC_RESULT2", 0xF1302008u, 0x13002008u},
    {"ADC_RESULT3", 0xF130200Cu, 0x1300200Cu},
    {"ADC_CONTROL", 0xF1302020u, 0x13002020u},
    {"ADC_SELECT", 0xF1302024u, 0x13002024u},
    {"ADC_IRQ_ENABLE", 0xF1302028u, 0x13002028u},
    {"ADC_IRQ_STATUS", 0xF130202Cu, 0x1300202Cu},
    {"ADC_IRQ_CLEAR", 0xF1302030u, 0x13002030u},
    {"ADC_POWER_DOWN", 0xF1302818u, 0x13002818u},
    {"CLOCK_ENABLE_A", 0xF1304140u, 0x13004140u},
    {"CLOCK_ENABLE_B", 0xF1304144u, 0x13004144u},
};

constexpr uint32_t kControlEnable = 1u << 1;
constexpr uint32_t kControlStart = 1u << 3;
// Bit 0 is both the completion flag in the status word and the bit that a write to IRQ_CLEAR must
// set to drop it.
constexpr uint32_t kFlag = 1u << 0;
constexpr uint32_t kBusy = 1u << 4;
// What the upper bits of a result word hold unless a test says otherwise.
constexpr uint32_t kResultGarbage = 0xA5A5A400u;

// Covers the addresses from cookie up to, but not including, cookie + size.
struct Mapping {
    uintptr_t cookie;
    unsigned long phys;
    size_t size;
};

// The whole state of the model, shared by the module's accesses and the test controls; the extern
// "C" functions take sim_lock() before they touch it. In the armed counters, such as raise_in,
// clear_lag and ioremap_fail_in, 0 means not armed.
struct Converter {
    uint32_t regs[SIM_REG_COUNT];
    uint64_t reads[SIM_REG_COUNT];
    uint64_t writes[SIM_REG_COUNT];
    uint64_t accesses;

    bool static_map;             // registers answer at the fixed addresses
    std::vector<Mapping> maps;
    uintptr_t next_cookie;
    uint64_t ioremap_fail_in;    // this ioremap call from now gives NULL

    uint32_t latched;            // status bits held until IRQ_CLEAR bit 0
    uint32_t done_word;
    uint64_t stale_flag_reads;
    uint64_t slow_clear;         // armed: the next clear lags this many reads
    uint64_t clear_lag;          // status reads left before a clear acts
    uint64_t raise_in;           // the flag rises at this status read
    uint64_t busy_reads;
    // Copied to countdown at each start; 0 means that a conversion never completes.
    uint64_t complete_after;
    bool converting;
    uint64_t countdown;
    uint64_t since_start;
    uint64_t started;
    uint64_t completed;
    // Taken when the start bit is written, so a later write to ADC_SELECT does not change the
    // channel of the conversion under way.
    uint32_t start_select;
    uint32_t raw[4];
    std::deque<uint32_t> queued[4];

    // hold is the test's request to block; held is the reader's answer that it is blocked.
    bool hold;
    bool held;
};

Converter g;
// Serves both directions, a reader waiting for release and a test waiting for a blocked reader,
// hence notify_all wherever it is signalled.
std::condition_variable g_hold_cv;

void reset_converter()
{
    for (int r = 0; r < SIM_REG_COUNT; ++r) {
        g.regs[r] = 0;
        g.reads[r] = 0;
        g.writes[r] = 0;
    }
    // converter_on() stays false until this word is written to 0 and the clocks and the enable bit
    // are set.
    g.regs[SIM_ADC_POWER_DOWN] = 1;
    g.accesses = 0;
    g.static_map = true;
    g.maps.clear();
    g.next_cookie = 0x40000000u;
    g.latched = 0;
    g.done_word = kFlag;
    g.stale_flag_reads = 0;
    g.slow_clear = 0;
    g.clear_lag = 0;
    g.raise_in = 0;
    g.ioremap_fail_in = 0;
    g.busy_reads = 0;
    g.complete_after = 1;
    g.converting = false;
    g.countdown = 0;
    g.since_start = 0;
    g.started = 0;
    g.completed = 0;
    g.start_select = 0;
    for (unsigned ch = 0; ch < 4; ++ch) {
        // Gives each channel its own low bits under non-zero upper bits: channel 2 reads
        // 0xA5A5A502, whose low ten bits are 0x102.
        g.raw[ch] = kResultGarbage | (0x100u + ch);
        g.queued[ch].clear();
    }
    g.hold = false;
    g.held = false;
}

// A converter that is powered down, as before any load.
const bool g_initialised = (reset_converter(), true);

int reg_at_phys(unsigned long phys)
{
    for (int r = 0; r < SIM_REG_COUNT; ++r)
        if (kRegs[r].phys == phys)
            return r;
    return -1;
}

// Mappings come first, and an address inside one is decided there even if no register matches.
// With 0x13002000 mapped at 0x40000000, address 0x4000002C translates to 0x1300202C, the status
// register. The subtraction in the range check avoids an overflow of cookie + size.
int decode(uintptr_t addr)
{
    for (const Mapping &m : g.maps)
        if (addr >= m.cookie && addr - m.cookie < m.size)
            return reg_at_phys(m.phys + (addr - m.cookie));
    if (g.static_map)
        for (int r = 0; r < SIM_REG_COUNT; ++r)
            if (kRegs[r].virt == addr)
                return r;
    return -1;
}

// The event's value holds only 32 bits of the address; the text keeps all of it.
void bad_access(uintptr_t addr, const char *what)
{
    char text[64];
    std::snprintf(text, sizeof text, "%s 0x%" PRIxPTR, what, addr);
    sim_log_event(SIM_BAD_ACCESS, -1, static_cast<uint32_t>(addr), 1, text);
}

bool converter_on()
{
    return g.regs[SIM_ADC_POWER_DOWN] == 0 && (g.regs[SIM_CLOCK_ENABLE_A] & 1) &&
           (g.regs[SIM_CLOCK_ENABLE_B] & 1) && (g.regs[SIM_ADC_CONTROL] & kControlEnable);
}

// The converted channel: the lowest select field that is not zero.
int selected_channel(uint32_t select)
{
    // Each channel has four bits: 0xA00 selects channel 2, while 0xA0A selects channel 0 because
    // the lowest one wins.
    for (int ch = 0; ch < 4; ++ch)
        if ((select >> (4 * ch)) & 0xF)
            return ch;
    return -1;
}

// Stores the result before the flag is latched. With no channel selected no result word changes,
// but the flag still rises and the conversion counts as completed.
void complete()
{
    g.converting = false;
    int ch = selected_channel(g.start_select);
    if (ch >= 0) {
        uint32_t word = g.raw[ch];
        // A queued word is used up by one conversion; once the queue is empty the fixed word
        // applies again.
        if (!g.queued[ch].empty()) {
            word = g.queued[ch].front();
            g.queued[ch].pop_front();
        }
        g.regs[SIM_ADC_RESULT0 + ch] = word;
    }
    g.latched |= g.done_word;
    ++g.completed;
}

// The order of the steps decides what this very read shows: completion and a raised flag come
// before the word is taken, a lagging clear after it. The caller's lock is passed in because a
// held read has to release it while waiting.
uint32_t read_status(std::unique_lock<std::mutex> &lock)
{
    if (g.converting) {
        ++g.since_start;
        if (g.hold) {
            g.held = true;
            g_hold_cv.notify_all();
            // The wait gives up the mutex, so that another thread can call sim_adc_hold(0); the
            // state may have changed by the time it returns.
            g_hold_cv.wait(lock, [] { return !g.hold; });
            g.held = false;
        }
        // complete_after is tested first so that a countdown of 0 is not decremented and wrapped.
        // With complete_after 3, the third status read completes the conversion and already shows
        // the flag.
        if (g.complete_after && --g.countdown == 0)
            complete();
    } else {
        ++g.since_start;
    }
    if (g.raise_in && --g.raise_in == 0)
        g.latched |= kFlag;
    // Copied before the lag is counted down: with a clear_lag of 2, two reads still show the flag
    // and the third does not.
    uint32_t word = g.latched;
    if (g.clear_lag && --g.clear_lag == 0)
        g.latched = 0;  // the clear acts after this read
    // Set only in the returned word, not in latched, so a write to IRQ_CLEAR does not shorten the
    // run of stale reads.
    if (g.stale_flag_reads) {
        word |= kFlag;
        --g.stale_flag_reads;
    }
    if (g.busy_reads) {
        word |= kBusy;
        --g.busy_reads;
    }
    return word;
}

void write_reg(int reg, uint32_t value)
{
    switch (reg) {
    case SIM_ADC_IRQ_STATUS:
        return;  // read-only
    case SIM_ADC_IRQ_CLEAR:
        if (!(value & kFlag) || g.clear_lag)
            break;  // a lagging clear is under way: the flag drops with it
        // The lag is used up by this one clear; the next clear after it acts at once.
        if (g.slow_clear) {
            g.clear_lag = g.slow_clear;
            g.slow_clear = 0;
        } else {
            g.latched = 0;
        }
        break;
    case SIM_ADC_CONTROL: {
        // Must be worked out before the new word is stored, since it compares with the old one.
        bool rising = (value & kControlStart) && !(g.regs[reg] & kControlStart);
        g.regs[reg] = value;
        // Every write with the start bit set (re)starts a conversion; one
        // that is off (power, clocks, enable) never answers.
        if (value & kControlStart) {
            // Writing 0xA twice, enable and start together, restarts the conversion the second
            // time but counts one start, as the bit did not rise again.
            if (rising)
                ++g.started;
            g.start_select = g.regs[SIM_ADC_SELECT];
            g.since_start = 0;
            // Reads ADC_CONTROL from regs, so the word must be stored by now for a write that sets
            // enable and start at once to work.
            g.converting = converter_on();
            g.countdown = g.complete_after;
        }
        return;
    }
    default:
        break;
    }
    g.regs[reg] = value;
}

}  // namespace

// Takes no lock itself, unlike the functions below that use the state.
void sim_converter_reset()
{
    reset_converter();
}

extern "C" {

uint32_t sim_readl(const volatile void *addr)
{
    // A unique_lock, not a lock_guard, because read_status may have to wait on it.
    std::unique_lock<std::mutex> lock(sim_lock());
    uintptr_t a = reinterpret_cast<uintptr_t>(addr);
    int reg = decode(a);
    // Counts accesses that hit no register too; the per-register counters do not.
    ++g.accesses;
    if (reg < 0) {
        bad_access(a, "read");
        return 0;
    }
    ++g.reads[reg];
    uint32_t value = reg == SIM_ADC_IRQ_STATUS ? read_status(lock) : g.regs[reg];
    // Logged once the value is known. During a held read the mutex was free, so events of other
    // threads can stand before this one.
    sim_log_read(reg, value);
    return value;
}

void sim_writel(uint32_t value, volatile void *addr)
{
    std::lock_guard<std::mutex> guard(sim_lock());
    uintptr_t a = reinterpret_cast<uintptr_t>(addr);
    int reg = decode(a);
    ++g.accesses;
    if (reg < 0) {
        bad_access(a, "write");
        return;
    }
    ++g.writes[reg];
    // Logged before it takes effect, so writes that write_reg ignores, such as one to the status
    // register, appear in the log as well.
    sim_log_event(SIM_WRITE, reg, value, 1, std::string());
    write_reg(reg, value);
}

void *ioremap(unsigned long phys, size_t size)
{
    std::lock_guard<std::mutex> guard(sim_lock());
    if (g.ioremap_fail_in && --g.ioremap_fail_in == 0) {
        sim_log_event(SIM_IOREMAP, -1, static_cast<uint32_t>(phys), size, "failed");
        return nullptr;
    }
    // Keeps the offset within the page, as the kernel's mappings do.
    uintptr_t cookie = g.next_cookie + (phys & 0xFFFu);
    // Each mapping gets its own 1 MB step whatever its size. The first one, for 0x13002818, is
    // given 0x40000818.
    g.next_cookie += 0x100000u;
    g.maps.push_back(Mapping{cookie, phys, size});
    sim_log_event(SIM_IOREMAP, -1, static_cast<uint32_t>(phys), size, std::string());
    return reinterpret_cast<void *>(cookie);
}

void iounmap(volatile void *addr)
{
    std::lock_guard<std::mutex> guard(sim_lock());
    uintptr_t a = reinterpret_cast<uintptr_t>(addr);
    for (auto it = g.maps.begin(); it != g.maps.end(); ++it) {
        // Only the exact address that ioremap returned matches; anything else, a second unmap
        // included, is logged as a bad access.
        if (it->cookie == a) {
            sim_log_event(SIM_IOUNMAP, -1, static_cast<uint32_t>(it->phys), 1, std::string());
            g.maps.erase(it);
            return;
        }
    }
    bad_access(a, "iounmap");
}

void sim_static_map(int on)
{
    std::lock_guard<std::mutex> guard(sim_lock());
    g.static_map = on != 0;
}

// A new count is loaded at the next start, but 0 also keeps a conversion under way from
// completing.
void sim_adc_complete_after(uint64_t status_reads)
{
    std::lock_guard<std::mutex> guard(sim_lock());
    g.complete_after = status_reads;
}

void sim_adc_done_word(uint32_t word)
{
    std::lock_guard<std::mutex> guard(sim_lock());
    g.done_word = word;
}

void sim_adc_set_result(unsigned int channel, uint32_t raw)
{
    std::lock_guard<std::mutex> guard(sim_lock());
    // Only the low two bits of the channel count, so 5 means channel 1.
    g.raw[channel & 3] = raw;
}

void sim_adc_queue_result(unsigned int channel, uint32_t raw)
{
    std::lock_guard<std::mutex> guard(sim_lock());
    g.queued[channel & 3].push_back(raw);
}

void sim_adc_stale_flag_reads(uint64_t n)
{
    std::lock_guard<std::mutex> guard(sim_lock());
    g.stale_flag_reads = n;
}

void sim_adc_slow_clear(uint64_t status_reads)
{
    std::lock_guard<std::mutex> guard(sim_lock());
    g.slow_clear = status_reads;
}

void sim_adc_raise_flag_at(uint64_t status_read)
{
    std::lock_guard<std::mutex> guard(sim_lock());
    g.raise_in = status_read;
}

void sim_ioremap_fail_at(uint64_t call)
{
    std::lock_guard<std::mutex> guard(sim_lock());
    g.ioremap_fail_in = call;
}

size_t sim_mapping_count(void)
{
    std::lock_guard<std::mutex> guard(sim_lock());
    return g.maps.size();
}

void sim_adc_raise_flag(void)
{
    std::lock_guard<std::mutex> guard(sim_lock());
    g.latched |= kFlag;
}

void sim_adc_busy_reads(uint64_t n)
{
    std::lock_guard<std::mutex> guard(sim_lock());
    g.busy_reads = n;
}

void sim_adc_hold(int on)
{
    std::lock_guard<std::mutex> guard(sim_lock());
    g.hold = on != 0;
    g_hold_cv.notify_all();
}

void sim_adc_wait_held(void)
{
    std::unique_lock<std::mutex> lock(sim_lock());
    // Returns at once if a reader is already blocked; otherwise it waits until a status read
    // arrives during a held conversion.
    g_hold_cv.wait(lock, [] { return g.held; });
}

void sim_reg_set(enum sim_reg reg, uint32_t value)
{
    std::lock_guard<std::mutex> guard(sim_lock());
    // Bypasses write_reg, so setting the start bit here starts nothing. Status reads are built
    // from latched, so a word set for ADC_IRQ_STATUS does not show in them.
    g.regs[reg] = value;
}

uint32_t sim_reg_value(enum sim_reg reg)
{
    std::lock_guard<std::mutex> guard(sim_lock());
    return g.regs[reg];
}

const char *sim_reg_name(enum sim_reg reg)
{
    // Needs no lock, as the table is constant.
    return reg >= 0 && reg < SIM_REG_COUNT ? kRegs[reg].name : "?";
}

uint64_t sim_reg_reads(enum sim_reg reg)
{
    std::lock_guard<std::mutex> guard(sim_lock());
    return g.reads[reg];
}

uint64_t sim_reg_writes(enum sim_reg reg)
{
    std::lock_guard<std::mutex> guard(sim_lock());
    return g.writes[reg];
}

uint64_t sim_access_count(void)
{
    std::lock_guard<std::mutex> guard(sim_lock());
    return g.accesses;
}

uint64_t sim_conversions_started(void)
{
    std::lock_guard<std::mutex> guard(sim_lock());
    return g.started;
}

uint64_t sim_conversions_completed(void)
{
    std::lock_guard<std::mutex> guard(sim_lock());
    return g.completed;
}

uint64_t sim_status_reads_since_start(void)
{
    std::lock_guard<std::mutex> guard(sim_lock());
    // Includes reads made after completion, or while the converter is off, until the next start
    // sets it to 0.
    return g.since_start;
}

uint32_t sim_last_start_select(void)
{
    std::lock_guard<std::mutex> guard(sim_lock());
    // Also updated by a start that a switched-off converter ignored.
    return g.start_select;
}

}  // extern "C"
