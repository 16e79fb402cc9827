// Runs under the stand-ins and performs one operation per argument, printing
// one line each, so that tests can see what a program sees:
//   w:PATH=DATA   open for writing, write DATA, close: "ok" or "open:ERR"/"write:ERR"
//   f:PATH=DATA   the same through a stdio stream: "ok" or "fopen:ERR"/"fclose:ERR"
//   r:PATH        open and read: the content, newlines as \n
//   loop2:PATH    loopback message of two transfers: result and what came back
//   odd:PATH      an ioctl the device does not know: "ERR"
//   rw:PATH       write then read on the device: both results
//   words16:PATH  16-bit words: messages of 5 and 4 bytes, 5 bytes of 8-bit
//                 words, writes of 3 and 4 bytes: each result or error
// DATA may hold \n for a newline.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <linux/spi/spidev.h>

namespace {

const char *name_of(int error)
{
    switch (error) {
    case ENOENT: return "ENOENT";
    case EBUSY: return "EBUSY";
    case EINVAL: return "EINVAL";
    case EPERM: return "EPERM";
    case EACCES: return "EACCES";
    case ENOTTY: return "ENOTTY";
    case EIO: return "EIO";
    default: return "other";
    }
}

std::string unescape_newlines(const std::string &text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
            out += '\n';
            i++;
        } else {
            out += text[i];
        }
    }
    return out;
}

void write_file(const std::string &path, const std::string &data)
{
    int fd = open(path.c_str(), O_WRONLY);
    if (fd < 0) {
        printf("open:%s\n", name_of(errno));
        return;
    }
    ssize_t n = write(fd, data.data(), data.size());
    int error = errno;
    close(fd);
    if (n < 0)
        printf("write:%s\n", name_of(error));
    else
        printf("ok\n");
}

void write_stream(const std::string &path, const std::string &data)
{
    FILE *f = fopen(path.c_str(), "w");
    if (!f) {
        printf("fopen:%s\n", name_of(errno));
        return;
    }
    fputs(data.c_str(), f);
    if (fclose(f) != 0)
        printf("fclose:%s\n", name_of(errno));
    else
        printf("ok\n");
}

void read_file(const std::string &path)
{
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) {
        printf("open:%s\n", name_of(errno));
        return;
    }
    char buf[64];
    ssize_t n = read(fd, buf, sizeof buf);
    close(fd);
    std::string text = n > 0 ? std::string(buf, static_cast<size_t>(n)) : "";
    std::string shown;
    for (char c : text)
        shown += c == '\n' ? std::string("\\n") : std::string(1, c);
    printf("%s\n", shown.c_str());
}

void loopback_two(const std::string &path)
{
    int fd = open(path.c_str(), O_RDWR);
    if (fd < 0) {
        printf("open:%s\n", name_of(errno));
        return;
    }
    uint8_t mode = SPI_LOOP;
    ioctl(fd, SPI_IOC_WR_MODE, &mode);
    const uint8_t tx1[2] = {0x41, 0x42};
    const uint8_t tx2[3] = {0x43, 0x44, 0x45};
    uint8_t rx1[2] = {0, 0};
    uint8_t rx2[3] = {0, 0, 0};
    spi_ioc_transfer tr[2];
    memset(tr, 0, sizeof tr);
    tr[0].tx_buf = reinterpret_cast<uintptr_t>(tx1);
    tr[0].rx_buf = reinterpret_cast<uintptr_t>(rx1);
    tr[0].len = 2;
    tr[1].tx_buf = reinterpret_cast<uintptr_t>(tx2);
    tr[1].rx_buf = reinterpret_cast<uintptr_t>(rx2);
    tr[1].len = 3;
    int n = ioctl(fd, SPI_IOC_MESSAGE(2), tr);
    printf("%d %02X%02X %02X%02X%02X\n", n, rx1[0], rx1[1], rx2[0], rx2[1], rx2[2]);
    close(fd);
}

void unknown_request(const std::string &path)
{
    int fd = open(path.c_str(), O_RDWR);
    if (fd < 0) {
        printf("open:%s\n", name_of(errno));
        return;
    }
    uint8_t value = 0;
    int n = ioctl(fd, _IOR(SPI_IOC_MAGIC, 9, uint8_t), &value);
    printf("%s\n", n < 0 ? name_of(errno) : "ok");
    close(fd);
}

void write_read(const std::string &path)
{
    int fd = open(path.c_str(), O_RDWR);
    if (fd < 0) {
        printf("open:%s\n", name_of(errno));
        return;
    }
    const char out[3] = {'\x01', '\x02', '\x03'};
    char in[4] = {1, 1, 1, 1};
    ssize_t written = write(fd, out, sizeof out);
    ssize_t got = read(fd, in, sizeof in);
    printf("%zd %zd %02X%02X%02X%02X\n", written, got, in[0], in[1], in[2], in[3]);
    close(fd);
}

// The result of a message of one transfer of `len` bytes with `bits` per
// word (0: the device's), as a number or an error name.
std::string message_result(int fd, uint32_t len, uint8_t bits)
{
    uint8_t tx[8] = {};
    spi_ioc_transfer tr;
    memset(&tr, 0, sizeof tr);
    tr.tx_buf = reinterpret_cast<uintptr_t>(tx);
    tr.len = len;
    tr.bits_per_word = bits;
    int n = ioctl(fd, SPI_IOC_MESSAGE(1), &tr);
    return n < 0 ? name_of(errno) : std::to_string(n);
}

std::string write_result(int fd, size_t len)
{
    const uint8_t out[8] = {};
    ssize_t n = write(fd, out, len);
    return n < 0 ? name_of(errno) : std::to_string(n);
}

void words16(const std::string &path)
{
    int fd = open(path.c_str(), O_RDWR);
    if (fd < 0) {
        printf("open:%s\n", name_of(errno));
        return;
    }
    uint8_t bits = 16;
    ioctl(fd, SPI_IOC_WR_BITS_PER_WORD, &bits);
    std::string results = message_result(fd, 5, 0);
    results += " " + message_result(fd, 4, 0);
    results += " " + message_result(fd, 5, 8);
    results += " " + write_result(fd, 3);
    results += " " + write_result(fd, 4);
    printf("%s\n", results.c_str());
    close(fd);
}

} // namespace

int main(int argc, char *argv[])
{
    for (int i = 1; i < argc; i++) {
        std::string op = argv[i];
        size_t colon = op.find(':');
        if (colon == std::string::npos) {
            printf("bad operation %s\n", argv[i]);
            return 2;
        }
        std::string kind = op.substr(0, colon);
        std::string rest = op.substr(colon + 1);
        size_t eq = rest.find('=');
        std::string path = rest.substr(0, eq);
        std::string data = eq == std::string::npos ? "" : unescape_newlines(rest.substr(eq + 1));
        if (kind == "w")
            write_file(path, data);
        else if (kind == "f")
            write_stream(path, data);
        else if (kind == "r")
            read_file(path);
        else if (kind == "loop2")
            loopback_two(path);
        else if (kind == "odd")
            unknown_request(path);
        else if (kind == "rw")
            write_read(path);
        else if (kind == "words16")
            words16(path);
        else
            printf("bad operation %s\n", argv[i]);
        fflush(stdout);
    }
    return 0;
}
