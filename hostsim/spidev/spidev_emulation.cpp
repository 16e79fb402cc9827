/*
 * Answers spidev calls from a small state per device and writes what happened to the event log.
 * spidev_open makes a descriptor and records it in the descriptor table; the later calls receive
 * that record and find the state through its device index. The state belongs to the device, so two
 * descriptors on one path share mode, word size and speed. Known requests ask sim_fault before
 * checking sizes, so a call that would be refused anyway still counts towards a failure rule.
 */
#include "spidev_emulation.h"

#include "event_log.h"
#include "real_calls.h"
#include "sim_config.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <linux/spi/spidev.h>

namespace {

// The driver's buffer size: longer transfers are refused.
const uint32_t max_transfer = 4096;

struct spidev_state {
    uint8_t mode;
    uint8_t bits;
    uint32_t speed;
};

spidev_state devices[SIM_MAX_DEVICES] = {};
bool started[SIM_MAX_DEVICES] = {};

// Gives a device its starting values on first use: mode 0, 8 bits, 500000 Hz. Later uses,
// reopening included, find the settings as they were left. The index is not checked and must come
// from spidev_index.
spidev_state &device_of(int index)
{
    if (!started[index]) {
        started[index] = true;
        devices[index] = {0, 8, 500000};
    }
    return devices[index];
}

// Called after logging or cleanup, so that nothing done there can replace the errno the program is
// to see.
int fail_with(int error)
{
    errno = error;
    return -1;
}

// The kernel's SPI core moves whole words: 1 byte for words of up to 8
// bits, 2 up to 16 bits, 4 beyond. It refuses a transfer whose length is
// not a whole number of words (EINVAL), before the controller sees it.
bool whole_words(uint32_t len, unsigned bits)
{
    // For example, 12-bit words take 2 bytes, so 4 bytes pass and 5 do not; 24-bit words take 4,
    // so 6 bytes fail. A length of 0 passes.
    const uint32_t word = bits <= 8 ? 1 : bits <= 16 ? 2 : 4;
    return len % word == 0;
}

// One write or read of a setting: logs it and gives back the ioctl result.
int setting_call(const fd_entry &entry, const char *request, int error, unsigned long value,
                 bool kept, unsigned long kept_value)
{
    char buf[16];
    // Logs the written value beside the one the device holds on to, so the log shows where they
    // differ.
    if (kept)
        log_event("spi-ioctl fd=%d request=%s value=%lu kept=%lu result=%s", entry.fd, request,
                  value, kept_value, result_text(error, buf, sizeof buf));
    else
        log_event("spi-ioctl fd=%d request=%s value=%lu result=%s", entry.fd, request, value,
                  result_text(error, buf, sizeof buf));
    return error ? fail_with(error) : 0;
}

// SPI_IOC_MESSAGE(n) carries the byte size of n transfers in the request number, so the number
// changes with n and has to be taken apart. The macro gives size 0 when n is too large to encode,
// which is refused here.
bool is_message_request(unsigned long request)
{
    return _IOC_TYPE(request) == SPI_IOC_MAGIC && _IOC_NR(request) == 0 &&
           _IOC_DIR(request) == _IOC_WRITE && _IOC_SIZE(request) != 0 &&
           _IOC_SIZE(request) % sizeof(spi_ioc_transfer) == 0;
}

// Checks the whole message before moving any data, so a refused message leaves the receive buffers
// untouched. On success the result is the sum of the lengths: transfers of 2 and 3 bytes give 5.
int message(const fd_entry &entry, unsigned long request, void *arg)
{
    spidev_state &device = device_of(entry.device);
    const size_t count = _IOC_SIZE(request) / sizeof(spi_ioc_transfer);
    spi_ioc_transfer *transfers = static_cast<spi_ioc_transfer *>(arg);
    // Two hex digits per byte of the largest transfer, with room for the terminator.
    static char tx_hex[2 * max_transfer + 8];
    static char rx_hex[2 * max_transfer + 8];
    static uint8_t rx_data[max_transfer];
    char buf[16];

    int error = sim_fault("message");
    // Lengths are checked over all transfers first, so EMSGSIZE wins over EINVAL whichever
    // transfer comes first. An injected error skips both checks.
    for (size_t i = 0; i < count && error == 0; i++)
        if (transfers[i].len > max_transfer)
            error = EMSGSIZE;
    for (size_t i = 0; i < count && error == 0; i++) {
        const spi_ioc_transfer &t = transfers[i];
        // A transfer's own word size overrides the device's. On a device set to 16 bits, 5 bytes
        // fail with bits_per_word 0 but pass with 8.
        if (!whole_words(t.len, t.bits_per_word ? t.bits_per_word : device.bits))
            error = EINVAL;
    }
    if (error) {
        // One bad transfer fails the message, so each transfer is logged with the same error.
        for (size_t i = 0; i < count; i++) {
            const spi_ioc_transfer &t = transfers[i];
            const uint8_t *tx = reinterpret_cast<const uint8_t *>(static_cast<uintptr_t>(t.tx_buf));
            // An over-long transfer is logged without its data, which would not fit in tx_hex.
            hex_text(tx_hex, sizeof tx_hex, tx, tx && t.len <= max_transfer ? t.len : 0);
            log_event("spi-msg fd=%d len=%u speed_hz=%u bits=%u delay_usecs=%u cs_change=%u "
                      "tx=%s rx= result=%s",
                      entry.fd, t.len, t.speed_hz, t.bits_per_word, t.delay_usecs, t.cs_change,
                      tx_hex, result_text(error, buf, sizeof buf));
        }
        return fail_with(error);
    }

    int total = 0;
    for (size_t i = 0; i < count; i++) {
        const spi_ioc_transfer &t = transfers[i];
        const uint8_t *tx = reinterpret_cast<const uint8_t *>(static_cast<uintptr_t>(t.tx_buf));
        uint8_t *rx = reinterpret_cast<uint8_t *>(static_cast<uintptr_t>(t.rx_buf));
        // Without a send buffer zeros go out; in loopback they come back.
        if (tx && (device.mode & SPI_LOOP))
            memcpy(rx_data, tx, t.len);
        else
            memset(rx_data, 0, t.len);
        // The bytes are built in rx_data first, so they can be logged even when the caller gave no
        // receive buffer.
        if (rx)
            memcpy(rx, rx_data, t.len);
        if (tx)
            hex_text(tx_hex, sizeof tx_hex, tx, t.len);
        else
            memset(tx_hex, '0', 2 * t.len), tx_hex[2 * t.len] = '\0';
        hex_text(rx_hex, sizeof rx_hex, rx_data, t.len);
        log_event("spi-msg fd=%d len=%u speed_hz=%u bits=%u delay_usecs=%u cs_change=%u tx=%s "
                  "rx=%s result=ok",
                  entry.fd, t.len, t.speed_hz, t.bits_per_word, t.delay_usecs, t.cs_change, tx_hex,
                  rx_hex);
        // The delay is really waited for, so a message takes at least the sum of its delays when
        // usleep is not interrupted.
        if (t.delay_usecs)
            usleep(t.delay_usecs);
        total += static_cast<int>(t.len);
    }
    return total;
}

} // namespace

