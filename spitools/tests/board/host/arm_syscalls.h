// The system calls a board program makes under qemu-arm -strace, by number
// of the ARM EABI table.
#ifndef SPITOOLS_TESTS_BOARD_ARM_SYSCALLS_H
#define SPITOOLS_TESTS_BOARD_ARM_SYSCALLS_H

#include <map>
#include <string>
#include <vector>

// Name to number, from the kernel's header of the ARM EABI table
// (asm/unistd-eabi.h: "#define __NR_open (__NR_SYSCALL_BASE + 5)").
// Empty when the header cannot be read.
std::map<std::string, long> read_arm_syscall_table(const std::string &header);

struct traced_call {
    std::string name; // "" when neither qemu nor the table knows it
    long number;      // -1 when the table does not know the name
};

// The calls in the log of qemu-arm -strace, in order. qemu names the calls
// it knows ("1234 open(...) = 3") and gives the number of the others
// ("1234 Unknown syscall 407"); the table supplies the missing half.
std::vector<traced_call> read_strace_log(const std::string &log,
                                         const std::map<std::string, long> &table);

#endif
