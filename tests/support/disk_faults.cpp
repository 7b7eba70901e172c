/* Disk faults by path for the shared-storage tests. */
#include "disk_faults.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>

#include "wait.h"

namespace ziz_test {

// Injects disk faults by replacing pread, pwrite, fsync and fdatasync in the system-call table
// with lambdas that find the file behind the descriptor and consult its PathFaults. Setters,
// counters and lambdas meet in one State under one mutex. Real reads and flushes run with the
// mutex released, while an ordinary write to a cached path keeps it. Caching delays nothing:
// writes reach the file at once and the bytes they replace are kept, so that crash() can put them
// back and a successful flush can forget them.
struct PathFaults {
    int fail_reads = 0, skip_reads = 0;
    int fail_writes = 0, skip_writes = 0;
    int fail_flushes = 0, skip_flushes = 0;
    // Number of 512-byte sectors the next write keeps; -1 means no tear is armed and 0 keeps
    // nothing. Once it fires, torn fails each later write and flush of the path until clear().
    int tear_at = -1;
    bool torn = false;
    int drop = 0;
    std::vector<uint64_t> flips;
    bool held = false;
    int waiting = 0;
    long reads = 0, writes = 0;
    std::vector<uint64_t> read_offsets;
    /* The volatile cache: what each write not yet flushed replaced, in
       order, and the file's size before the first of them. */
    struct Undo {
        uint64_t offset;
        // Shorter than the write, or empty, where the write reached past the end of the file.
        std::vector<uint8_t> old;
    };
    bool cached = false;
    std::vector<Undo> undo;
    // -1 while nothing is unflushed or when the size could not be read; crash() then cuts nothing
    // off.
    int64_t size_before = -1;
};

struct DiskFaults::State {
    mutable std::mutex lock;
    std::condition_variable released;
    std::map<std::string, PathFaults> faults;