// Compares the text exactly, so another spelling of the same path, such as a relative one, is not
// recognised. If a path is configured twice, the first index is used.
int spidev_index(const char *path)
{
    const sim_config &config = sim_config_get();
    for (int i = 0; i < config.spidev_count; i++)
        if (strcmp(config.spidev_paths[i], path) == 0)
            return i;
    return -1;
}

int spidev_open(int index, const char *path, int flags)
{
    char buf[16];
    int error = sim_fault("open");
    if (error) {
        log_event("spi-open path=%s result=%s", path, result_text(error, buf, sizeof buf));
        return fail_with(error);
    }
    // An anonymous file stands in for the device node.
    int fd = memfd_create("spidev", (flags & O_CLOEXEC) ? MFD_CLOEXEC : 0);
    // errno is still the one set by memfd_create.
    if (fd < 0)
        return -1;
    fd_entry entry = {};
    entry.fd = fd;
    entry.kind = FD_SPIDEV;
    entry.device = index;
    entry.pin = -1;
    // A path longer than the field is cut to fit.
    snprintf(entry.name, sizeof entry.name, "%s", path);
    if (!fd_table_add(entry)) {
        real_close(fd);
        return fail_with(EMFILE);
    }
    device_of(index);
    log_event("spi-open path=%s fd=%d result=ok", path, fd);
    return fd;
}

