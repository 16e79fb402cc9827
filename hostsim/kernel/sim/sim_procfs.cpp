// The /proc side of the stand-in kernel: entries made by create_proc_entry,
// their removal, and a read(2) served as the 2.6.33 kernel serves an entry
// with a read_proc callback.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "sim_state.hpp"

namespace {

constexpr size_t kPageSize = 4096;
// At most 3072 bytes are asked of a read_proc callback per round, though its page holds 4096.
constexpr size_t kProcBlockSize = kPageSize - 1024;
constexpr unsigned long long kMaxNonLfs = (1ull << 31) - 1;
constexpr unsigned short kIfmt = 0170000;
constexpr unsigned short kIfreg = 0100000;
constexpr unsigned short kIallugo = 07777;
constexpr unsigned short kIrugo = 0444;
// A fresh page holds whatever was there before.
constexpr unsigned char kPagePoison = 0xA5;

struct Entry {
    std::string name;
    // Held by pointer so that the address handed to callers stays the same when the vector grows
    // or closes a gap.
    std::unique_ptr<proc_dir_entry> pde;
};

std::vector<Entry> g_entries;
std::string g_fail_name;
void (*g_remove_hook)(const char *, void *);
void *g_remove_arg;
const void *g_bad_user;

// The caller holds sim_lock(). Parents are not compared, so of two entries with the same name the
// one made first is found.
proc_dir_entry *find_locked(const char *name)
{
    for (Entry &e : g_entries)
        if (e.name == name)
            return e.pde.get();
    return nullptr;
}

}  // namespace

void sim_procfs_reset()
{
    g_entries.clear();
    g_fail_name.clear();
    g_remove_hook = nullptr;
    g_remove_arg = nullptr;
    g_bad_user = nullptr;
}

extern "C" {

struct proc_dir_entry *create_proc_entry(const char *name, unsigned short mode,
                                         struct proc_dir_entry *parent)
{
    std::lock_guard<std::mutex> guard(sim_lock());
    // Logged before the forced failure and before the defaults are added, so the log also shows
    // refused attempts, and the mode as the caller gave it.
    sim_log_event(SIM_PROC_CREATE, -1, mode, 1, name);
    if (g_fail_name == name)
        return nullptr;
    // File type and permissions are filled in separately: 0 becomes 0100444, while 0600 becomes
    // 0100600.
    if ((mode & kIfmt) == 0)
        mode |= kIfreg;
    if ((mode & kIallugo) == 0)
        mode |= kIrugo;
    Entry e;
    e.name = name;
    e.pde.reset(new proc_dir_entry());
    e.pde->name = nullptr;
    e.pde->mode = mode;
    e.pde->parent = parent;
    g_entries.push_back(std::move(e));
    g_entries.back().pde->name = g_entries.back().name.c_str();
    return g_entries.back().pde.get();
}

}  // extern "C"

namespace {

// Both callers pass null for one of ops and fops; the one that is set later decides which table
// sim_proc_read() and sim_proc_write() call through. Permissions get no default here, so mode 0
// becomes 0100000, not 0100444.
proc_dir_entry *create_data(const char *name, unsigned short mode, proc_dir_entry *parent,
                            const proc_ops *ops, const file_operations *fops, void *data)
{
    std::lock_guard<std::mutex> guard(sim_lock());
    sim_log_event(SIM_PROC_CREATE_DATA, -1, mode, 1, name);
    if (g_fail_name == name)
        return nullptr;
    if ((mode & kIfmt) == 0)
        mode |= kIfreg;
    Entry e;
    e.name = name;
    e.pde.reset(new proc_dir_entry());
    e.pde->mode = mode;
    e.pde->parent = parent;
    e.pde->proc_ops = ops;
    e.pde->proc_fops = fops;
    e.pde->data = data;
    g_entries.push_back(std::move(e));
    g_entries.back().pde->name = g_entries.back().name.c_str();
    return g_entries.back().pde.get();
}

}  // namespace