    /* The faults of a descriptor's path, or nullptr; called locked. The
       path comes from /proc each time: descriptors are reused, and this
       way the faults need no hook of open, which other fakes may hold. */
    PathFaults* of(int fd, std::string* path = nullptr)
    {
        char link[PATH_MAX] = {};
        const std::string proc = "/proc/self/fd/" + std::to_string(fd);
        const ssize_t n = ::readlink(proc.c_str(), link, sizeof link - 1);
        if (n <= 0)
            return nullptr;
        std::string name(link, static_cast<size_t>(n));
        // Creates the entry on first sight, so calls are counted even for paths without faults.
        // Map entries keep their address when others are inserted, so the pointer stays good while
        // wait_release gives up the lock.
        PathFaults* f = &faults[name];
        if (path != nullptr)
            *path = std::move(name);
        return f;
    }
    /* Keeps what a write of n bytes at off is about to replace; called
       locked, straight on the file so that no seam sees it. */
    static void keep_old(const std::string& path, PathFaults* f, uint64_t off, size_t n)
    {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return;
        struct stat st {};
        // An empty undo list marks the first write since the last flush, the only moment when the
        // file still has its flushed size.
        if (f->undo.empty())
            f->size_before = ::fstat(fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
        PathFaults::Undo u{off, std::vector<uint8_t>(n)};
        const ssize_t r = ::pread(fd, u.old.data(), n, static_cast<off_t>(off));
        // Trimmed to what existed: a write of 1024 bytes at offset 512 of a 1000-byte file keeps
        // 488 old bytes, and the growth is undone by truncation instead.
        u.old.resize(r > 0 ? static_cast<size_t>(r) : 0);
        f->undo.push_back(std::move(u));
        ::close(fd);
    }
    void wait_release(std::unique_lock<std::mutex>& held, PathFaults* f)
    {
        ++f->waiting;
        // Sleeping gives up the mutex, so setters and other calls go on. After kWaitMs the call
        // proceeds as if released, so a forgotten release cannot hang a test forever.
        released.wait_for(held, std::chrono::milliseconds(kWaitMs), [f] { return !f->held; });
        --f->waiting;
    }
};

namespace {
/* Takes one fault of a counter: skip first, then n (or all for -1). */
bool take(int& n, int& skip)
{
    // With n 2 and skip 1, successive calls pass, fail, fail and pass. A negative n is never
    // counted down, and skip is not used up while n is 0.
    if (n == 0)
        return false;
    if (skip > 0) {
        --skip;
        return false;
    }
    if (n > 0)
        --n;
    return true;
}
}  // namespace

DiskFaults::DiskFaults() : state_(std::make_shared<State>())
{
    auto st = state_;
    using T = ziz_sys_table;
    auto real_pread = seam_.real<&T::pread>();
    seam_.replace<&T::pread>([st, real_pread](int fd, void* buf, size_t n, off_t off) -> ssize_t {
        std::unique_lock<std::mutex> g(st->lock);
        PathFaults* f = st->of(fd);
        if (f == nullptr) {
            g.unlock();
            return real_pread(fd, buf, n, off);
        }
        // Counted before the hold and the faults, so held and failed reads show in the counters
        // too.
        ++f->reads;
        f->read_offsets.push_back(static_cast<uint64_t>(off));
        if (f->held)
            st->wait_release(g, f);
        if (take(f->fail_reads, f->skip_reads)) {
            errno = EIO;
            return 0;
        }
        // Copied under the lock, because flip() may grow the list while the real read runs without
        // it.
        const std::vector<uint64_t> flips = f->flips;
        g.unlock();
        ssize_t r = real_pread(fd, buf, n, off);
        // Offsets are positions in the file: a flip at 1030 inverts buf[6] of a read at 1024,
        // provided that many bytes came back. The same offset listed twice cancels out.
        for (uint64_t at : flips)
            if (r > 0 && at >= static_cast<uint64_t>(off) && at < static_cast<uint64_t>(off) + r)
                static_cast<uint8_t*>(buf)[at - off] ^= 0xFF;
        return r;
    });
    auto real_pwrite = seam_.real<&T::pwrite>();
    seam_.replace<&T::pwrite>([st, real_pwrite](int fd, const void* buf, size_t n,
                                                off_t off) -> ssize_t {
        std::unique_lock<std::mutex> g(st->lock);
        std::string path;
        PathFaults* f = st->of(fd, &path);
        if (f == nullptr) {
            g.unlock();
            return real_pwrite(fd, buf, n, off);
        }
        ++f->writes;
        if (f->held)
            st->wait_release(g, f);
        // torn is tested first, so a torn path uses up none of its fail_writes count.
        if (f->torn || take(f->fail_writes, f->skip_writes)) {
            errno = EIO;
            return -1;
        }
        if (f->tear_at >= 0) {
            // With tear_at 1, a write of 4096 bytes puts down 512. A write shorter than the kept
            // sectors lands whole but still reports failure.
            const size_t keep = std::min(n, static_cast<size_t>(f->tear_at) * 512);
            f->tear_at = -1;
            f->torn = true;
            if (f->cached && keep > 0)
                State::keep_old(path, f, static_cast<uint64_t>(off), keep);
            g.unlock();
            if (keep > 0)
                real_pwrite(fd, buf, keep, off);
            errno = EIO;
            return -1;
        }
        // Dropped writes have no skip count, so take gets a zero. No undo is recorded, since the
        // file does not change.
        int none = 0;
        if (take(f->drop, none))
            return static_cast<ssize_t>(n);
        if (f->cached) {
            // Kept and written under the lock, so that the undo records
            // follow the order in which the writes reached the file.
            State::keep_old(path, f, static_cast<uint64_t>(off), n);
            return real_pwrite(fd, buf, n, off);
        }
        g.unlock();
        return real_pwrite(fd, buf, n, off);
    });
    auto flush = [st](int fd, int (*real)(int)) {
        std::unique_lock<std::mutex> g(st->lock);
        PathFaults* f = st->of(fd);
        if (f != nullptr && (f->torn || take(f->fail_flushes, f->skip_flushes))) {
            errno = EIO;
            return -1;
        }
        g.unlock();
        const int r = real(fd);
        // Only a successful flush makes the writes durable; after a failed one the undo records
        // stay and crash() still reverts them.
        if (r == 0) {
            g.lock();
            if ((f = st->of(fd)) != nullptr && f->cached) {
                f->undo.clear();
                f->size_before = -1;
            }
        }
        return r;
    };
    auto real_fsync = seam_.real<&T::fsync>();
    seam_.replace<&T::fsync>([flush, real_fsync](int fd) { return flush(fd, real_fsync); });
    auto real_fdatasync = seam_.real<&T::fdatasync>();
    seam_.replace<&T::fdatasync>([flush, real_fdatasync](int fd) { return flush(fd, real_fdatasync); });
}

DiskFaults::~DiskFaults()
{
    {
        std::lock_guard<std::mutex> g(state_->lock);
        // Held calls are let go before the table is restored, otherwise they would sleep on until
        // the wait limit.
        for (auto& [path, f] : state_->faults)
            f.held = false;
    }
    state_->released.notify_all();
    seam_.restore();
}

// Creates the entry if needed, so a fault can be armed before the file is opened. The path must be
// spelled as /proc/self/fd resolves it, or no call will match.
#define ZIZ_FAULT_SET(stmt)                                 \
    do {                                                    \
        std::lock_guard<std::mutex> g(state_->lock);        \
        PathFaults& f = state_->faults[path];               \
        stmt;                                               \
    } while (0)

void DiskFaults::fail_reads(const std::string& path, int n, int skip)
{
    // The inner parentheses keep both assignments together as one macro argument.
    ZIZ_FAULT_SET((f.fail_reads = n, f.skip_reads = skip));
}
void DiskFaults::fail_writes(const std::string& path, int n, int skip)
{
    ZIZ_FAULT_SET((f.fail_writes = n, f.skip_writes = skip));
}
void DiskFaults::fail_flushes(const std::string& path, int n, int skip)
{
    ZIZ_FAULT_SET((f.fail_flushes = n, f.skip_flushes = skip));
}
void DiskFaults::tear(const std::string& path, int k_sectors) { ZIZ_FAULT_SET(f.tear_at = k_sectors); }
void DiskFaults::drop_writes(const std::string& path, int n) { ZIZ_FAULT_SET(f.drop = n); }
void DiskFaults::flip(const std::string& path, uint64_t offset) { ZIZ_FAULT_SET(f.flips.push_back(offset)); }
void DiskFaults::hold(const std::string& path) { ZIZ_FAULT_SET(f.held = true); }

void DiskFaults::release(const std::string& path)
{
    ZIZ_FAULT_SET(f.held = false);
    // Wakes the waiters of all paths; each checks its own held flag and sleeps again if still
    // held.
    state_->released.notify_all();
}

long DiskFaults::reads(const std::string& path) const
{
    std::lock_guard<std::mutex> g(state_->lock);
    // find rather than operator[], so that asking about an unknown path adds no entry.
    auto p = state_->faults.find(path);
    return p == state_->faults.end() ? 0 : p->second.reads;
}

long DiskFaults::writes(const std::string& path) const
{
    std::lock_guard<std::mutex> g(state_->lock);
    auto p = state_->faults.find(path);
    return p == state_->faults.end() ? 0 : p->second.writes;
}

std::vector<uint64_t> DiskFaults::read_offsets(const std::string& path) const
{
    std::lock_guard<std::mutex> g(state_->lock);
    auto p = state_->faults.find(path);
    return p == state_->faults.end() ? std::vector<uint64_t>{} : p->second.read_offsets;
}

bool DiskFaults::holding(const std::string& path) const
{
    std::lock_guard<std::mutex> g(state_->lock);
    auto p = state_->faults.find(path);
    return p != state_->faults.end() && p->second.waiting > 0;
}

void DiskFaults::lose_unsynced(const std::string& path) { ZIZ_FAULT_SET(f.cached = true); }

void DiskFaults::crash()
{
    std::lock_guard<std::mutex> g(state_->lock);
    for (auto& [path, f] : state_->faults) {
        if (f.undo.empty())
            continue;
        const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd >= 0) {
            // Newest first, because writes may overlap: if a byte went from A to B to C, the
            // records hold A and B, and only restoring B and then A ends at A.
            for (auto u = f.undo.rbegin(); u != f.undo.rend(); ++u)
                if (!u->old.empty())
                    (void)!::pwrite(fd, u->old.data(), u->old.size(), static_cast<off_t>(u->offset));
            struct stat st {};
            // Cuts off growth only, such as 1536 bytes back to 1000; a file that is already
            // shorter is not extended.
            if (f.size_before >= 0 && ::fstat(fd, &st) == 0 && st.st_size > f.size_before)
                (void)!::ftruncate(fd, static_cast<off_t>(f.size_before));
            ::close(fd);
        }
        f.undo.clear();
        f.size_before = -1;
    }
}

long DiskFaults::unsynced(const std::string& path) const
{
    std::lock_guard<std::mutex> g(state_->lock);
    auto p = state_->faults.find(path);
    return p == state_->faults.end() ? 0 : static_cast<long>(p->second.undo.size());
}

void DiskFaults::clear()
{
    std::lock_guard<std::mutex> g(state_->lock);
    for (auto& [path, f] : state_->faults) {
        // The call counts and a hold survive, so a held path still needs release(). The rest goes,
        // including read offsets, caching and undo records, so crash() can no longer revert
        // earlier writes.
        const long r = f.reads, w = f.writes;
        const bool held = f.held;
        f = PathFaults{};
        f.reads = r;
        f.writes = w;
        f.held = held;
    }
}

#undef ZIZ_FAULT_SET

}  // namespace ziz_test