// Handles settings by request number and leaves messages to message(). The request decides how arg
// is read: the mode, bit order and word size requests use one byte, the 32-bit mode and speed
// requests four. A failed read leaves the caller's value alone.
int spidev_ioctl(const fd_entry &entry, unsigned long request, void *arg)
{
    const sim_config &config = sim_config_get();
    spidev_state &device = device_of(entry.device);
    uint8_t *byte = static_cast<uint8_t *>(arg);
    uint32_t *word = static_cast<uint32_t *>(arg);
    int error = 0;

    switch (request) {
    case SPI_IOC_WR_MODE:
        error = sim_fault("wr_mode");
        // With a kept value the write succeeds but the device holds the kept one, so a program
        // notices only by reading it back.
        if (!error)
            device.mode = config.keep_mode ? config.kept_mode : *byte;
        return setting_call(entry, "wr_mode", error, *byte, config.keep_mode, config.kept_mode);
    case SPI_IOC_RD_MODE:
        error = sim_fault("rd_mode");
        if (!error)
            *byte = device.mode;
        return setting_call(entry, "rd_mode", error, device.mode, false, 0);
    case SPI_IOC_WR_MODE32:
        error = sim_fault("wr_mode32");
        // The state stores the mode in 8 bits, so higher flags are refused instead of being
        // dropped. This applies even when a kept mode would replace the value.
        if (!error && *word > 0xFF)
            error = EINVAL;
        if (!error)
            device.mode = config.keep_mode ? config.kept_mode : static_cast<uint8_t>(*word);
        return setting_call(entry, "wr_mode32", error, *word, config.keep_mode, config.kept_mode);
    case SPI_IOC_RD_MODE32:
        error = sim_fault("rd_mode32");
        if (!error)
            *word = device.mode;
        return setting_call(entry, "rd_mode32", error, device.mode, false, 0);
    case SPI_IOC_WR_LSB_FIRST:
        error = sim_fault("wr_lsb");
        // Bit order is one flag inside mode: a nonzero byte turns mode 0x03 into 0x0B, and zero
        // clears the flag again. The other flags stay as they are.
        if (!error)
            device.mode = static_cast<uint8_t>(*byte ? device.mode | SPI_LSB_FIRST
                                                     : device.mode & ~SPI_LSB_FIRST);
        return setting_call(entry, "wr_lsb", error, *byte, false, 0);
    case SPI_IOC_RD_LSB_FIRST:
        error = sim_fault("rd_lsb");
        if (!error)
            *byte = (device.mode & SPI_LSB_FIRST) ? 1 : 0;
        return setting_call(entry, "rd_lsb", error, (device.mode & SPI_LSB_FIRST) ? 1 : 0, false,
                            0);
    case SPI_IOC_WR_BITS_PER_WORD:
        error = sim_fault("wr_bits");
        // As the kernel does, 0 stands for the usual 8 bits.
        if (!error)
            device.bits = config.keep_bits ? config.kept_bits : (*byte ? *byte : 8);
        return setting_call(entry, "wr_bits", error, *byte, config.keep_bits, config.kept_bits);
    case SPI_IOC_RD_BITS_PER_WORD:
        error = sim_fault("rd_bits");
        if (!error)
            *byte = device.bits;
        return setting_call(entry, "rd_bits", error, device.bits, false, 0);
    case SPI_IOC_WR_MAX_SPEED_HZ:
        error = sim_fault("wr_speed");
        // With speed=1999 kept, writing 1000000 returns 0 and a later read gives 1999.
        if (!error)
            device.speed = config.keep_speed ? config.kept_speed : *word;
        return setting_call(entry, "wr_speed", error, *word, config.keep_speed,
                            config.kept_speed);
    case SPI_IOC_RD_MAX_SPEED_HZ:
        error = sim_fault("rd_speed");
        if (!error)
            *word = device.speed;
        return setting_call(entry, "rd_speed", error, device.speed, false, 0);
    default:
        break;
    }
    // Tested after the switch because message requests have no single number to use as a case.
    if (is_message_request(request))
        return message(entry, request, arg);
    // Unknown requests do not reach sim_fault, so no failure rule counts them.
    log_event("spi-ioctl fd=%d request=0x%lX result=ENOTTY", entry.fd, request);
    return fail_with(ENOTTY);
}

ssize_t spidev_write(const fd_entry &entry, const void *buf, size_t count)
{
    char name[16];
    static char tx_hex[2 * max_transfer + 8];
    int error = sim_fault("write");
    if (!error && count > max_transfer)
        error = EMSGSIZE;
    // Runs only when count is at most 4096, so the cast to 32 bits loses nothing. With 16-bit
    // words a write of 3 bytes fails and one of 4 returns 4.
    if (!error && !whole_words(static_cast<uint32_t>(count), device_of(entry.device).bits))
        error = EINVAL;
    // Data is logged for failed writes too, except when it is too long for tx_hex.
    hex_text(tx_hex, sizeof tx_hex, static_cast<const uint8_t *>(buf),
             count <= max_transfer ? count : 0);
    log_event("spi-write fd=%d len=%zu tx=%s result=%s", entry.fd, count, tx_hex,
              result_text(error, name, sizeof name));
    if (error)
        return fail_with(error);
    return static_cast<ssize_t>(count);
}

ssize_t spidev_read(const fd_entry &entry, void *buf, size_t count)
{
    char name[16];
    int error = sim_fault("read");
    if (!error && count > max_transfer)
        error = EMSGSIZE;
    if (!error && !whole_words(static_cast<uint32_t>(count), device_of(entry.device).bits))
        error = EINVAL;
    log_event("spi-read fd=%d len=%zu result=%s", entry.fd, count,
              result_text(error, name, sizeof name));
    if (error)
        return fail_with(error);
    // Reads give zeros even with SPI_LOOP set, since loopback exists only within a message. On
    // failure buf is left as it was.
    memset(buf, 0, count);
    return static_cast<ssize_t>(count);
}

// Logs the event and leaves the descriptor and the device's settings untouched.
void spidev_close(const fd_entry &entry)
{
    log_event("spi-close fd=%d path=%s", entry.fd, entry.name);
}
