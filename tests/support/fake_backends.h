/* Fake storage-server and DFS back-ends for the tests of the file layer.
   Each fills every slot of its registered table with a working operation
   over a local folder (storage-server paths "+X/y" live under root/asm/X/y,
   DFS paths "$/y" under root/dfs/y), counts and records every call, and
   answers an injected code from any slot on request. One instance at a
   time; its destructor stops both connections, empties the tables and puts
   the file-layer settings back. */
#ifndef ZIZ_TESTS_SUPPORT_FAKE_BACKENDS_H
#define ZIZ_TESTS_SUPPORT_FAKE_BACKENDS_H

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "os/file_asm.h"
#include "os/file_dfs.h"
#include "os/os_settings.h"

namespace ziz_test {

class FakeBackends {
public:
    /* Codes the fakes answer on their own (injected codes are the test's). */
    static constexpr int32_t kNotFound = -4501;
    static constexpr int32_t kBadHandle = -4502;
    static constexpr int32_t kEndOfList = -4520;
    static constexpr int32_t kExists = -4558;
    static constexpr int32_t kIoError = -4601;
    static constexpr int32_t kNoRegion = -14534;

    /* Connection of start_asm and start_dfs. */
    static constexpr uint16_t kAsmPort = 5236;
    static constexpr uint16_t kDfsPort1 = 6000;
    static constexpr uint16_t kDfsPort2 = 6001;

    /* Integer arguments of a call (pointers as addresses, NULL as 0) and its
       texts (paths, names, users), in argument order. */
    struct Call {
        std::vector<int64_t> args;
        std::vector<std::string> texts;
    };

    /* Registers the three tables; creates root/asm (with the disk group
       folder DATA) and root/dfs. Connections stay closed. */
    explicit FakeBackends(const std::string& root);
    ~FakeBackends();
    FakeBackends(const FakeBackends&) = delete;
    FakeBackends& operator=(const FakeBackends&) = delete;

    /* os_asm_env_init towards "127.0.0.1":kAsmPort with the fake's start
       functions; its answer. The error text is kept in start_error(). */
    int32_t start_asm(uint32_t version = 0x3001, int32_t connect_mode = 0);
    /* os_dfs_env_init with two endpoints; its answer. */
    int32_t start_dfs(uint16_t copy_count = 2);
    const std::string& start_error() const { return start_error_; }

    /* Local paths behind back-end paths ("+DATA/f", "$/d/f" or "/d/f"). */
    std::string asm_path(const std::string& path) const;
    std::string dfs_path(const std::string& path) const;

    /* The slot (by its table name, e.g. "os_asm_file_open"; the start
       functions are "asm_init_v2" and "asm_init_v3") answers code without
       doing anything, after `skip` calls, for `times` calls (-1: always).
       Storage-server slots also write "injected failure" as error text. */
    void fail(const std::string& slot, int32_t code, int times = -1, int skip = 0);
    void clear_failures();
    int64_t calls(const std::string& slot) const;
    Call last(const std::string& slot) const;
    /* Forgets counts and last calls; keeps failures and settings. */
    void reset_calls();

    /* Settings of the fakes. */
    void set_asm_local(int32_t is_local) { asm_local_ = is_local; }
    /* Mirror copies reported for every storage-server file; copy N > 0 is
       read from the local file's sibling "x.copyN" when one exists. */
    void set_asm_copies(int16_t n) { asm_copies_ = n; }
    /* Bits 17-19 of new storage-server handles. */
    void set_asm_handle_exponent(uint32_t n) { asm_exponent_ = n & 7; }
    /* Free bytes the storage server reports for check_overflow. */
    void set_asm_capacity(uint64_t bytes) { asm_capacity_ = bytes; }
    /* Paths that os_asm_path_is_asmdisk recognises; the error text it
       writes for others (empty by default). */
    void add_asm_disk(const std::string& path) { asm_disks_.insert(path); }
    void set_asmdisk_error(const std::string& text) { asmdisk_error_ = text; }
    void set_disk_info(uint64_t total, uint64_t free_bytes);
    /* Extension units reported by os_get_asmapi_sys_info. */
    void set_ext_units(int32_t unit21, int32_t unit22);
    /* Creation time values of the attribute records. */
    void set_create_times(uint64_t first, uint64_t second);
    /* DFS file type reported by get_info, for every file or for one. */
    void set_dfs_default_type(uint32_t type) { dfs_default_type_ = type; }
    void set_dfs_type(const std::string& dfs_path, uint32_t type);
    /* Values of os_dfs_adjust_ep_lsn, os_dfs_get_ep_lsn, os_dfs_get_ep_no. */
    void set_ep(uint16_t ep_no, uint64_t lsn, uint64_t seq);

    /* Bytes written through os_dfs_file_write_log, in order. */
    std::string dfs_log() const;
    /* Back-end files, directory listings and I/O tasks still open. */
    size_t open_files() const;
    size_t open_dirs() const;
    size_t open_tasks() const;

    static FakeBackends* current();

    /* For the slot functions of the fakes. */
    struct Impl;

private:
    friend struct Impl;
    std::string root_;
    std::string start_error_;
    os_var saved_var_{};
    uint32_t saved_version_ = 0;
    void* saved_check_code_ = nullptr;

    mutable std::mutex lock_;
    struct Failure {
        int32_t code;
        int times;
        int skip;
        int seen;
    };
    std::map<std::string, Failure> failures_;
    std::map<std::string, int64_t> calls_;
    std::map<std::string, Call> last_;

    struct OpenFile {
        int fd;
        std::string path;
    };
    std::map<int32_t, OpenFile> files_;
    uint32_t next_index_ = 1;
    std::set<void*> asm_dirs_;
    std::set<void*> dfs_dirs_;
    std::set<void*> records_;
    std::set<void*> tasks_;
    std::set<void*> dfs_cons_;

    int32_t asm_local_ = 1;
    int16_t asm_copies_ = 2;
    uint32_t asm_exponent_ = 0;
    uint64_t asm_capacity_ = UINT64_MAX;
    std::set<std::string> asm_disks_;
    std::string asmdisk_error_;
    uint64_t disk_total_ = 0;
    uint64_t disk_free_ = 0;
    int32_t ext_unit21_ = 0;
    int32_t ext_unit22_ = 0;
    uint64_t ctime1_ = 0;
    uint64_t ctime2_ = 0;
    uint32_t dfs_default_type_ = 4;
    std::map<std::string, uint32_t> dfs_types_;
    uint16_t ep_no_ = 0;
    uint64_t ep_lsn_ = 0;
    uint64_t ep_seq_ = 0;
    std::string dfs_log_;
};

}  // namespace ziz_test

#endif