extern "C" {

struct proc_dir_entry *proc_create_data(const char *name, unsigned short mode,
                                        struct proc_dir_entry *parent,
                                        const struct proc_ops *ops, void *data)
{
    return create_data(name, mode, parent, ops, nullptr, data);
}

struct proc_dir_entry *sim_proc_create_data_fops(const char *name, unsigned short mode,
                                                 struct proc_dir_entry *parent,
                                                 const struct file_operations *fops,
                                                 void *data)
{
    return create_data(name, mode, parent, nullptr, fops, data);
}

void proc_set_user(struct proc_dir_entry *de, kuid_t uid, kgid_t gid)
{
    de->uid = uid.val;
    de->gid = gid.val;
}

void proc_set_size(struct proc_dir_entry *de, long long size)
{
    de->size = size;
}

void *pde_data(const struct inode *inode)
{
    return inode->sim_pde->data;
}

long long default_llseek(struct file *, long long offset, int)
{
    return offset;
}

void remove_proc_entry(const char *name, struct proc_dir_entry *parent)
{
    // The hook runs before the lock is taken and while the entry is still registered, so it may
    // call sim_proc_find() or sim_proc_read() on it. Under the lock such a call would deadlock.
    if (g_remove_hook)
        g_remove_hook(name, g_remove_arg);
    std::lock_guard<std::mutex> guard(sim_lock());
    sim_log_event(SIM_PROC_REMOVE, -1, 0, 1, name);
    for (auto it = g_entries.begin(); it != g_entries.end(); ++it) {
        // Name and parent must both match, and one entry goes per call. Erasing it frees the
        // proc_dir_entry, so pointers to it end here. A name that matches nothing leaves just the
        // log line.
        if (it->name == name && it->pde->parent == parent) {
            g_entries.erase(it);
            return;
        }
    }
}

// Returns the number of bytes not copied, so 0 is success. A fault is all or nothing: the target
// is zeroed and n comes back. Only the exact address given to sim_user_fault() faults, not one a
// byte further on; with none set, that address is null. A zero length succeeds even there.
unsigned long copy_from_user(void *to, const void *from, unsigned long n)
{
    if (n == 0)
        return 0;
    if (from == g_bad_user) {
        std::memset(to, 0, n);
        return n;
    }
    std::memcpy(to, from, n);
    return 0;
}

unsigned long copy_to_user(void *to, const void *from, unsigned long n)
{
    if (n)
        std::memcpy(to, from, n);
    return 0;
}

struct proc_dir_entry *sim_proc_find(const char *name)
{
    std::lock_guard<std::mutex> guard(sim_lock());
    return find_locked(name);
}

size_t sim_proc_count(void)
{
    std::lock_guard<std::mutex> guard(sim_lock());
    return g_entries.size();
}

// The name stays armed for both kinds of create until another call or a reset replaces it; null
// disarms it.
void sim_proc_fail_create(const char *name)
{
    std::lock_guard<std::mutex> guard(sim_lock());
    g_fail_name = name ? name : "";
}

void sim_proc_on_remove(void (*hook)(const char *, void *), void *arg)
{
    g_remove_hook = hook;
    g_remove_arg = arg;
}

void sim_user_fault(const void *bad)
{
    g_bad_user = bad;
}

// The read loop of the 2.6.33 kernel for an entry whose callback leaves
// start unset: the callback fills the page from its beginning, and the
// bytes from the file offset up to what it returned go to the reader.
// Unless the callback sets eof, the loop calls it again while the reader
// wants more.
long sim_proc_read(const char *name, char *buf, size_t nbytes, long long *ppos)
{
    // The lookup releases sim_lock() before it returns, so the callbacks below can call printk()
    // or mutex_lock(), which take it. The entry must stay registered until this call is over.
    proc_dir_entry *dp = sim_proc_find(name);
    if (!dp)
        return -2;  // ENOENT: the open fails
    if (dp->proc_ops || dp->proc_fops) {
        struct inode inode = {dp};
        struct file file = {&inode};
        return static_cast<long>(dp->proc_ops ? dp->proc_ops->proc_read(&file, buf, nbytes, ppos)
                                              : dp->proc_fops->read(&file, buf, nbytes, ppos));
    }

    unsigned long long pos = static_cast<unsigned long long>(*ppos);
    if (pos > kMaxNonLfs)
        return 0;
    // Keeps the end of the read within the limit: at offset 2147483640 a request for 100 bytes
    // shrinks to 7. A negative offset, turned unsigned, already counted as past the limit above.
    if (nbytes > kMaxNonLfs - pos)
        nbytes = kMaxNonLfs - pos;

    // Filled once per call, not per round, so bytes a callback counts but never writes reach the
    // reader as 0xA5.
    std::vector<char> page(kPageSize, static_cast<char>(kPagePoison));
    long retval = 0;
    int eof = 0;

    while (nbytes > 0 && !eof) {
        long count = static_cast<long>(nbytes < kProcBlockSize ? nbytes : kProcBlockSize);
        char *start = nullptr;
        long n;

        if (!dp->read_proc)
            break;
        n = dp->read_proc(page.data(), &start, static_cast<long>(*ppos),
                          static_cast<int>(count), &eof, dp->data);
        if (n == 0)
            break;
        // An error is reported only when nothing was delivered yet; after a successful round the
        // byte count wins.
        if (n < 0) {
            if (retval == 0)
                retval = n;
            break;
        }
        if (start != nullptr) {
            // The module's callbacks never set start; the other two forms
            // of the convention are not modelled.
            std::fprintf(stderr, "sim_proc_read: %s set start\n", name);
            std::abort();
        }
        if (n > static_cast<long>(kPageSize)) {
            printk("<3>proc_file_read: Apparent buffer overflow!\n");
            n = kPageSize;
        }
        // The callback returns the length of its text from the page's start, not from the offset.
        // With 50 bytes of text and a 20-byte read, n goes 50, then 20; the next read at offset 20
        // gets 50 - 20 = 30. At offset 50 nothing is left and the loop ends, even if eof was never
        // set.
        n -= static_cast<long>(*ppos);
        if (n <= 0)
            break;
        if (n > count)
            n = count;
        start = page.data() + *ppos;

        n -= static_cast<long>(copy_to_user(buf, start, n));
        if (n == 0) {
            if (retval == 0)
                retval = -14;  // EFAULT
            break;
        }
        *ppos += n;
        nbytes -= n;
        buf += n;
        retval += n;
    }
    return retval;
}

// Writes: the entry's own write operation on newer kernels; on 2.6.33 the
// entry's write_proc, and EIO for an entry that has none.
long sim_proc_write(const char *name, const char *buf, size_t nbytes, long long *ppos)
{
    proc_dir_entry *dp = sim_proc_find(name);
    if (!dp)
        return -2;
    struct inode inode = {dp};
    struct file file = {&inode};
    // The first table present decides: a proc_ops without proc_write gives -5 and does not fall
    // back to proc_fops or write_proc.
    if (dp->proc_ops)
        return dp->proc_ops->proc_write ? dp->proc_ops->proc_write(&file, buf, nbytes, ppos) : -5;
    if (dp->proc_fops)
        return dp->proc_fops->write ? dp->proc_fops->write(&file, buf, nbytes, ppos) : -5;
    if (!dp->write_proc)
        return -5;  // EIO
    return dp->write_proc(&file, buf, static_cast<unsigned long>(nbytes), dp->data);
}

}  // extern "C"
