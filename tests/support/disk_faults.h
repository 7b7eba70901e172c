/* Faults of disks by path, through the system-call table's pread, pwrite,
   fsync and fdatasync entries: failing calls, a write torn after k
   sectors, writes dropped (the copy stays stale), a byte flipped in what is
   read, calls held until the test releases them (a hung disk), and a
   volatile write cache that a power cut empties. Every descriptor open on a
   path (its real path, links resolved) carries the path's faults. */
#ifndef ZIZ_TESTS_SUPPORT_DISK_FAULTS_H
#define ZIZ_TESTS_SUPPORT_DISK_FAULTS_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "seam.h"

namespace ziz_test {

class DiskFaults {
public:
    DiskFaults();
    ~DiskFaults();
    DiskFaults(const DiskFaults&) = delete;
    DiskFaults& operator=(const DiskFaults&) = delete;

    /* The next n reads (writes, flushes) of path fail with EIO, after skip
       calls that pass; n -1 fails every one. A failed read answers 0 bytes,
       a failed write or flush -1. */
    void fail_reads(const std::string& path, int n, int skip = 0);
    void fail_writes(const std::string& path, int n, int skip = 0);
    void fail_flushes(const std::string& path, int n, int skip = 0);
    /* The next write writes its first k sectors; it and every later write
       of path fail. */
    void tear(const std::string& path, int k_sectors);
    /* Writes of path report success and write nothing (n -1: all). */
    void drop_writes(const std::string& path, int n = -1);
    /* Reads of path see the byte at this file offset inverted. */
    void flip(const std::string& path, uint64_t offset);
    /* Reads and writes of path wait until release (at most the wait limit). */
    void hold(const std::string& path);
    void release(const std::string& path);
    /* Writes of path stay in a volatile cache until a flush (fsync or
       fdatasync) of a descriptor of path succeeds; crash() then loses every
       write that no flush has covered, as a power cut would: the bytes go
       back to what the file held before them, and a file they grew is cut
       back to its size. */
    void lose_unsynced(const std::string& path);
    void crash();
    /* Writes of path that no flush has covered yet. */
    long unsynced(const std::string& path) const;
    /* Calls that reached path so far, and the offsets read. */
    long reads(const std::string& path) const;
    long writes(const std::string& path) const;
    std::vector<uint64_t> read_offsets(const std::string& path) const;
    /* True while a call of path waits in hold. */
    bool holding(const std::string& path) const;
    void clear();

    struct State;

private:
    std::shared_ptr<State> state_;
    ScopedSeam seam_;
};

}  // namespace ziz_test

#endif
