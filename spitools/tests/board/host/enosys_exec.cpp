// Test-only: runs a command on a kernel that seems to lack some system
// calls. A seccomp filter makes the named system calls of this machine
// fail with ENOSYS, as a kernel answers calls it does not have, for the
// command and everything it starts:
//
//   enosys_exec NUMBER[,NUMBER...] COMMAND [ARGUMENT...]
//
// Under qemu-user a guest's system call is carried out by the emulator
// through a call of this machine: filtering that call makes the guest's
// call fail with ENOSYS too. Exit status 125 when the filter cannot be
// installed, 127 when the command cannot be started.
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <unistd.h>

#if defined(__x86_64__)
#define HOST_AUDIT_ARCH AUDIT_ARCH_X86_64
#elif defined(__aarch64__)
#define HOST_AUDIT_ARCH AUDIT_ARCH_AARCH64
#elif defined(__i386__)
#define HOST_AUDIT_ARCH AUDIT_ARCH_I386
#else
#error "enosys_exec: no seccomp architecture known for this machine"
#endif

static bool read_numbers(const char *text, std::vector<unsigned> *numbers)
{
    while (*text) {
        char *end = nullptr;
        errno = 0;
        unsigned long value = strtoul(text, &end, 10);
        if (end == text || errno != 0 || value > 0xFFFFFFFFul || (*end != ',' && *end != '\0'))
            return false;
        numbers->push_back(static_cast<unsigned>(value));
        text = *end == ',' ? end + 1 : end;
    }
    return !numbers->empty();
}

int main(int argc, char *argv[])
{
    std::vector<unsigned> numbers;
    if (argc < 3 || !read_numbers(argv[1], &numbers)) {
        fprintf(stderr, "usage: enosys_exec NUMBER[,NUMBER...] COMMAND [ARGUMENT...]\n");
        return 125;
    }

    // Calls of another architecture pass; each named call of this one
    // fails with ENOSYS; everything else passes.
    std::vector<sock_filter> program = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, HOST_AUDIT_ARCH, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
    };
    for (unsigned number : numbers) {
        program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, number, 0, 1));
        program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (ENOSYS & SECCOMP_RET_DATA)));
    }
    program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));

    sock_fprog filter = {};
    filter.len = static_cast<unsigned short>(program.size());
    filter.filter = program.data();
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter, 0, 0) != 0) {
        fprintf(stderr, "enosys_exec: cannot install the seccomp filter: %s\n", strerror(errno));
        return 125;
    }
    execvp(argv[2], argv + 2);
    fprintf(stderr, "enosys_exec: cannot start %s: %s\n", argv[2], strerror(errno));
    return 127;
}
